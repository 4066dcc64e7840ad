#pragma once

// A host that answers from a command log instead of a machine: the i-th
// command the agent posts gets the machine-data values the log recorded for
// the i-th command of the logged run (commands in the order they were
// posted, aborted ones included). It records what the agent posts, so a run
// against it shows whether the agent sends the same commands again.

#include "host/CommandLog.h"
#include "host/RecordingHost.h"
#include "host/HostMachineData.h"

#include <QObject>

class LogReplayHost : public RecordingHost {
public:
    // Registers its machine-data objects under the machine-data ProgID for its life.
    explicit LogReplayHost(const QList<LogEntry>& log);
    ~LogReplayHost() override;

    // The logged commands, in the order they were posted.
    const QStringList& logged() const { return loggedCommands; }
    QStringList posted; // what the agent posted here
    int mismatches = 0; // posted commands that differ from the logged one at their place

    QVariant Language() override { return language; }
    QVariant CommandPost(const QString& command, bool post, bool& flag) override;
    void CommandAbort(qint32&) override {}
    void MonitorMessagePost(QString&, qint16, const QString&) override {}
    QVariant CommonDataProcess() override { return shared->process; }
    QVariant CommonDataHandle() override { return shared->handle; }
    QString MachineKey() override { return QStringLiteral("Machines\\Sim"); }
    QString UserKey() override { return QStringLiteral("Users\\Sim"); }

private:
    QStringList loggedCommands;
    QList<HostValues> loggedValues;
    std::shared_ptr<HostShared> shared;
    qint32 language = 1033;
    bool touchPlane = false;
    QObject context;
};

// The commands of a log in the order they were posted (by their ids).
QStringList LoggedCommands(const QList<LogEntry>& log);
