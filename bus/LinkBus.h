#pragma once

// The creator's private link to its task: a D-Bus connection of the two alone
// over a socket pair, spoken with sd-bus in the event loop's own thread (no
// thread of its own, no hop per message). The event loop watches the socket:
// a wait that dispatches events serves what arrives on the link as it
// arrives, costs nothing while nothing does, and sees at once when the peer
// goes (the socket closes). Messages have the layout of the introspection XML
// (InterfaceInfo), their values travel as LinkWire says.
//
// An object is served with the adaptors it has for the bus: a call reaches
// the slot of the adaptor of its interface, as QtDBus would deliver it, and
// the object learns who called through ServedCall.

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QQueue>
#include <QVariantList>
#include <functional>
#include <memory>

class QDBusContext;
class QDBusMessage;
class QSocketNotifier;
class QTimer;
struct sd_bus;
struct sd_bus_message;
struct InterfaceMember;

// The answer to a call on the link, filled in when it arrives.
struct LinkReply {
    bool finished = false;
    QString errorName, errorMessage; // empty unless the call failed
    QVariantList arguments;          // the out-arguments, as LinkWire reads them
    bool IsError() const { return !errorName.isEmpty(); }
};

class LinkBus : public QObject {
    Q_OBJECT
public:
    // The task serves the connection (D-Bus's server role), its creator is the client.
    enum class Side { Task, Creator };
    // Takes `fd`, a connected stream socket whose other end only the peer
    // holds; raises AgentError when sd-bus cannot take it.
    LinkBus(int fd, Side side, QObject* parent = nullptr);
    ~LinkBus() override;

    bool IsOpen() const;
    // Delivers calls to `path` to `object`'s adaptors. `context` is the
    // object's QDBusContext: ServedCall tells by it a call of the bus served
    // meanwhile from one of the link.
    void Serve(const QString& path, QObject* object, const QDBusContext* context);
    void Unserve(const QString& path);

    // Calls `member` with `arguments` (converted to the types of its
    // in-arguments); the reply comes as events are dispatched. A call that
    // cannot be sent, or that the interface does not describe, answers at
    // once with an error. No time limit: a call ends with its reply or when
    // the link closes.
    std::shared_ptr<LinkReply> Call(const QString& path, const QString& interface,
                                    const QString& member, const QVariantList& arguments);
    // The same for a member already looked up (one of InterfaceInfo's).
    std::shared_ptr<LinkReply> Call(const QString& path, const QString& interface,
                                    const InterfaceMember& member, const QVariantList& arguments);
    // Sends a call that wants no reply (a NoReply method) or a signal. False
    // when it could not be sent.
    bool Send(const QString& path, const QString& interface, const QString& member,
              const QVariantList& arguments);
    bool Emit(const QString& path, const QString& interface, const QString& signal,
              const QVariantList& arguments);
    // Calls `then` with the arguments of each signal `signal` of `interface`
    // that comes from `path`, while `receiver` lives. Answers an id for
    // Unsubscribe.
    int Subscribe(const QString& path, const QString& interface, const QString& signal,
                  QObject* receiver, std::function<void(const QVariantList&)> then);
    void Unsubscribe(int id);

    // Messages sent and received on this link so far (for the benchmarks).
    qint64 MessagesSent() const { return sent; }
    qint64 MessagesReceived() const { return received; }

    // A call of the link being served, innermost last (see ServedCall).
    struct Serving {
        const QObject* object = nullptr;
        const QDBusMessage* busCall = nullptr; // the object's bus call when this one began
        QPointer<LinkBus> link;
        sd_bus_message* call = nullptr;
        QString errorName, errorText;
        bool delayed = false;
    };
    // The link call `object` serves now: the innermost one for `object`,
    // provided the object's bus call is still `busCall` (else a call of the
    // bus came meanwhile and is the one served). Null when there is none.
    static Serving* ServingFor(const QObject* object, const QDBusMessage* busCall);
    // Answers `call` (a served call whose answer was delayed) with `outs`, or
    // with an error. False when the link has closed or the values do not fit.
    bool Reply(sd_bus_message* call, const QVariantList& outs);
    bool ReplyError(sd_bus_message* call, const QString& name, const QString& text);

signals:
    // The link closed: the peer went, or the socket failed. Sent once, as an
    // event of its own.
    void closed();

private:
    struct Pending;
    struct Subscription {
        QString path, interface, member;
        QPointer<QObject> receiver;
        std::function<void(const QVariantList&)> then;
    };
    struct Served {
        QPointer<QObject> object;
        const QDBusContext* context;
        QHash<QByteArray, QObject*> adaptors; // by interface (UTF-8)
    };

    void process();
    void schedule();
    void updateWatch();
    void handle(sd_bus_message* message);
    void serveCall(sd_bus_message* message);
    void takeReply(sd_bus_message* message);
    void deliverSignal(sd_bus_message* message);
    bool sendMessage(sd_bus_message* message);
    // A new method call (or signal) of this link; null when it cannot be made.
    sd_bus_message* newMessage(bool call, const QString& path, const QString& interface,
                               const QString& member);
    bool reply(sd_bus_message* call, const QList<QByteArray>& types, const QVariantList& outs);
    void lost();
    void failPending();

    sd_bus* bus = nullptr;
    QSocketNotifier* readable = nullptr;
    QSocketNotifier* writable = nullptr;
    QTimer* timer = nullptr;
    bool scheduled = false;
    bool readEmpty = false; // read to the end once since the authentication
    bool closedSent = false;
    QHash<QByteArray, Served> served; // by path (UTF-8)
    QHash<int, Subscription> subscriptions;
    int nextSubscription = 0;
    QHash<quint64, Pending> pending; // by the cookie of the call
    QQueue<sd_bus_message*> queue;   // read, not yet handled (each a reference)
    qint64 sent = 0, received = 0;
};
