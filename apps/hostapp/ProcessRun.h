#pragma once

// One task of the agent in its own process: the simulator is a real host on
// the bus. It exports its context object and its machine-data objects,
// creates "AgentMorvane.Measure" (which starts a morvane-agent process), and
// plays the operator's Start through the agent's members once the agent's
// dialog is shown: the pattern in the dialog's order, NewMeasureRectangle (or
// MeasureRectangle), Complete. Then it waits for AgentComplete, terminates the
// agent and waits until its process has left the bus.

#include "hostapp/ScanRun.h"

#include <QDBusConnection>

struct ProcessRunInfo {
    QString agentService;       // the agent's unique bus name
    bool linked = false;        // the two spoke over the creator's private link
    QString linkFailure;        // why they did not
    bool agentVanished = false; // the agent left before it was terminated
    qint64 machineDataCalls = 0;
    qint64 linkMessages = 0; // messages sent and received on the link
};

ScanResult RunScanInProcess(const std::shared_ptr<Host>& host, const ScanRequest& request,
                            const QDBusConnection& connection, ProcessRunInfo* info = nullptr);
