#pragma once

// A host for tests: it records every call the agent makes, answers the
// machine-data reads from a table per command, and completes each command as a
// queued event, from inside CommandPost, after a delay, or never.

#include "agent/HostContract.h"

#include <QHash>
#include <QObject>
#include <QStringList>
#include <functional>
#include <memory>

class Measure;

// What the machine-data object answers after a command.
struct MachineValues {
    double s[17] = {}; // indices 2..4 point, 14..16 vector
    double s7 = 0;
    double s8 = 0;
    QString s0D;
};

class ScriptedMachineData;

class ScriptedHost : public IHostContext {
public:
    enum class Completion { Queued, InsidePost, Delayed, Never };

    ScriptedHost();
    ~ScriptedHost() override;

    // The agent that receives CommandComplete. Not owned.
    Measure* agent = nullptr;

    // ---- Behaviour ----
    Completion completion = Completion::Queued;
    int delayMs = 0;
    // Optional: decides the completion per command (overrides `completion`).
    std::function<Completion(const QString& command)> completionFor;
    qint32 language = 1033;
    QString machineKey = QStringLiteral("Machines\\Sim");
    QString userKey = QStringLiteral("Users\\Operator");
    // Machine values set after a command: exact text first, then the longest
    // matching prefix. A hook, when set, runs after the table and may change anything.
    QHash<QString, MachineValues> answers;
    std::function<void(const QString& command, MachineValues& values)> onCommand;
    // Calls named here raise AgentError (e.g. "CommandPost", "Language").
    QStringList failing;
    // Runs inside CommandPost after the command was logged (for example to press
    // a button or terminate the agent in the middle of a command).
    std::function<void(const QString& command)> duringPost;

    // ---- What happened ----
    QStringList calls;            // every call, in order, as text
    QStringList commands;         // the command texts posted
    QList<QPair<qint16, QVariantList>> events;
    QList<bool> agentCompletes;
    QList<qint32> aborts;
    QStringList monitorMessages;
    MachineValues current;

    // Completes the oldest pending command now (for Completion::Never).
    void CompleteNow();
    qint32 lastId() const { return nextId - 1; }

    // Creates the matching machine-data object and registers it under the
    // machine-data ProgID for this host's life.
    std::shared_ptr<ScriptedMachineData> machineData;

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
    void failIfAsked(const char* member);
    void complete(qint32 id);
    qint32 nextId = 1;
    QObject context; // queued completions die with the host
};

class ScriptedMachineData : public IMachineData {
public:
    explicit ScriptedMachineData(ScriptedHost& host) : host(host) {}
    QVariant Initialize(const QVariant& process, const QVariant& handle) override;
    QVariant Inches() override;
    QVariant S6A(qint16 which) override;
    QVariant s(qint16 k, qint16 zero) override;
    QVariant s7() override;
    QVariant s8() override;
    QVariant s0D() override;

    bool initializeAnswer = true;
    bool inches = false;
    qint32 decimals = 4;
    int initializeCalls = 0;
    int creations = 0;

private:
    ScriptedHost& host;
};
