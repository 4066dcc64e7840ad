/*
 * Serves the host calls of the agent against a simulated machine. CommandPost gives each command
 * the next id, keeps it in pending and hands it to books_; the outcome is stored and, after its
 * simulated time, finish publishes the machine values, records touches, warnings, errors and
 * collisions, and tells the agent or onCommandComplete. CommandAbort and machineFailed remove
 * pending entries, so a late outcome or timer finds nothing and is dropped. When a log writer is
 * set, posts, completions, aborts, events, messages and warnings are also written to it.
 */
#include "host/Host.h"

#include "agent/Measure.h"
#include "platform/ClassRegistry.h"

#include <QCoreApplication>
#include <QPointer>
#include <QTimer>
#include <chrono>
#include <cmath>

namespace {
// steady_clock is monotonic, so differences between stamps such as firstPostNs and lastCompleteNs
// are not disturbed by changes to the wall clock.
qint64 nowNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}
// Counts the Host objects built in this process, so each gets its own handle: the first 0x51A1,
// the second 0x51A2.
int instances = 0;
} // namespace

Host::Host(std::shared_ptr<Machine> machine, const HostConfig& config)
    : machine_(std::move(machine)), books_(config), shared(std::make_shared<HostShared>()) {
    shared->inches = config.inches;
    shared->decimals = config.decimals;
    shared->process = QVariant(qint64(QCoreApplication::applicationPid()));
    shared->handle = QVariant(qint32(0x51A0 + ++instances));
    RegisterHostMachineData(shared);
    // The machine is shared and may outlive this Host, so these callbacks that capture this are
    // cleared again in the destructor.
    machine_->onFault = [this](const MachineFault& fault) {
        machineFailed(HostError{fault.number, fault.description});
    };
    machine_->onNote = [this](const QString& text) {
        warnings << text;
        if (log)
            log->warning(0, text);
    };
}

Host::~Host() {
    machine_->onFault = nullptr;
    machine_->onNote = nullptr;
    ClassRegistry::Unregister(kMachineDataProgID);
}

void Host::setLog(std::shared_ptr<CommandLogWriter> writer, const QJsonObject& description) {
    log = std::move(writer);
    // The machine line comes first in the log; an empty description falls back to the machine's
    // own describe().
    if (log)
        log->machine(description.isEmpty() ? machine_->describe() : description);
}

QVariant Host::Language() {
    entering(QStringLiteral("Language"));
    return config().language;
}

QVariant Host::CommandPost(const QString& command, bool, bool&) {
    entering(QStringLiteral("CommandPost"));
    const qint32 id = nextId++;
    commands << command;
    // Only the first post sets the start time.
    if (firstPostNs < 0)
        firstPostNs = nowNs();
    pending.insert(id, Pending{command, {}});
    // context is a member QObject, so this pointer turns null once the Host is destroyed, and a
    // late outcome callback then does nothing.
    QPointer<QObject> alive(&context);
    books_.execute(command, *machine_, [this, alive, id](const CommandOutcome& outcome) {
        if (!alive)
            return;
        const auto it = pending.find(id);
        if (it == pending.end())
            return; // aborted meanwhile
        it->outcome = outcome;
        // An outcome that ends the task with an error but no collision fails the machine instead,
        // so that command never reaches finish.
        if (outcome.endsTask && !outcome.collision && outcome.error)
            return machineFailed(*outcome.error);
        scheduleCompletion(id, it->command, outcome.seconds);
    });
    return id;
}

void Host::scheduleCompletion(qint32 id, const QString&, double seconds) {
    // Completion waits the simulated duration rounded up to whole milliseconds, e.g. 0.0012 s
    // waits 2 ms; a zero duration is still queued, so finish never runs inside CommandPost and the
    // agent holds the id before the command completes.
    if (seconds > 0)
        QTimer::singleShot(int(std::ceil(seconds * 1000)), Qt::PreciseTimer, &context,
                           [this, id] { finish(id); });
    else
        QMetaObject::invokeMethod(&context, [this, id] { finish(id); }, Qt::QueuedConnection);
}

void Host::machineFailed(const HostError& error) {
    // Only the first failure is recorded and reported; clearing pending makes every outstanding
    // completion and timer find nothing to finish.
    if (failed)
        return;
    failed = true;
    pending.clear();
    hostErrors << error;
    if (log)
        log->event(kErrorEvent, {error.number, kHostSource, error.description, QVariant()});
    if (onMachineFailure)
        onMachineFailure(error.description);
}

void Host::finish(qint32 id) {
    const auto it = pending.constFind(id);
    if (it == pending.constEnd())
        return; // aborted meanwhile
    // Copied before erase, which invalidates the iterator.
    const Pending done = *it;
    pending.erase(it);
    shared->values = done.outcome.values;
    lastCompleteNs = nowNs();
    // The plane is fitted before this command's own centre is appended, so it uses only earlier
    // touches.
    if (done.outcome.touchPlane)
        planeFromTouches();
    if (done.outcome.centre)
        touches << MeasuredTouch{scanLines, *done.outcome.centre, done.outcome.touchDirection,
                                 done.outcome.constructionTouch};
    // The command line is logged before its warnings, so each warning line follows the command it
    // concerns.
    if (log)
        log->command(id, done.command, done.outcome.values);
    for (const QString& warning : done.outcome.warnings) {
        warnings << done.command + QStringLiteral(": ") + warning;
        if (log)
            log->warning(id, warning);
    }
    if (done.outcome.error) {
        hostErrors << *done.outcome.error;
        if (log)
            log->event(kErrorEvent, {done.outcome.error->number, kHostSource,
                                     done.outcome.error->description, QVariant()});
    }
    if (done.outcome.collision) {
        collisions << *done.outcome.collision;
        if (done.outcome.endsTask) {
            // A real machine stops on a crash and its host ends the task: the
            // command never completes, and the agent is terminated.
            pending.clear();
            if (agent)
                agent->Terminate();
            if (onHostTerminated)
                onHostTerminated();
            return;
        }
    }
    if (onCompleted)
        onCompleted(id, done.command);
    // The agent, when set, receives the completion; onCommandComplete is called only when there is
    // none.
    if (agent)
        agent->CommandComplete(id);
    else if (onCommandComplete)
        onCommandComplete(id);
}

void Host::CommandAbort(qint32& id) {
    entering(QStringLiteral("CommandAbort"));
    // Every requested abort is recorded, even for an id no longer pending; then the logged cmd is
    // empty, and the machine is told to abort only when the command was still pending.
    aborts << id;
    const auto it = pending.constFind(id);
    if (log)
        log->abort(id, it != pending.constEnd() ? it->command : QString());
    if (it != pending.constEnd()) {
        pending.erase(it);
        machine_->abort();
    }
}

void Host::AgentComplete(bool& cancelled) {
    entering(QStringLiteral("AgentComplete"));
    if (log)
        log->agentComplete(cancelled);
    RecordingHost::AgentComplete(cancelled);
}

void Host::MonitorEventPost(qint16 code, QVariantList& data) {
    entering(QStringLiteral("MonitorEventPost"));
    if (log)
        log->event(code, data);
    RecordingHost::MonitorEventPost(code, data);
}

void Host::MonitorMessagePost(QString& key, qint16 kind, const QString& text) {
    entering(QStringLiteral("MonitorMessagePost"));
    // Only the key is recorded here; unlike the event post, no RecordingHost method is called.
    monitorMessages << key;
    if (log)
        log->message(key, kind, text);
}

QVariant Host::CommonDataProcess() {
    entering(QStringLiteral("CommonDataProcess"));
    return shared->process;
}

QVariant Host::CommonDataHandle() {
    entering(QStringLiteral("CommonDataHandle"));
    return shared->handle;
}

QString Host::MachineKey() {
    entering(QStringLiteral("MachineKey"));
    return config().machineKey;
}

QString Host::UserKey() {
    entering(QStringLiteral("UserKey"));
    return config().userKey;
}
