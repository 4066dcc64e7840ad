#pragma once

// The host application as the agent sees it: the context object over a
// Machine. Each command is executed when it is posted (the books compute what
// they can and ask the machine for the rest); its results reach the
// machine-data object, and the agent hears of its end, only when it
// completes: as a queued event once the machine has answered, or after the
// machine time the machine reported. Everything the agent reports is recorded
// and, when a log is set, written to the command log.
//
// A machine failure that ends the task stops the agent: a collision the
// machine reports terminates it at once (onHostTerminated); any other
// failure goes to onMachineFailure, whose owner ends the task.

#include "host/CommandLog.h"
#include "host/HostBooks.h"
#include "host/HostMachineData.h"
#include "host/Machine.h"
#include "host/RecordingHost.h"

#include <QHash>
#include <QObject>
#include <functional>
#include <memory>

class Host : public RecordingHost {
public:
    // Registers the host's machine-data objects under the machine-data ProgID
    // for the host's life (one host at a time).
    Host(std::shared_ptr<Machine> machine, const HostConfig& config);
    ~Host() override;
    Host(const Host&) = delete;
    Host& operator=(const Host&) = delete;

    // Without an agent (setAgent), completions go to this instead.
    std::function<void(qint32 id)> onCommandComplete;
    // After a command completed (its values are visible by then).
    std::function<void(qint32 id, const QString& command)> onCompleted;
    // The machine failed in a way that ends the task (not a collision).
    std::function<void(const QString& message)> onMachineFailure;

    // Starts writing the command log. Its first line describes the machine:
    // `description`, or the machine's own when empty.
    void setLog(std::shared_ptr<CommandLogWriter> writer, const QJsonObject& description = {});

    // ---- What happened ----
    Machine& machine() { return *machine_; }
    const HostBooks& books() const { return books_; }
    QStringList commands;       // every command posted, in order
    QList<HostError> hostErrors; // the host's own error events
    // Every collision of the probe ball with the part (ball centres), in order.
    // With collisions stopping the machine there is at most one: the host then
    // terminates the agent.
    QList<Vec3> collisions;
    QList<qint32> aborts;
    QStringList monitorMessages;
    QStringList warnings; // the command's text and the note, or the machine's own note
    qsizetype pendingCommands() const { return pending.size(); }
    // The values the machine-data objects show now (those of the last completion).
    const HostValues& visibleValues() const { return shared->values; }
    // Steady-clock nanoseconds of the first post and of the last completion.
    qint64 firstPostNs = -1, lastCompleteNs = -1;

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

protected:
    // Each member of the context object calls this first, with its name: a
    // derived host may watch the calls, or refuse one by raising.
    virtual void entering(const QString& member) { Q_UNUSED(member); }
    // A command's outcome is known: lets it complete after `seconds` of
    // machine time, or as a queued event. Test hosts change when.
    virtual void scheduleCompletion(qint32 id, const QString& command, double seconds);
    // Completes command `id` now (nothing when it was aborted meanwhile).
    void finish(qint32 id);
    // What the machine-data objects share with this host.
    const std::shared_ptr<HostShared>& sharedData() const { return shared; }
    const HostConfig& config() const { return books_.config(); }

private:
    struct Pending {
        QString command;
        CommandOutcome outcome;
        bool answered = false;
    };
    // The machine failed: the task ends, and nothing pending completes.
    void machineFailed(const HostError& error);

    std::shared_ptr<Machine> machine_;
    HostBooks books_;
    std::shared_ptr<HostShared> shared;
    std::shared_ptr<CommandLogWriter> log;
    QHash<qint32, Pending> pending;
    qint32 nextId = 1;
    bool failed = false;
    QObject context; // completions still queued die with the host
};
