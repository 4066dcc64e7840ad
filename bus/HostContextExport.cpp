/*
 * Serves the host's context object to one agent, on the bus and also on a link once RegisterOn is
 * called. Every adaptor method runs its body through guarded. guarded counts the call, sends any
 * held CommandPostCompleting answer first, refuses bus callers other than peer, and turns
 * exceptions into error replies. CommandPostCompleting may hold its reply and send it from a
 * queued call, after the events queued before it. AnswerHeld sends that reply, and the destructor
 * sends any still held.
 */
#include "bus/HostContextExport.h"

#include "bus/LinkBus.h"
#include "bus/Wire.h"
#include "hostcontextadaptor.h"

#include <QCoreApplication>

HostContextExport::HostContextExport(const QDBusConnection& connection, const QString& path,
                                     std::shared_ptr<IHostContext> host, QObject* parent)
    : QObject(parent), connection(connection), path(path), host(std::move(host)) {
    new HostContextAdaptor(this);
    PolishAdaptors(this);
    this->connection.registerObject(path, this);
}

HostContextExport::~HostContextExport() {
    // A held answer is sent while the object is still on the bus and the link.
    AnswerHeld();
    connection.unregisterObject(path);
    if (link)
        link->Unserve(path);
}

void HostContextExport::RegisterOn(LinkBus* own) {
    link = own;
    link->Serve(path, this, this);
}

namespace {
qint64 served = 0;
qint64 completionsInAnswer = 0;
} // namespace

qint64 HostContextExport::CallsServed() {
    return served;
}

qint64 HostContextExport::CompletionsInAnswer() {
    return completionsInAnswer;
}

void HostContextExport::AnswerHeld(bool completed, const QVariantList& values) {
    if (!held)
        return;
    // held is cleared before sending, so an answer goes out at most once.
    const Held answer = std::move(*held);
    held.reset();
    if (completed)
        ++completionsInAnswer;
    DelayedReply reply = answer.reply;
    reply.Send(
        {QVariant::fromValue(answer.result), answer.flag, completed, QVariant::fromValue(values)});
}

template <typename F> auto HostContextExport::guarded(F body) -> decltype(body()) {
    using T = decltype(body());
    ++served;
    // A new call comes after the answer still held.
    AnswerHeld();
    // Every call on the link is the agent's; on the bus, only its own.
    const ServedCall call(this, *this);
    // On the bus, a call is refused unless peer is set and equals the sender. Calls on the link
    // always pass this check.
    if (call.FromBus() && (peer.isEmpty() || call.Sender() != peer)) {
        call.ReplyError(kAccessDeniedName,
                        QStringLiteral("This context object belongs to another agent"));
        // A refused or failed call returns a default-constructed T after its error reply.
        return T();
    }
    try {
        return body();
    } catch (const AgentError& e) {
        call.ReplyError(kAgentErrorName, AgentErrorMessage(e));
    } catch (const std::exception& e) {
        // Exceptions other than AgentError are reported as AgentError 440 from Host, carrying
        // their what() text.
        call.ReplyError(kAgentErrorName,
                        AgentErrorMessage(
                            AgentError(440, QStringLiteral("Host"), QString::fromUtf8(e.what()))));
    }
    return T();
}

QDBusVariant HostContextExport::Language() {
    return guarded([&] { return ToWire(host->Language()); });
}

QDBusVariant HostContextExport::CommandPost(const QString& command, bool post, bool flag,
                                            bool& flagOut) {
    // flagOut starts as the caller's flag, so the host sees it and may change it.
    flagOut = flag;
    return guarded([&] {
        const QVariant id = host->CommandPost(command, post, flagOut);
        if (onCommandPost)
            onCommandPost(command);
        return ToWire(id);
    });
}

QDBusVariant HostContextExport::CommandPostCompleting(const QString& command, bool post, bool flag,
                                                      bool& flagOut, bool& completed,
                                                      QVariantList& values) {
    flagOut = flag;
    // The outputs start as "not completed, no values", which is what the caller gets when the
    // answer is not held.
    completed = false;
    values.clear();
    return guarded([&] {
        const QVariant id = host->CommandPost(command, post, flagOut);
        if (onCommandPost)
            onCommandPost(command);
        QDBusVariant result = ToWire(id);
        const ServedCall call(this, *this);
        // The answer is held only when completionInAnswer is set and the call came from outside.
        // Otherwise it goes at once.
        if (completionInAnswer && call.FromOutside()) {
            // Answered after the events queued so far, the host's own
            // completion of this command among them.
            const quint64 serial = ++heldSerial;
            held = Held{call.Delay(), result, flagOut, id.toInt(), serial};
            QMetaObject::invokeMethod(
                this,
                [this, serial] {
                    if (held && held->serial == serial)
                        AnswerHeld();
                },
                Qt::QueuedConnection);
            // On the link, those events run now: the answer goes without
            // waiting for the next pass of the event loop.
            if (call.FromLink())
                QCoreApplication::sendPostedEvents(nullptr, QEvent::MetaCall);
        }
        return result;
    });
}

int HostContextExport::CommandAbort(int id) {
    return guarded([&] {
        qint32 value = id;
        host->CommandAbort(value);
        return int(value);
    });
}

bool HostContextExport::AgentComplete(bool cancelled) {
    return guarded([&] {
        bool value = cancelled;
        host->AgentComplete(value);
        return value;
    });
}

QVariantList HostContextExport::MonitorEventPost(short code, const QVariantList& data) {
    return guarded([&] {
        QVariantList values = FromWireList(data);
        host->MonitorEventPost(code, values);
        return ToWireList(values);
    });
}

QString HostContextExport::MonitorMessagePost(const QString& key, short kind, const QString& text) {
    return guarded([&] {
        QString value = key;
        host->MonitorMessagePost(value, kind, text);
        return value;
    });
}

QDBusVariant HostContextExport::CommonDataProcess() {
    return guarded([&] { return ToWire(host->CommonDataProcess()); });
}

QDBusVariant HostContextExport::CommonDataHandle() {
    return guarded([&] { return ToWire(host->CommonDataHandle()); });
}

QString HostContextExport::MachineKey() {
    return guarded([&] { return host->MachineKey(); });
}

QString HostContextExport::UserKey() {
    return guarded([&] { return host->UserKey(); });
}
