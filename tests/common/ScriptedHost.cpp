/*
 * Stands in for the host: every member appends to calls, members named in failing throw
 * AgentError, and each command picks its machine values from answers. Completions reach the agent
 * in the way completion or completionFor chooses. ScriptedMachineData reads current, so machine
 * data always shows what the last command set. The machine data is registered under its prog ID
 * through a weak pointer, so once the host is gone the factory returns null.
 */
#include "ScriptedHost.h"

#include "agent/Measure.h"
#include "platform/AgentError.h"

#include <QTimer>

ScriptedHost::ScriptedHost() : machineData(std::make_shared<ScriptedMachineData>(*this)) {
    std::weak_ptr<ScriptedMachineData> weak = machineData;
    // The same shared object comes back on each creation, counted in creations.
    ClassRegistry::Register(kMachineDataProgID, [weak]() -> std::shared_ptr<AutomationObject> {
        auto data = weak.lock();
        if (data)
            ++data->creations;
        return data;
    });
}

ScriptedHost::~ScriptedHost() { ClassRegistry::Unregister(kMachineDataProgID); }

void ScriptedHost::failIfAsked(const char* member) {
    const QString name = QString::fromLatin1(member);
    // The error is number 1000, with "ScriptedHost." plus the member as its source.
    if (failing.contains(name))
        throw AgentError(1000, QStringLiteral("ScriptedHost.") + name, name + QStringLiteral(" failed"));
}

QVariant ScriptedHost::Language() {
    calls << QStringLiteral("Language");
    failIfAsked("Language");
    return language;
}

void ScriptedHost::complete(qint32 id) {
    // With no agent wired, the id is still used up but nobody is told.
    if (agent)
        agent->CommandComplete(id);
}

QVariant ScriptedHost::CommandPost(const QString& command, bool post, bool& flag) {
    calls << QStringLiteral("CommandPost %1 %2 %3").arg(command).arg(post).arg(flag);
    failIfAsked("CommandPost");
    commands << command;
    const qint32 id = nextId++;

    // Machine values after the command.
    auto exact = answers.constFind(command);
    if (exact != answers.constEnd()) {
        // An exact key wins; otherwise the longest key that starts the command does, so with "VT"
        // and "VT 1" the command "VT 1,2" takes "VT 1". With no match, current keeps the previous
        // command's values.
        current = *exact;
    } else {
        qsizetype best = -1;
        for (auto it = answers.constBegin(); it != answers.constEnd(); ++it)
            if (command.startsWith(it.key()) && it.key().size() > best) {
                best = it.key().size();
                current = it.value();
            }
    }
    // onCommand may change current before any completion, and duringPost then sees the command.
    if (onCommand)
        onCommand(command, current);
    if (duringPost)
        duringPost(command);

    switch (completionFor ? completionFor(command) : completion) {
    case Completion::InsidePost:
        complete(id);
        break;
    case Completion::Queued:
        // The completion arrives on a later pass of the event loop, after CommandPost has
        // returned. Because it is tied to context, pending completions die with the host.
        QMetaObject::invokeMethod(&context, [this, id] { complete(id); }, Qt::QueuedConnection);
        break;
    case Completion::Delayed:
        QTimer::singleShot(delayMs, &context, [this, id] { complete(id); });
        break;
    // Never leaves completion to the test, for example through CompleteNow.
    case Completion::Never:
        break;
    }
    return id;
}

void ScriptedHost::CompleteNow() { complete(lastId()); }

void ScriptedHost::CommandAbort(qint32& id) {
    calls << QStringLiteral("CommandAbort %1").arg(id);
    aborts << id;
}

void ScriptedHost::AgentComplete(bool& cancelled) {
    calls << QStringLiteral("AgentComplete %1").arg(cancelled);
    agentCompletes << cancelled;
}

void ScriptedHost::MonitorEventPost(qint16 code, QVariantList& data) {
    calls << QStringLiteral("MonitorEventPost %1").arg(code);
    failIfAsked("MonitorEventPost");
    events.append({code, data});
}

void ScriptedHost::MonitorMessagePost(QString& key, qint16 kind, const QString& text) {
    calls << QStringLiteral("MonitorMessagePost %1 %2 '%3'").arg(key).arg(kind).arg(text);
    monitorMessages << key;
}

QVariant ScriptedHost::CommonDataProcess() {
    calls << QStringLiteral("CommonDataProcess");
    failIfAsked("CommonDataProcess");
    // Fixed values that Initialize records in calls, so a test can check they were passed through.
    return 4711;
}

QVariant ScriptedHost::CommonDataHandle() {
    calls << QStringLiteral("CommonDataHandle");
    failIfAsked("CommonDataHandle");
    return 815;
}

QString ScriptedHost::MachineKey() {
    calls << QStringLiteral("MachineKey");
    failIfAsked("MachineKey");
    return machineKey;
}

QString ScriptedHost::UserKey() {
    calls << QStringLiteral("UserKey");
    failIfAsked("UserKey");
    return userKey;
}

QVariant ScriptedMachineData::Initialize(const QVariant& process, const QVariant& handle) {
    ++initializeCalls;
    host.calls << QStringLiteral("MachineData.Initialize %1 %2").arg(process.toString(), handle.toString());
    return initializeAnswer;
}

QVariant ScriptedMachineData::Inches() { return inches; }
QVariant ScriptedMachineData::S6A(qint16) { return decimals; }
// Indices outside 0..16 answer 0.0, and the second argument is ignored.
QVariant ScriptedMachineData::s(qint16 k, qint16) { return (k >= 0 && k < 17) ? host.current.s[k] : 0.0; }
QVariant ScriptedMachineData::s7() { return host.current.s7; }
QVariant ScriptedMachineData::s8() { return host.current.s8; }
QVariant ScriptedMachineData::s0D() { return host.current.s0D; }
