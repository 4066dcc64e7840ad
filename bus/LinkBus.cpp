/*
 * Runs a private D-Bus connection over one socket with sd-bus, driven by the Qt event loop of the
 * calling thread. Two socket notifiers and a single-shot timer feed process(), which reads
 * messages into a queue and hands each to handle(): method calls go to serveCall, which finds the
 * served object's adaptor slot and invokes it through the meta-object system; replies go to
 * takeReply, which fills the LinkReply that Call left pending under the call's cookie; signals go
 * to the matching subscriptions. updateWatch must run after any send or read so the notifiers and
 * timer follow what sd-bus needs next. A process-wide stack of Serving records lets ServingFor
 * find the link call an object is serving.
 */
#include "bus/LinkBus.h"

#include "bus/InterfaceInfo.h"
#include "bus/LinkWire.h"
#include "bus/Wire.h"
#include "platform/EventWait.h"

#include <QDBusAbstractAdaptor>
#include <QDBusContext>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QMetaMethod>
#include <QScopeGuard>
#include <QSocketNotifier>
#include <QTimer>
#include <QVarLengthArray>
#include <cstring>
#include <ctime>
#include <poll.h>
#include <systemd/sd-bus.h>
#include <unistd.h>

namespace {

// Standard D-Bus error names: the first four answer calls that cannot be served, kNoReply ends
// calls pending when the link closes, kFailed covers the rest.
const char kUnknownObject[] = "org.freedesktop.DBus.Error.UnknownObject";
const char kUnknownMethod[] = "org.freedesktop.DBus.Error.UnknownMethod";
const char kInvalidArgs[] = "org.freedesktop.DBus.Error.InvalidArgs";
const char kInvalidSignature[] = "org.freedesktop.DBus.Error.InvalidSignature";
const char kNoReply[] = "org.freedesktop.DBus.Error.NoReply";
const char kFailed[] = "org.freedesktop.DBus.Error.Failed";

// Owns one reference to a message.
struct MessageRef {
    // Null until a message is taken; the destructor drops the one reference this holds.
    sd_bus_message* m = nullptr;
    MessageRef() = default;
    explicit MessageRef(sd_bus_message* taken) : m(taken) {}
    MessageRef(const MessageRef&) = delete;
    MessageRef& operator=(const MessageRef&) = delete;
    ~MessageRef() { sd_bus_message_unref(m); }
};

// A name sd-bus does not give (null) becomes a null QString rather than an empty one read from
// nowhere.
QString text(const char* s) {
    return s ? QString::fromUtf8(s) : QString();
}

// A message's name as a hash key, without a copy; empty for none.
QByteArray key(const char* s) {
    // fromRawData does not copy, so the key is valid only while `s` is; it serves lookups only,
    // never as a stored key.
    return s ? QByteArray::fromRawData(s, qsizetype(std::strlen(s))) : QByteArray();
}

// The calls of the link being served, innermost last. One thread: a plain list.
std::vector<LinkBus::Serving*>& servingStack() {
    // One static stack shared by every LinkBus of the process, so ServingFor needs no link to
    // search.
    static std::vector<LinkBus::Serving*> stack;
    return stack;
}

// A slot of an adaptor as the link calls it: its index, and the types of its
// parameters (an out-argument is a reference).
struct Slot {
    int index = -1;
    QMetaType returned;
    QList<QMetaType> types;
    QList<bool> out;
};

// The slot of `member` (a method the interface has) in the adaptor class
// `meta`, looked up once.
const Slot& slotOf(const QMetaObject* meta, const char* member) {
    // Cached per adaptor class. A member with no such slot is cached too, with index -1, so it is
    // not searched again. The lookup key is the message's raw name, but the stored key is the copy
    // `name`, so the cache outlives the message.
    static QHash<const QMetaObject*, QHash<QByteArray, Slot>> known;
    QHash<QByteArray, Slot>& ofClass = known[meta];
    const auto found = ofClass.constFind(key(member));
    if (found != ofClass.constEnd())
        return *found;
    Slot slot;
    const QByteArray name(member);
    // Starting at methodOffset searches only the adaptor class's own slots, not those of
    // QDBusAbstractAdaptor; the first slot of that name wins.
    for (int i = meta->methodOffset(); i < meta->methodCount(); ++i) {
        const QMetaMethod method = meta->method(i);
        if (method.methodType() != QMetaMethod::Slot || method.name() != name)
            continue;
        slot.index = i;
        slot.returned = method.returnMetaType();
        for (QByteArray type : method.parameterTypes()) {
            // Qt normalizes a const reference to the plain type, so only a non-const reference
            // ends with '&' and is an out-argument. Example: "bool&" becomes out with type bool.
            const bool out = type.endsWith('&');
            if (out)
                type.chop(1);
            slot.types << QMetaType::fromName(type);
            slot.out << out;
        }
        break;
    }
    return *ofClass.insert(name, slot);
}

// The adaptors of `object`, by interface.
QHash<QByteArray, QObject*> adaptorsOf(QObject* object) {
    QHash<QByteArray, QObject*> adaptors;
    // Only adaptor children whose class declares a "D-Bus Interface" class info are kept. The hash
    // is taken when Serve runs, so an adaptor added later is not seen.
    for (QObject* child : object->children()) {
        if (!qobject_cast<QDBusAbstractAdaptor*>(child))
            continue;
        const QMetaObject* meta = child->metaObject();
        const int info = meta->indexOfClassInfo("D-Bus Interface");
        if (info >= 0)
            adaptors.insert(QByteArray(meta->classInfo(info).value()), child);
    }
    return adaptors;
}

} // namespace

// The caller's reply, shared with it, and the member called, whose outSignature the reply must
// match.
struct LinkBus::Pending {
    std::shared_ptr<LinkReply> reply;
    const InterfaceMember* member;
};

// On the Task side the bus takes the server role with a random id. The fd is closed here only if a
// step before sd_bus_set_fd failed. On any failure the bus is flushed, unreferenced and set to
// null before AgentError is raised.
LinkBus::LinkBus(int fd, Side side, QObject* parent) : QObject(parent) {
    // The slots' argument types are found by name.
    qRegisterMetaType<QDBusVariant>("QDBusVariant");
    // Registered by name so QMetaType::fromName in slotOf can resolve these parameter types.
    qRegisterMetaType<QDBusObjectPath>("QDBusObjectPath");
    qRegisterMetaType<QList<double>>("QList<double>");
    int r = sd_bus_new(&bus);
    if (r >= 0 && side == Side::Task) {
        sd_id128_t id;
        r = sd_id128_randomize(&id);
        if (r >= 0)
            r = sd_bus_set_server(bus, 1, id);
    }
    if (r >= 0)
        r = sd_bus_negotiate_fds(bus, 0); // nothing but values travels on the link
    if (r >= 0)
        r = sd_bus_set_fd(bus, fd, fd);
    else
        ::close(fd);
    if (r >= 0)
        r = sd_bus_start(bus);
    if (r < 0) {
        bus = sd_bus_flush_close_unref(bus);
        throw AgentError(kStartFailed, QStringLiteral("LinkBus"),
                         QStringLiteral("The link cannot be started: %1")
                             .arg(QString::fromLocal8Bit(strerror(-r))));
    }
    // Both notifiers watch the fd sd-bus uses. The write one stays off until updateWatch sees
    // pending output, or it would fire on every loop pass.
    const int watched = sd_bus_get_fd(bus);
    readable = new QSocketNotifier(watched, QSocketNotifier::Read, this);
    writable = new QSocketNotifier(watched, QSocketNotifier::Write, this);
    writable->setEnabled(false);
    timer = new QTimer(this);
    timer->setSingleShot(true);
    connect(readable, &QSocketNotifier::activated, this, &LinkBus::process);
    connect(writable, &QSocketNotifier::activated, this, &LinkBus::process);
    connect(timer, &QTimer::timeout, this, &LinkBus::process);
    // The first watch lets the authentication begun by sd_bus_start proceed.
    updateWatch();
}

LinkBus::~LinkBus() {
    // Closing first lets failPending end every unanswered call; the queue still holds one
    // reference per unhandled message.
    sd_bus_close(bus);
    failPending();
    sd_bus_unref(bus);
    for (sd_bus_message* m : std::as_const(queue))
        sd_bus_message_unref(m);
}

void LinkBus::failPending() {
    // Calls unanswered when the link closed: their waits end here.
    const QHash<quint64, Pending> unanswered = std::exchange(pending, {});
    for (const Pending& p : unanswered) {
        p.reply->errorName = QString::fromLatin1(kNoReply);
        p.reply->errorMessage = QStringLiteral("The link closed");
        p.reply->finished = true;
    }
    if (!unanswered.isEmpty())
        WakeEventWait();
}

bool LinkBus::IsOpen() const {
    return bus && sd_bus_is_open(bus) > 0;
}

void LinkBus::Serve(const QString& path, QObject* object, const QDBusContext* context) {
    // A later Serve at the same path replaces the earlier object.
    served.insert(path.toUtf8(), Served{object, context, adaptorsOf(object)});
}

void LinkBus::Unserve(const QString& path) {
    served.remove(path.toUtf8());
}

void LinkBus::schedule() {
    // Many requests before the next pass collapse into one queued process call; process clears the
    // flag first.
    if (scheduled)
        return;
    scheduled = true;
    QMetaObject::invokeMethod(this, &LinkBus::process, Qt::QueuedConnection);
}

void LinkBus::updateWatch() {
    // After lost() the notifiers are gone and nothing is watched any more.
    if (!readable)
        return;
    if (!IsOpen()) {
        lost();
        return;
    }
    const int events = sd_bus_get_events(bus);
    writable->setEnabled(events > 0 && (events & POLLOUT));
    uint64_t until = 0;
    // sd-bus gives an absolute CLOCK_MONOTONIC time in microseconds; UINT64_MAX or a result of
    // zero or less means no deadline.
    if (sd_bus_get_timeout(bus, &until) <= 0 || until == UINT64_MAX) {
        timer->stop();
        return;
    }
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    const uint64_t nowUs = uint64_t(now.tv_sec) * 1000000u + uint64_t(now.tv_nsec) / 1000u;
    if (until <= nowUs) {
        // Work is queued inside sd-bus (a message read, not yet dispatched).
        timer->stop();
        schedule();
        return;
    }
    // Rounded up to whole milliseconds so the timer never fires early. Example: 1500 µs left gives
    // (1500+999)/1000 = 2 ms; very long waits are capped at INT_MAX.
    timer->start(int(std::min<uint64_t>((until - nowUs + 999) / 1000, INT_MAX)));
}

// Called by updateWatch once the bus is no longer open; it may run again, but closed is queued
// only once.
void LinkBus::lost() {
    // The socket may be closed already: out of the event loop's watch at once.
    for (QSocketNotifier* notifier : {readable, writable}) {
        notifier->setEnabled(false);
        notifier->deleteLater();
    }
    readable = writable = nullptr;
    timer->stop();
    sd_bus_close(bus);
    failPending();
    if (closedSent)
        return;
    closedSent = true;
    QMetaObject::invokeMethod(this, &LinkBus::closed, Qt::QueuedConnection);
    WakeEventWait();
}

void LinkBus::process() {
    scheduled = false;
    // What the socket holds, in the order it came (replies included: sd-bus
    // calls nothing back, so a reply is never taken before a message that
    // came ahead of it). Once running, sd-bus reads exactly one message at a
    // time and leaves the rest in the socket, whose readiness brings the next
    // pass: one message a pass, without a read that finds nothing. Until it
    // has read the socket empty once after the authentication (which may read
    // ahead), it is read to the end.
    while (readable) {
        sd_bus_message* m = nullptr;
        const int r = sd_bus_process(bus, &m);
        // A processing error closes the bus; the updateWatch at the end then sees it closed and
        // calls lost().
        if (r < 0) {
            sd_bus_close(bus);
            break;
        }
        if (r == 0) {
            readEmpty = readEmpty || sd_bus_is_ready(bus) > 0;
            break;
        }
        // A positive result with no message is sd-bus's own work, such as the authentication, so
        // reading goes on.
        if (m) {
            queue.enqueue(m);
            if (readEmpty)
                break;
        }
    }
    // A handler may destroy this link, for example from a nested event loop; then no member may be
    // touched after it returns.
    const QPointer<LinkBus> self(this);
    while (!queue.isEmpty()) {
        MessageRef message(queue.dequeue());
        // Counts each message as it is handled, not as it is read.
        ++received;
        // A wait inside this message's handling gets to those after it in a
        // pass of its own (the socket, read empty, would not wake it).
        if (!queue.isEmpty())
            schedule();
        handle(message.m);
        if (!self)
            return;
    }
    // Handlers may have sent replies or closed the bus; this re-arms the watch or reports the
    // loss.
    updateWatch();
}

void LinkBus::handle(sd_bus_message* m) {
    uint8_t type = 0;
    sd_bus_message_get_type(m, &type);
    // Method returns and method errors both go to takeReply.
    if (type == SD_BUS_MESSAGE_METHOD_CALL)
        serveCall(m);
    else if (type == SD_BUS_MESSAGE_SIGNAL)
        deliverSignal(m);
    else
        takeReply(m);
}

void LinkBus::takeReply(sd_bus_message* m) {
    uint64_t cookie = 0;
    // A message with no reply cookie is dropped.
    if (sd_bus_message_get_reply_cookie(m, &cookie) < 0)
        return;
    const auto at = pending.constFind(cookie);
    if (at == pending.constEnd())
        return; // nobody waits for it
    // Copied before the erase, which would invalidate `at`.
    const Pending waiting = *at;
    pending.erase(at);
    LinkReply& reply = *waiting.reply;
    if (const sd_bus_error* error = sd_bus_message_get_error(m)) {
        reply.errorName = text(error->name);
        reply.errorMessage = text(error->message);
    } else if (QByteArray(sd_bus_message_get_signature(m, 1)) != waiting.member->outSignature ||
               !ReadLinkValues(m, reply.arguments)) {
        reply.errorName = QString::fromLatin1(kInvalidSignature);
        reply.errorMessage =
            QStringLiteral("The reply does not have the types the interface gives");
        reply.arguments.clear();
    }
    // Taken in an event of its own (the socket's): the wait sees it once
    // that event has been dispatched.
    reply.finished = true;
}

bool LinkBus::sendMessage(sd_bus_message* m) {
    // A closed link or a failed send counts nothing and leaves the watch as it was.
    if (!IsOpen() || sd_bus_send(bus, m, nullptr) < 0)
        return false;
    ++sent;
    // The watch is updated because sd-bus may not have written the whole message; the write
    // notifier then finishes the send.
    updateWatch();
    return true;
}

void LinkBus::deliverSignal(sd_bus_message* m) {
    const QString path = text(sd_bus_message_get_path(m));
    const QString interface = text(sd_bus_message_get_interface(m));
    const QString member = text(sd_bus_message_get_member(m));
    // sd-bus's own local signals, such as Disconnected, are not delivered; updateWatch then
    // notices a closed bus.
    if (interface == u"org.freedesktop.DBus.Local") {
        updateWatch();
        return;
    }
    const InterfaceMember* info = FindSignal(interface, member);
    QVariantList values;
    // A signal the XML does not describe, or whose signature or values do not match, is dropped
    // without notice.
    if (!info || QByteArray(sd_bus_message_get_signature(m, 1)) != info->inSignature ||
        !ReadLinkValues(m, values))
        return;
    // Matches are copied first so a callback that subscribes or unsubscribes does not alter the
    // hash being walked. The receiver is checked again before each call in case an earlier
    // callback deleted it.
    QList<Subscription> matching;
    for (const Subscription& s : std::as_const(subscriptions))
        if (s.receiver && s.path == path && s.interface == interface && s.member == member)
            matching << s;
    for (const Subscription& s : std::as_const(matching))
        if (s.receiver)
            s.then(values);
}

void LinkBus::serveCall(sd_bus_message* m) {
    // The names stay as the message carries them (UTF-8) unless a failure names them.
    const char* path8 = sd_bus_message_get_path(m);
    const char* interface8 = sd_bus_message_get_interface(m);
    const char* member8 = sd_bus_message_get_member(m);
    const auto member = [member8] { return text(member8); };
    // A call that wants no reply gets nothing back, not even an error.
    const bool wantsReply = sd_bus_message_get_expect_reply(m) > 0;
    auto fail = [&](const char* name, const QString& why) {
        if (wantsReply)
            ReplyError(m, QString::fromLatin1(name), why);
    };
    const auto at = served.constFind(key(path8));
    // An unknown path, or a served object already deleted (the QPointer is null), answers
    // UnknownObject.
    if (at == served.constEnd() || !at->object) {
        fail(kUnknownObject, QStringLiteral("No object at %1").arg(text(path8)));
        return;
    }
    QObject* object = at->object;
    // Introspect is answered by the link itself, from the XML of the interfaces the object's
    // adaptors name; an interface the XML files do not describe is left out.
    if (key(interface8) == "org.freedesktop.DBus.Introspectable" && key(member8) == "Introspect") {
        QString xml = QStringLiteral("<node>\n");
        for (auto it = at->adaptors.constBegin(); it != at->adaptors.constEnd(); ++it)
            if (const InterfaceInfo* known = FindInterface(QString::fromUtf8(it.key())))
                xml += known->xml;
        xml += QStringLiteral("</node>\n");
        if (wantsReply)
            reply(m, {"s"}, {xml});
        return;
    }
    const InterfaceMember* info = FindMethodUtf8(interface8, member8);
    // Both the interface's description and an adaptor for it are needed; lacking either, slot is
    // null and the call fails as UnknownMethod.
    QObject* adaptor = info ? at->adaptors.value(key(interface8)) : nullptr;
    const Slot* slot = adaptor ? &slotOf(adaptor->metaObject(), member8) : nullptr;
    if (!slot || slot->index < 0) {
        fail(kUnknownMethod, QStringLiteral("No method %1 in interface %2 at %3")
                                 .arg(member(), text(interface8), text(path8)));
        return;
    }
    QVariantList in;
    if (QByteArray(sd_bus_message_get_signature(m, 1)) != info->inSignature ||
        !ReadLinkValues(m, in)) {
        fail(kInvalidArgs,
             QStringLiteral("%1 takes (%2)").arg(member(), QString::fromLatin1(info->inSignature)));
        return;
    }

    // The slot's arguments, as QtDBus would pass them: the in-arguments, then
    // references for the out-arguments after the first (its return value).
    const qsizetype count = slot->types.size();
    QVarLengthArray<QVariant, 8> storage(count + 1);
    // Inline room for 8 entries covers up to 7 parameters without allocation.
    QVarLengthArray<void*, 8> argv(count + 1);
    const bool hasResult = slot->returned.isValid() && slot->returned.id() != QMetaType::Void;
    if (hasResult)
        storage[0] = QVariant(slot->returned);
    // A void slot gets a null return pointer, as the metacall convention wants.
    argv[0] = hasResult ? storage[0].data() : nullptr;
    qsizetype nextIn = 0;
    for (qsizetype i = 0; i < count; ++i) {
        QVariant& value = storage[i + 1];
        if (slot->out[i]) {
            value = QVariant(slot->types[i]);
        } else {
            // The signature matched yet the slot wants more in-values than it carries: the slot
            // and the interface disagree, so the call fails.
            if (nextIn >= in.size()) {
                fail(kFailed, QStringLiteral("%1 cannot be served").arg(member()));
                return;
            }
            value = std::move(in[nextIn++]);
            // A value LinkWire read in another type is converted to the slot's; one that cannot be
            // converted answers InvalidArgs.
            if (value.metaType() != slot->types[i] && !value.convert(slot->types[i])) {
                fail(kInvalidArgs, QStringLiteral("%1 takes (%2)")
                                       .arg(member(), QString::fromLatin1(info->inSignature)));
                return;
            }
        }
        argv[i + 1] = value.data();
    }

    Serving serving;
    serving.object = object;
    // The object's call of the bus now, if any: a later one is not this call.
    serving.busCall =
        at->context && at->context->calledFromDBus() ? &at->context->message() : nullptr;
    serving.link = this;
    serving.call = m;
    {
        // On the stack of calls served while the slot runs, whatever leaves it.
        servingStack().push_back(&serving);
        // The entry is removed by address, so it leaves the stack even when the slot throws.
        const auto off = qScopeGuard([&serving] {
            auto& stack = servingStack();
            stack.erase(std::find(stack.begin(), stack.end(), &serving));
        });
        // A std::exception from the slot becomes an AgentError answer with code 440; other
        // exception types are not caught here.
        try {
            QMetaObject::metacall(adaptor, QMetaObject::InvokeMetaMethod, slot->index, argv.data());
        } catch (const std::exception& e) {
            serving.errorName = kAgentErrorName;
            serving.errorText =
                AgentErrorMessage(AgentError(440, member(), QString::fromUtf8(e.what())));
        }
    }
    // No answer if the link was destroyed during the slot, if the caller wants none, or if the
    // slot delayed it to answer later through Reply or ReplyError.
    if (!serving.link || !wantsReply || serving.delayed)
        return;
    if (!serving.errorName.isEmpty()) {
        ReplyError(m, serving.errorName, serving.errorText);
        return;
    }
    // The return value goes first, then the out-arguments in parameter order, the order of
    // info->out.
    QVariantList results;
    if (hasResult)
        results << storage[0];
    for (qsizetype i = 0; i < count; ++i)
        if (slot->out[i])
            results << storage[i + 1];
    // reply also fails on a closed link, in which case this ReplyError sends nothing either.
    if (!reply(m, info->out, results))
        ReplyError(m, QString::fromLatin1(kFailed),
                   QStringLiteral("The answer of %1 does not have the types the interface gives")
                       .arg(member()));
}

LinkBus::Serving* LinkBus::ServingFor(const QObject* object, const QDBusMessage* busCall) {
    auto& stack = servingStack();
    // Only the innermost entry for the object decides: if its bus call changed, the result is null
    // rather than an outer entry.
    for (auto it = stack.rbegin(); it != stack.rend(); ++it)
        if ((*it)->object == object)
            return (*it)->busCall == busCall ? *it : nullptr;
    return nullptr;
}

bool LinkBus::Reply(sd_bus_message* call, const QVariantList& outs) {
    // The member is found again from the names the call carries, so a delayed answer needs no
    // stored description.
    const InterfaceMember* info =
        FindMethodUtf8(sd_bus_message_get_interface(call), sd_bus_message_get_member(call));
    return info && reply(call, info->out, outs);
}

bool LinkBus::reply(sd_bus_message* call, const QList<QByteArray>& types,
                    const QVariantList& outs) {
    if (!IsOpen())
        return false;
    sd_bus_message* answer = nullptr;
    if (sd_bus_message_new_method_return(call, &answer) < 0)
        return false;
    // Releases this function's reference to the answer whichever way it returns.
    MessageRef owned(answer);
    return AppendLinkValues(answer, types, outs) && sendMessage(answer);
}

bool LinkBus::ReplyError(sd_bus_message* call, const QString& name, const QString& why) {
    if (!IsOpen())
        return false;
    const QByteArray n = name.toUtf8(), t = why.toUtf8();
    // The error points into n and t, which live until this function returns and the message has
    // been made and sent.
    const sd_bus_error error = SD_BUS_ERROR_MAKE_CONST(n.constData(), t.constData());
    sd_bus_message* reply = nullptr;
    if (sd_bus_message_new_method_error(call, &reply, &error) < 0)
        return false;
    MessageRef owned(reply);
    return sendMessage(reply);
}

std::shared_ptr<LinkReply> LinkBus::Call(const QString& path, const QString& interface,
                                         const QString& member, const QVariantList& arguments) {
    // An undescribed member never becomes pending: the caller gets a reply already finished with
    // Failed.
    if (const InterfaceMember* info = FindMethod(interface, member))
        return Call(path, interface, *info, arguments);
    auto reply = std::make_shared<LinkReply>();
    reply->errorName = QString::fromLatin1(kFailed);
    reply->errorMessage = QStringLiteral("No method %1 in interface %2").arg(member, interface);
    reply->finished = true;
    return reply;
}

std::shared_ptr<LinkReply> LinkBus::Call(const QString& path, const QString& interface,
                                         const InterfaceMember& info,
                                         const QVariantList& arguments) {
    auto reply = std::make_shared<LinkReply>();
    // Each early exit returns the same reply object, marked finished with its error.
    auto failed = [&](const char* name, const QString& why) {
        reply->errorName = QString::fromLatin1(name);
        reply->errorMessage = why;
        reply->finished = true;
        return reply;
    };
    if (!IsOpen())
        return failed(kNoReply, QStringLiteral("The link closed"));
    MessageRef owned(newMessage(true, path, interface, info.name));
    sd_bus_message* call = owned.m;
    if (!call)
        return failed(kFailed, QStringLiteral("Cannot make the call %1").arg(info.name));
    if (!AppendLinkValues(call, info.in, arguments))
        return failed(kFailed,
                      QStringLiteral("The arguments of %1 do not have the types it takes (%2)")
                          .arg(info.name, QString::fromLatin1(info.inSignature)));
    // No time limit: a command runs as long as the machine needs; the call
    // ends with its reply or when the link closes.
    uint64_t cookie = 0;
    if (sd_bus_send(bus, call, &cookie) < 0)
        return failed(kFailed, QStringLiteral("Cannot send the call %1").arg(info.name));
    // The cookie is the key takeReply matches against each reply's cookie. `info` is kept by
    // address, so it must live until the reply comes; the members of InterfaceInfo do.
    pending.insert(cookie, Pending{reply, &info});
    ++sent;
    updateWatch();
    return reply;
}

sd_bus_message* LinkBus::newMessage(bool call, const QString& path, const QString& interface,
                                    const QString& member) {
    sd_bus_message* message = nullptr;
    const QByteArray p = path.toUtf8(), i = interface.toUtf8(), n = member.toUtf8();
    // A closed link gives -ENOTCONN and so a null message. The destination is null because the
    // link has only the two peers.
    const int r = !IsOpen() ? -ENOTCONN
                  : call    ? sd_bus_message_new_method_call(bus, &message, nullptr, p.constData(),
                                                             i.constData(), n.constData())
                            : sd_bus_message_new_signal(bus, &message, p.constData(), i.constData(),
                                                        n.constData());
    return r < 0 ? nullptr : message;
}

bool LinkBus::Send(const QString& path, const QString& interface, const QString& member,
                   const QVariantList& arguments) {
    const InterfaceMember* info = FindMethod(interface, member);
    MessageRef call(info ? newMessage(true, path, interface, member) : nullptr);
    // info is read only once call.m is non-null, which requires info. With expect-reply off the
    // peer sends no answer, so nothing is left pending.
    return call.m && sd_bus_message_set_expect_reply(call.m, 0) >= 0 &&
           AppendLinkValues(call.m, info->in, arguments) && sendMessage(call.m);
}

bool LinkBus::Emit(const QString& path, const QString& interface, const QString& signal,
                   const QVariantList& arguments) {
    const InterfaceMember* info = FindSignal(interface, signal);
    MessageRef message(info ? newMessage(false, path, interface, signal) : nullptr);
    // A signal the XML does not describe, or values that do not fit its types, send nothing and
    // give false.
    return message.m && AppendLinkValues(message.m, info->in, arguments) && sendMessage(message.m);
}

int LinkBus::Subscribe(const QString& path, const QString& interface, const QString& signal,
                       QObject* receiver, std::function<void(const QVariantList&)> then) {
    // Ids start at 1 and only grow. The receiver is held through a QPointer, so a dead receiver's
    // entry stays until Unsubscribe, but it is skipped.
    const int id = ++nextSubscription;
    subscriptions.insert(id, Subscription{path, interface, signal, receiver, std::move(then)});
    return id;
}

void LinkBus::Unsubscribe(int id) {
    // An unknown id, or one already removed, changes nothing.
    subscriptions.remove(id);
}
