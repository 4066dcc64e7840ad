/*
 * Makes method calls on an object of another process, over a QtDBus connection or over a LinkBus,
 * and waits for them. RemoteObject::Call looks the member up in the interface info and converts
 * the arguments to the D-Bus types it lists (busValue). It returns a RemoteCall that holds either
 * a QDBusPendingCall or a shared LinkReply. RemoteCall::Wait dispatches events until that finishes
 * and builds a RemoteReply. Bus answers and signal arguments pass through ShapedFromBus, which
 * unpacks QDBusArgument arrays into lists. Failures found before anything is sent come back as an
 * already finished LinkReply, so callers see them through the same Wait path.
 */
#include "bus/RemoteObject.h"

#include "bus/InterfaceInfo.h"
#include "bus/LinkBus.h"
#include "bus/Wire.h"
#include "platform/EventWait.h"

#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusVariant>
#include <climits>

namespace {

// Error name for failures raised here, when no answer from the peer exists.
const QString kFailed = QStringLiteral("org.freedesktop.DBus.Error.Failed");

QVariant shaped(const QVariant& value);

// Typed arrays ("ad", "as", "ay") become a list of double, a QStringList or a QByteArray. Any
// other array is read element by element, and each element is reshaped in turn. For "av" the
// QDBusVariant wrapper of each element is dropped, so the list holds the plain values.
QVariant shapedArgument(const QDBusArgument& arg) {
    const QString signature = arg.currentSignature();
    if (signature == u"ad")
        return QVariant::fromValue(qdbus_cast<QList<double>>(arg));
    if (signature == u"as")
        return qdbus_cast<QStringList>(arg);
    if (signature == u"ay")
        return qdbus_cast<QByteArray>(arg);
    if (arg.currentType() != QDBusArgument::ArrayType)
        return QVariant::fromValue(arg); // structures and dictionaries stay as QtDBus gave them
    QVariantList items;
    arg.beginArray();
    while (!arg.atEnd()) {
        // A nested container element such as the "ai" items of "aai" arrives as a QDBusArgument
        // and is itself unpacked into a list here.
        QVariant item = shaped(arg.asVariant());
        if (signature == u"av")
            item = item.value<QDBusVariant>().variant();
        items << item;
    }
    arg.endArray();
    return items;
}

// Recurses through variants and lists: a QDBusVariant stays a QDBusVariant, but its content is
// reshaped. Any other value passes unchanged.
QVariant shaped(const QVariant& value) {
    if (value.userType() == qMetaTypeId<QDBusArgument>())
        return shapedArgument(value.value<QDBusArgument>());
    if (value.userType() == qMetaTypeId<QDBusVariant>())
        return QVariant::fromValue(QDBusVariant(shaped(value.value<QDBusVariant>().variant())));
    if (value.typeId() == QMetaType::QVariantList)
        return ShapedFromBus(value.toList());
    return value;
}

// `value` as the Qt type QtDBus marshals as D-Bus type `type`.
QVariant busValue(const QByteArray& type, const QVariant& value) {
    // Basic D-Bus codes mapped to the Qt type QtDBus marshals for them. A value of another Qt type
    // is converted: "u" with an int 5 becomes a UInt 5, so the message carries a uint32.
    static const QHash<QByteArray, QMetaType::Type> plain = {
        {"y", QMetaType::UChar},    {"b", QMetaType::Bool},        {"n", QMetaType::Short},
        {"q", QMetaType::UShort},   {"i", QMetaType::Int},         {"u", QMetaType::UInt},
        {"x", QMetaType::LongLong}, {"t", QMetaType::ULongLong},   {"d", QMetaType::Double},
        {"s", QMetaType::QString},  {"as", QMetaType::QStringList}};
    if (const auto it = plain.constFind(type); it != plain.constEnd()) {
        QVariant v = value;
        v.convert(QMetaType(*it));
        return v;
    }
    // Object paths and variants are wrapped only when not already of that type, so a caller may
    // pass either form.
    if (type == "o" && value.userType() != qMetaTypeId<QDBusObjectPath>())
        return QVariant::fromValue(QDBusObjectPath(value.toString()));
    if (type == "v" && value.userType() != qMetaTypeId<QDBusVariant>())
        return QVariant::fromValue(QDBusVariant(value));
    if (type == "ad" && value.userType() != qMetaTypeId<QList<double>>()) {
        QList<double> list;
        for (const QVariant& item : value.toList())
            list << item.toDouble();
        return QVariant::fromValue(list);
    }
    return value; // already of its type; "av" and the rest as given
}

// Relays a signal of the bus to a function, while its parent lives.
class SignalRelay : public QObject {
    Q_OBJECT
public:
    // Parented to the subscriber's receiver, so it is deleted together with it.
    SignalRelay(QObject* parent, QByteArray signature,
                std::function<void(const QVariantList&)> then)
        : QObject(parent), signature(std::move(signature)), then(std::move(then)) {}

public slots:
    // A signal of the same name but with other argument types is dropped, so `then` only sees
    // arguments that match the interface's signature.
    void deliver(const QDBusMessage& message) {
        if (message.signature().toLatin1() == signature)
            then(ShapedFromBus(message.arguments()));
    }

private:
    QByteArray signature;
    std::function<void(const QVariantList&)> then;
};

} // namespace

QVariantList ShapedFromBus(const QVariantList& values) {
    return MapList(values, shaped);
}

AgentError RemoteReply::Error(const QString& member) const {
    return AgentErrorFromReply(errorName, errorMessage, member);
}

// A RemoteCall holding neither a pending bus call nor a link reply counts as finished; Wait
// reports it as an error.
bool RemoteCall::IsFinished() const {
    if (onBus)
        return onBus->isFinished();
    return !onLink || onLink->finished;
}

RemoteReply RemoteCall::Wait() const {
    RemoteReply reply;
    if (onBus) {
        // Copied so that the watcher and the reply read the same pending call.
        QDBusPendingCall call = *onBus;
        if (!call.isFinished()) {
            // The watcher's signal is an event of this thread: it wakes the wait.
            QDBusPendingCallWatcher watcher(call);
            bool done = false;
            QObject::connect(&watcher, &QDBusPendingCallWatcher::finished, [&done] {
                done = true;
                WakeEventWait();
            });
            // Testing the watcher as well ends the wait once the call is complete, even before its
            // finished signal has been delivered.
            while (!done && !watcher.isFinished())
                DispatchPendingEvents();
        }
        const QDBusMessage answer = call.reply();
        reply.sender = answer.service();
        if (answer.type() == QDBusMessage::ErrorMessage) {
            reply.errorName = answer.errorName();
            reply.errorMessage = answer.errorMessage();
        } else if (answer.signature().toLatin1() != outSignature) {
            reply.errorName = QStringLiteral("org.freedesktop.DBus.Error.InvalidSignature");
            reply.errorMessage = QStringLiteral("The reply does not have the types the "
                                                "interface gives");
        } else {
            reply.arguments = ShapedFromBus(answer.arguments());
        }
        return reply;
    }
    // A default-constructed RemoteCall, with no call of either kind behind it.
    if (!onLink) {
        reply.errorName = kFailed;
        reply.errorMessage = QStringLiteral("Nothing was called");
        return reply;
    }
    // LinkBus fills the shared reply while events are dispatched; the sender stays empty on the
    // link.
    while (!onLink->finished)
        DispatchPendingEvents();
    reply.errorName = onLink->errorName;
    reply.errorMessage = onLink->errorMessage;
    reply.arguments = onLink->arguments;
    return reply;
}

// An error reply becomes a thrown AgentError; a reply that is not the agent's own error names
// `member` as its source.
RemoteReply RemoteCall::Await(const QString& member) const {
    RemoteReply reply = Wait();
    if (reply.IsError())
        throw reply.Error(member);
    return reply;
}

RemoteObject::RemoteObject(const QDBusConnection& bus, const QString& service, const QString& path,
                           const QString& interface)
    : bus(bus), service(service), path(path), interface(interface) {}

RemoteObject::RemoteObject(LinkBus* link, const QString& path, const QString& interface)
    : link(link), viaLink(true), path(path), interface(interface) {}

// Keeps this object's connection, service or link, so the new path is reached through the same
// peer.
RemoteObject RemoteObject::At(const QString& otherPath, const QString& otherInterface) const {
    RemoteObject other = *this;
    other.path = otherPath;
    other.interface = otherInterface;
    return other;
}

RemoteCall RemoteObject::Call(const QString& member, const QVariantList& arguments) const {
    RemoteCall call;
    const InterfaceMember* info = FindMethod(interface, member);
    // Builds an already finished link reply that carries the error, so Wait returns it at once
    // without dispatching.
    auto failed = [&](const QString& why) {
        call.onLink = std::make_shared<LinkReply>();
        call.onLink->errorName = kFailed;
        call.onLink->errorMessage = why;
        call.onLink->finished = true;
        return call;
    };
    // The member is looked up before the route is chosen, so an unknown member fails the same way
    // on the bus and on the link.
    if (!info)
        return failed(QStringLiteral("No method %1 in interface %2").arg(member, interface));
    call.outSignature = info->outSignature;
    if (viaLink) {
        // The QPointer is null once the LinkBus has been deleted.
        if (!link)
            return failed(QStringLiteral("The link to the object has closed"));
        call.onLink = link->Call(path, interface, *info, arguments);
        return call;
    }
    // The argument count is checked here only for the bus; on the link, the whole member info goes
    // to LinkBus::Call.
    if (info->in.size() != arguments.size())
        return failed(QStringLiteral("%1 takes %2 arguments").arg(member).arg(info->in.size()));
    QDBusMessage message = QDBusMessage::createMethodCall(service, path, interface, member);
    QVariantList values;
    // Each argument is converted to the D-Bus type at the same position among the member's
    // in-arguments.
    for (qsizetype i = 0; i < arguments.size(); ++i)
        values << busValue(info->in[i], arguments[i]);
    message.setArguments(values);
    // No time limit: a member such as NewMeasureRectangle runs as long as the scan.
    call.onBus = QDBusConnection(bus).asyncCall(message, INT_MAX);
    return call;
}

RemoteReply RemoteObject::Await(const QString& member, const QVariantList& arguments) const {
    return Call(member, arguments).Await(member);
}

// Nothing waits for an answer, so the result only says whether the message was handed to the
// connection or to the link.
bool RemoteObject::Send(const QString& member, const QVariantList& arguments) const {
    if (viaLink)
        return link && link->Send(path, interface, member, arguments);
    const InterfaceMember* info = FindMethod(interface, member);
    // An unknown member or a wrong argument count sends nothing.
    if (!info || info->in.size() != arguments.size())
        return false;
    QDBusMessage message = QDBusMessage::createMethodCall(service, path, interface, member);
    QVariantList values;
    for (qsizetype i = 0; i < arguments.size(); ++i)
        values << busValue(info->in[i], arguments[i]);
    message.setArguments(values);
    return QDBusConnection(bus).send(message);
}

void RemoteObject::Subscribe(const QString& signal, QObject* receiver,
                             std::function<void(const QVariantList&)> then) const {
    if (viaLink) {
        if (link)
            link->Subscribe(path, interface, signal, receiver, std::move(then));
        return;
    }
    // An unknown signal subscribes nothing, without any report.
    const InterfaceMember* info = FindSignal(interface, signal);
    if (!info)
        return;
    // The relay checks the signal's in-signature before it calls `then`.
    auto* relay = new SignalRelay(receiver, info->inSignature, std::move(then));
    // QtDBus matches by service, path, interface and signal name, and passes the whole message to
    // the relay's deliver slot.
    QDBusConnection(bus).connect(service, path, interface, signal, relay,
                                 SLOT(deliver(QDBusMessage)));
}

#include "RemoteObject.moc"
