/*
 * Serves the agent's host calls over a SimMachine and reports each command's end later, as a real
 * machine would. CommandPost numbers the command, runs it at once (or hands it to externalMachine)
 * and keeps its outcome as pending; finish publishes the outcome's values through the SimShared
 * object the machine-data objects read, logs and records it, and only then tells the agent. An
 * abort or a collision stop removes pending entries, so a completion still queued for them does
 * nothing.
 */
#include "sim/SimHost.h"

#include "agent/Measure.h"
#include "platform/AgentError.h"
#include "sim/PartFile.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QPointer>
#include <QTimer>
#include <chrono>
#include <cmath>

namespace {
qint64 nowNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}
// Counts hosts ever made and is never decremented, so each host gets a different handle.
int instances = 0;
} // namespace

SimHost::SimHost(std::shared_ptr<const Part> part, const SimConfig& config)
    : part(std::move(part)), config(config), shared(std::make_shared<SimShared>()) {
    // Uses this->part, since the parameter of the same name has been moved from by now.
    sim = std::make_unique<SimMachine>(this->part, config);
    shared->inches = config.inches;
    shared->decimals = config.decimals;
    shared->process = QVariant(qint64(QCoreApplication::applicationPid()));
    shared->handle = QVariant(qint32(0x51A0 + ++instances));
    // Registered here and unregistered by ProgID in the destructor.
    RegisterSimMachineData(shared);
}

SimHost::~SimHost() {
    ClassRegistry::Unregister(kMachineDataProgID);
}

void SimHost::setLog(std::shared_ptr<CommandLogWriter> writer) {
    log = std::move(writer);
    // Writes the machine description at once, so it becomes the log's first line.
    if (log)
        log->machine(describe());
}

QJsonObject SimHost::describe() const {
    // A configured home wins; otherwise the part chooses a point 50 mm clear on its probe side.
    const Vec3 home = config.home ? *config.home : part->homePosition(config.mm());
    return {{QStringLiteral("units"), config.unitName()},
            {QStringLiteral("decimals"), config.decimals},
            {QStringLiteral("probeDiameter"), config.probeDiameter},
            {QStringLiteral("clearance"), config.clearance},
            {QStringLiteral("overtravel"), config.overtravel},
            {QStringLiteral("speed"), config.speed},
            {QStringLiteral("softProbe"), config.softProbe},
            {QStringLiteral("collisions"),
             config.stopOnCollision ? QStringLiteral("stop") : QStringLiteral("warn")},
            {QStringLiteral("home"), JsonFromVec(home)},
            {QStringLiteral("part"), part->toJson()}};
}

// Fields missing from the line fall back to the unit's defaults (speed 0, softProbe true);
// collisions stop unless the line says "warn", and home is kept only as exactly three numbers. The
// part goes back through PartFromJson, so it gets a part file's checks.
void RestoreSimSetup(const QJsonObject& machine, std::unique_ptr<Part>& part, SimConfig& config) {
    config = SimConfig::forUnits(machine.value(u"units").toString() == u"inch");
    config.decimals = machine.value(u"decimals").toInt(config.decimals);
    config.probeDiameter = machine.value(u"probeDiameter").toDouble(config.probeDiameter);
    config.clearance = machine.value(u"clearance").toDouble(config.clearance);
    config.overtravel = machine.value(u"overtravel").toDouble(config.overtravel);
    config.speed = machine.value(u"speed").toDouble(0);
    config.softProbe = machine.value(u"softProbe").toBool(true);
    config.stopOnCollision = machine.value(u"collisions").toString() != u"warn";
    const QJsonArray home = machine.value(u"home").toArray();
    if (home.size() == 3)
        config.home = Vec3{home[0].toDouble(), home[1].toDouble(), home[2].toDouble()};
    part = PartFromJson(QJsonDocument(machine.value(u"part").toObject()).toJson(),
                        QStringLiteral("(command log)"));
}

QVariant SimHost::Language() {
    // Each host call begins like this, raising when a test lists its name in failingCalls.
    shared->raiseIfFailing(QStringLiteral("Language"));
    return config.language;
}

QVariant SimHost::CommandPost(const QString& command, bool, bool&) {
    shared->raiseIfFailing(QStringLiteral("CommandPost"));
    const qint32 id = nextId++;
    commands << command;
    if (firstPostNs < 0)
        firstPostNs = nowNs();
    if (externalMachine) {
        pending.insert(id, Pending{command, {}});
        // The QPointer notices a destroyed host and the pending test an aborted command, so a late
        // callback does nothing; finish is queued rather than run inside the callback.
        QPointer<QObject> alive(&context);
        externalMachine(command, [this, alive, id](const SimOutcome& outcome) {
            if (!alive || !pending.contains(id))
                return;
            pending[id].outcome = outcome;
            QMetaObject::invokeMethod(&context, [this, id] { finish(id); }, Qt::QueuedConnection);
        });
        return id;
    }
    // The simulated command runs now, at post time; only the report of its end is deferred.
    pending.insert(id, Pending{command, sim->execute(command)});

    // The test switches come first, then the travel time: 1.2 ms of travel becomes a 2 ms timer
    // through the ceiling.
    if (completeInsidePost) {
        finish(id);
    } else if (neverCompletes && neverCompletes(command)) {
        // Held until aborted.
    } else if (const double seconds = pending[id].outcome.seconds; seconds > 0) {
        QTimer::singleShot(int(std::ceil(seconds * 1000)), Qt::PreciseTimer, &context,
                           [this, id] { finish(id); });
    } else {
        // Queued even with no travel time, so completion is never reported inside CommandPost.
        QMetaObject::invokeMethod(
            &context, [this, id] { finish(id); }, Qt::QueuedConnection);
    }
    return id;
}

void SimHost::finish(qint32 id) {
    const auto it = pending.constFind(id);
    if (it == pending.constEnd())
        return; // aborted meanwhile
    // Copied before the erase, which invalidates the iterator.
    const Pending done = *it;
    pending.erase(it);
    // Values are published before anyone is notified, so a completion handler already sees them.
    shared->values = done.outcome.values;
    lastCompleteNs = nowNs();
    if (done.outcome.touchPlane)
        ++scanLines;
    if (log)
        log->command(id, done.command, done.outcome.values);
    for (const QString& warning : done.outcome.warnings) {
        warnings << done.command + QStringLiteral(": ") + warning;
        if (log)
            log->warning(id, warning);
    }
    if (done.outcome.error) {
        simErrors << *done.outcome.error;
        if (log)
            log->event(kErrorEvent, {done.outcome.error->number, kSimSource,
                                     done.outcome.error->description, QVariant()});
    }
    if (done.outcome.collision) {
        collisions << *done.outcome.collision;
        if (config.stopOnCollision) {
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
    // onCompleted runs before the agent or onCommandComplete hears of the end.
    if (onCompleted)
        onCompleted(id, done.command);
    if (agent)
        agent->CommandComplete(id);
    else if (onCommandComplete)
        onCommandComplete(id);
}

void SimHost::CommandAbort(qint32& id) {
    shared->raiseIfFailing(QStringLiteral("CommandAbort"));
    // Every abort is recorded and logged, even of an id no longer pending (its command is then
    // logged empty).
    aborts << id;
    const auto it = pending.constFind(id);
    if (log)
        log->abort(id, it != pending.constEnd() ? it->command : QString());
    if (it != pending.constEnd()) {
        pending.erase(it);
        // The external machine is told only when the command was still pending.
        if (externalAbort)
            externalAbort();
    }
}

void SimHost::AgentComplete(bool& cancelled) {
    shared->raiseIfFailing(QStringLiteral("AgentComplete"));
    if (log)
        log->agentComplete(cancelled);
    RecordingHost::AgentComplete(cancelled);
}

void SimHost::MonitorEventPost(qint16 code, QVariantList& data) {
    shared->raiseIfFailing(QStringLiteral("MonitorEventPost"));
    if (log)
        log->event(code, data);
    RecordingHost::MonitorEventPost(code, data);
}

void SimHost::MonitorMessagePost(QString& key, qint16 kind, const QString& text) {
    shared->raiseIfFailing(QStringLiteral("MonitorMessagePost"));
    monitorMessages << key;
    if (log)
        log->message(key, kind, text);
}

QVariant SimHost::CommonDataProcess() {
    shared->raiseIfFailing(QStringLiteral("CommonDataProcess"));
    return shared->process;
}

QVariant SimHost::CommonDataHandle() {
    shared->raiseIfFailing(QStringLiteral("CommonDataHandle"));
    return shared->handle;
}

QString SimHost::MachineKey() {
    shared->raiseIfFailing(QStringLiteral("MachineKey"));
    return config.machineKey;
}

QString SimHost::UserKey() {
    shared->raiseIfFailing(QStringLiteral("UserKey"));
    return config.userKey;
}
