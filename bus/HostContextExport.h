#pragma once

// The host's side of its context object: an IHostContext of the host,
// exported at a path of the host's bus connection behind the generated
// adaptor of AgentMorvane.HostContext, and on its link to the agent once
// made. An AgentError raised by the host goes back to the agent as the error
// kAgentErrorName.
//
// CommandPostCompleting: with setCompletionInAnswer(true) its answer is held
// until the host's events queued so far have run, so a completion the host
// reports meanwhile (a queued one) goes to the agent in the answer
// (AnswerHeld(true, values)) instead of as a CommandComplete of its own.
// Otherwise it answers at once that the command has not finished.

#include "agent/HostContract.h"
#include "bus/ServedCall.h"

#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusVariant>
#include <QObject>
#include <QPointer>
#include <functional>
#include <memory>
#include <optional>

class LinkBus;

class HostContextExport : public QObject, protected QDBusContext {
    Q_OBJECT
public:
    HostContextExport(const QDBusConnection& connection, const QString& path,
                      std::shared_ptr<IHostContext> host, QObject* parent = nullptr);
    ~HostContextExport() override;
    QString Path() const { return path; }
    // The host's own agent: only this unique bus name may call on the bus.
    // Until it is set nobody may (AccessDenied): the object refuses strangers
    // from the moment it exists, while its agent is still being created.
    void setPeer(const QString& name) { peer = name; }
    // Serves at the same path of the host's link to the agent
    // (AgentClient::LinkPeer) too, where every call is the agent's.
    void RegisterOn(LinkBus* link);
    // Calls served so far by every context object of this process.
    static qint64 CallsServed();
    // Called after the host took a command, before CommandPost answers.
    std::function<void(const QString& command)> onCommandPost;

    void setCompletionInAnswer(bool on) { completionInAnswer = on; }
    // True while the answer to the post of command `id` is held.
    bool HoldsAnswerFor(qint32 id) const { return held && held->id == id; }
    // Sends the held answer, if any: the command finished (with `values`, the
    // changed machine-data values of the caller's objects) or not. Everything
    // else the host sends to the agent must go after it: call this first.
    void AnswerHeld(bool completed = false, const QVariantList& values = {});
    // Commands whose completion went in the answer, by every context object
    // of this process.
    static qint64 CompletionsInAnswer();

public: // as the adaptor calls them
    QDBusVariant Language();
    QDBusVariant CommandPost(const QString& command, bool post, bool flag, bool& flagOut);
    QDBusVariant CommandPostCompleting(const QString& command, bool post, bool flag, bool& flagOut,
                                       bool& completed, QVariantList& values);
    int CommandAbort(int id);
    bool AgentComplete(bool cancelled);
    QVariantList MonitorEventPost(short code, const QVariantList& data);
    QString MonitorMessagePost(const QString& key, short kind, const QString& text);
    QDBusVariant CommonDataProcess();
    QDBusVariant CommonDataHandle();
    QString MachineKey();
    QString UserKey();

private:
    template <typename F> auto guarded(F body) -> decltype(body());

    QDBusConnection connection;
    QString path;
    QString peer;
    QPointer<LinkBus> link;
    std::shared_ptr<IHostContext> host;
    bool completionInAnswer = false;
    struct Held {
        DelayedReply reply;
        QDBusVariant result;
        bool flag;
        qint32 id;
        quint64 serial; // which queued AnswerHeld is its own
    };
    std::optional<Held> held;
    quint64 heldSerial = 0;
};
