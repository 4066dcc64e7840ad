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
    int touch = -1; // the touch it was measured at (an index of touches), -1 when unknown
};

// A touch of the machine as the host recorded it when its command completed.
struct MeasuredTouch {
    int scan = 0;              // the scan line it was made on (0 before the first)
    Vec3 centre;               // the ball centre in contact, as the machine measured it
    Vec3 travel;               // the direction the ball travelled to touch
    bool construction = false; // one of the touches a plane was built from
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
    // The scan lines begun so far: each starts with a plane built from touches.
    int scanLines = 0;
    QList<MeasuredTouch> touches; // every touch, in order

    // The scan the agent runs, as the host started it. The contour scan
    // reports each point once it has touched the next one, and builds one
    // plane from touches at the start of each line; the traced scan reports
    // each point as it touches it, and builds two planes on each line (at
    // its first and at its second point).
    bool traced = false;

    void AgentComplete(bool& cancelled) override;
    void MonitorEventPost(qint16 code, QVariantList& data) override;

protected:
    // A command completed that built a plane from touches.
    void planeFromTouches();

    Measure* agent = nullptr;

private:
    // The touch the point the agent reports now was measured at.
    int reportedTouch(int scan) const;

    int planes = 0;
};
