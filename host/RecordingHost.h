#pragma once

// What every simulated host does with the agent's reports: it records the
// monitor events, the reported points and AgentComplete, and tells observers.
// The command side is left to the derived host.

#include "agent/HostContract.h"
#include "host/Vec3.h"

#include <QList>
#include <QPair>
#include <functional>

class Measure;

// A point the agent reported (monitor event 16, state 2).
struct ReportedPoint {
    int scan = 0; // the scan line it belongs to (from 1)
    Vec3 point;   // X, Y, Z as reported
    Vec3 normal;  // I, J, K (0, 0, 0 without compensation)
    bool compensated = false;
};

class RecordingHost : public IHostContext {
public:
    // The agent that receives CommandComplete (not owned; clear it before the
    // agent ends).
    void setAgent(Measure* measure) { agent = measure; }

    // ---- Observers, called as things happen ----
    std::function<void(const ReportedPoint&)> onPoint;
    std::function<void(bool cancelled)> onAgentComplete;
    // The host ended the task itself (it terminated the agent).
    std::function<void()> onHostTerminated;

    // ---- What happened ----
    QList<QPair<qint16, QVariantList>> events; // every monitor event the agent posted
    QList<ReportedPoint> points;
    QList<bool> agentCompletes;
    bool scanBegun = false; // event 16 state 0 seen
    bool scanEnded = false; // event 16 state 1 with its full array seen
    // Constructions built from touches: one starts each scan line.
    int scanLines = 0;

    void AgentComplete(bool& cancelled) override;
    void MonitorEventPost(qint16 code, QVariantList& data) override;

protected:
    Measure* agent = nullptr;
};
