#pragma once

// The simulated CMM as the agent sees it: the host's context object over a
// SimMachine. Each command is executed when it is posted; its results reach
// the machine-data object, and the agent hears of its end, only when it
// completes: as a queued event, or after the real time its travel needs when
// a machine speed is set. Everything the agent reports is recorded and, when a
// log is set, written to the command log.

#include "sim/CommandLog.h"
#include "sim/RecordingHost.h"
#include "sim/SimMachine.h"
#include "sim/SimMachineData.h"

#include <QHash>
#include <QObject>
#include <functional>
#include <memory>

class SimHost : public RecordingHost {
public:
    // Registers the host's machine-data objects under the machine-data ProgID
    // for the host's life (one simulated host at a time).
    SimHost(std::shared_ptr<const Part> part, const SimConfig& config);
    ~SimHost() override;
    SimHost(const SimHost&) = delete;
    SimHost& operator=(const SimHost&) = delete;

    // Without an agent (setAgent), completions go to this instead.
    std::function<void(qint32 id)> onCommandComplete;

    // Another machine behind this host (an I++ DME machine): when set, each
    // posted command is handed to it instead of the simulated machine and
    // completes when it calls back with the outcome; an aborted command is
    // passed on to externalAbort.
    std::function<void(const QString& command, std::function<void(const SimOutcome&)> done)>
        externalMachine;
    std::function<void()> externalAbort;

    // Starts writing the command log (its first line describes the machine).
    void setLog(std::shared_ptr<CommandLogWriter> writer);

    // ---- Fault modes for tests ----
    // Commands for which this answers True are never reported finished.
    std::function<bool(const QString& command)> neverCompletes;
    // Reports each command finished before CommandPost returns.
    bool completeInsidePost = false;
    // Host members that raise when called: "CommandPost", "Language", ...,
    // and "MachineData.s", "MachineData.Initialize", ... for the machine-data object.
    QStringList& failingCalls() { return shared->failingCalls; }

    // After a command completed (its values are visible by then).
    std::function<void(qint32 id, const QString& command)> onCompleted;

    // ---- What happened ----
    SimMachine& machine() { return *sim; }
    const SimMachine& machine() const { return *sim; }
    QStringList commands;      // every command posted, in order
    QList<SimError> simErrors; // the simulator's own error events
    // Every collision of the probe ball with the part (ball centres), in order.
    // With collisions stopping the machine there is at most one: the host then
    // terminates the agent.
    QList<Vec3> collisions;
    QList<qint32> aborts;
    QStringList monitorMessages;
    QStringList warnings;
    qsizetype pendingCommands() const { return pending.size(); }
    // The values the machine-data objects show now (those of the last completion).
    const SimValues& visibleValues() const { return shared->values; }
    // Steady-clock nanoseconds of the first post and of the last completion.
    qint64 firstPostNs = -1, lastCompleteNs = -1;

    // The machine and part as the log's first line describes them.
    QJsonObject describe() const;

    // ---- IHostContext ----
    QVariant Language() override;
    QVariant CommandPost(const QString& command, bool post, bool& flag) override;
    void CommandAbort(qint32& id) override;
    void AgentComplete(bool& cancelled) override;
    void MonitorEventPost(qint16 code, QVariantList& data) override;
    void MonitorMessagePost(QString& key, qint16 kind, const QString& text) override;
    QVariant CommonDataProcess() override;
    QVariant CommonDataHandle() override;
    QString MachineKey() override;
    QString UserKey() override;

private:
    struct Pending {
        QString command;
        SimOutcome outcome;
    };
    void finish(qint32 id);

    std::shared_ptr<const Part> part;
    SimConfig config;
    std::unique_ptr<SimMachine> sim;
    std::shared_ptr<SimShared> shared;
    std::shared_ptr<CommandLogWriter> log;
    QHash<qint32, Pending> pending;
    qint32 nextId = 1;
    QObject context; // completions still queued die with the host
};

// Rebuilds the part and the machine settings from a log's machine line.
// Raises PartFileError when the part in it is refused.
void RestoreSimSetup(const QJsonObject& machine, std::unique_ptr<Part>& part, SimConfig& config);
