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
    bool agentVanished = false; // the agent left the bus before it was terminated
    qint64 machineDataCalls = 0;
};

ScanResult RunScanInProcess(const std::shared_ptr<Host>& host, const ScanRequest& request,
                            const QDBusConnection& connection, ProcessRunInfo* info = nullptr);
