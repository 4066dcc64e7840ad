// Fuzz target: the task's end of the creator's link (LinkBus, the side that
// serves the connection) over arbitrary message bytes. Each input is a peer
// that authenticates as the creator's sd-bus does, then writes the input as
// raw messages and closes its writing end (at once, or once the link has
// answered all); the event loop runs until the link has closed. The link serves a context object whose adaptor answers the
// members of AgentMorvane.HostContext, and takes one signal.
//
// Nothing may crash, leak or hang, and what the link writes back is read
// again by sd-bus as a client would: every message well-formed, a reply to a
// call that came and wanted one, at most one per call, and a served call's
// answer exactly what its slot returned, in the types the interface gives
// (as long as the values are nested no deeper than the link reads).
#include "bus/InterfaceInfo.h"
#include "bus/LinkBus.h"
#include "bus/LinkWire.h"
#include "bus/Wire.h"

#include <QCoreApplication>
#include <QDBusAbstractAdaptor>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QElapsedTimer>
#include <QHash>
#include <QSocketNotifier>
#include <QTimer>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <systemd/sd-bus.h>
#include <unistd.h>

namespace {

// The object's path; the seeds call it there.
const QString kPath = QStringLiteral("/Context");
const QString kInterface = QStringLiteral("AgentMorvane.HostContext");
// The deepest a value may be nested (in arrays and variants) for the link
// to read it.
constexpr int kReadableDepth = 32;

// A double to the last bit.
QString bits(double d) {
    quint64 b;
    std::memcpy(&b, &d, sizeof b);
    return QString::number(b, 16);
}

// A value with its type at every level.
QString described(const QVariant& v) {
    const int type = v.userType();
    if (type == qMetaTypeId<QDBusVariant>())
        return QStringLiteral("v(") + described(v.value<QDBusVariant>().variant()) + u')';
    if (type == qMetaTypeId<QDBusObjectPath>())
        return QStringLiteral("o:") + v.value<QDBusObjectPath>().path();
    if (type == qMetaTypeId<QList<double>>()) {
        QStringList items;
        for (double d : v.value<QList<double>>())
            items << bits(d);
        return QStringLiteral("ad[") + items.join(u',') + u']';
    }
    switch (type) {
    case QMetaType::QVariantList: {
        QStringList items;
        for (const QVariant& item : v.toList())
            items << described(item);
        return u'[' + items.join(u',') + u']';
    }
    case QMetaType::QStringList:
        return QStringLiteral("as[") + v.toStringList().join(u'|') + QStringLiteral("](") +
               QString::number(v.toStringList().size()) + u')';
    case QMetaType::QByteArray:
        return QStringLiteral("ay:") + QString::fromLatin1(v.toByteArray().toHex());
    case QMetaType::Double:
        return QStringLiteral("d:") + bits(v.toDouble());
    default:
        return QString::fromLatin1(v.typeName()) + u':' + v.toString();
    }
}

QString described(const QVariantList& values) {
    return described(QVariant(values));
}

// How deep `value` is nested once written as `type` at `depth`, counted as
// ReadLinkValues counts.
int depthOf(const QVariant& value, const QByteArray& type, int depth) {
    if (type == "v") {
        const QVariant content = value.userType() == qMetaTypeId<QDBusVariant>()
                                     ? value.value<QDBusVariant>().variant()
                                     : value;
        const QByteArray inner = LinkTypeOf(content);
        return inner.isEmpty() ? depth : depthOf(content, inner, depth + 1);
    }
    if (!type.startsWith('a'))
        return depth;
    const QByteArray element = type.mid(1);
    if (element == "d" || element == "y")
        return depth; // read in one piece
    QVariantList items;
    if (value.typeId() == QMetaType::QStringList)
        for (const QString& s : value.toStringList())
            items << s;
    else
        items = value.toList();
    int deepest = depth;
    for (const QVariant& item : std::as_const(items))
        deepest = std::max(deepest, depthOf(item, element, depth + 1));
    return deepest;
}

// What the slots answered, by the cookie of the call.
struct Answered {
    int calls = 0;
    bool wantsReply = false;
    QString errorName; // the slot raised an error
    QString values;    // described
    QByteArray signature;
    int depth = 0;
};
QHash<quint64, Answered> answered;

// Stands in for the creator's context object.
class ContextAdaptor : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "AgentMorvane.HostContext")
public:
    explicit ContextAdaptor(QObject* parent) : QDBusAbstractAdaptor(parent) {}

public slots:
    QDBusVariant Language() {
        const QDBusVariant result(1033);
        record("Language", {QVariant::fromValue(result)});
        return result;
    }
    QDBusVariant CommandPost(const QString& command, bool, bool flag, bool& flagOut) {
        flagOut = !flag;
        const QDBusVariant result(command);
        record("CommandPost", {QVariant::fromValue(result), flagOut});
        return result;
    }
    QDBusVariant CommandPostCompleting(const QString& command, bool post, bool flag, bool& flagOut,
                                       bool& completed, QVariantList& values) {
        flagOut = flag;
        completed = post;
        values = {QVariant::fromValue(QDBusObjectPath(QStringLiteral("/Machine/1"))),
                  QVariant::fromValue(QList<double>{1.5, -0.0, 1e300}),
                  QStringList{command, QString()}};
        const QDBusVariant result{QVariant(QVariantList{})};
        record("CommandPostCompleting",
               {QVariant::fromValue(result), flagOut, completed, QVariant(values)});
        return result;
    }
    int CommandAbort(int id) {
        record("CommandAbort", {id});
        return id;
    }
    bool AgentComplete(bool cancelled) {
        record("AgentComplete", {!cancelled});
        return !cancelled;
    }
    QVariantList MonitorEventPost(short code, const QVariantList& data) {
        if (code == 99) {
            record("MonitorEventPost", {}, kAgentErrorName);
            throw AgentError(7001, QStringLiteral("Context"), QStringLiteral("refused"));
        }
        record("MonitorEventPost", {QVariant(data)});
        return data;
    }
    QString MonitorMessagePost(const QString& key, short, const QString& text) {
        const QString result = key + text;
        record("MonitorMessagePost", {result});
        return result;
    }
    QDBusVariant CommonDataProcess() {
        const QDBusVariant result(QVariant::fromValue(qulonglong(7)));
        record("CommonDataProcess", {QVariant::fromValue(result)});
        return result;
    }
    QDBusVariant CommonDataHandle() {
        const QDBusVariant result(QByteArray("\0\1", 2));
        record("CommonDataHandle", {QVariant::fromValue(result)});
        return result;
    }
    QString MachineKey() {
        record("MachineKey", {QStringLiteral("Machines\\Fuzz")});
        return QStringLiteral("Machines\\Fuzz");
    }
    QString UserKey() {
        record("UserKey", {QString()});
        return QString();
    }

private:
    // Notes the answer to the call being served, which must be a call of
    // `member` to this object.
    void record(const char* member, const QVariantList& outs, const QString& errorName = {}) {
        LinkBus::Serving* serving = LinkBus::ServingFor(parent(), nullptr);
        if (!serving || !serving->call ||
            qstrcmp(sd_bus_message_get_member(serving->call), member) != 0 ||
            kPath != QString::fromUtf8(sd_bus_message_get_path(serving->call)))
            __builtin_trap();
        uint64_t cookie = 0;
        if (sd_bus_message_get_cookie(serving->call, &cookie) < 0)
            __builtin_trap();
        const InterfaceMember* info = FindMethod(kInterface, QString::fromLatin1(member));
        if (!info || (errorName.isEmpty() && info->out.size() != outs.size()))
            __builtin_trap();
        Answered& a = answered[cookie];
        ++a.calls;
        a.wantsReply = sd_bus_message_get_expect_reply(serving->call) > 0;
        a.errorName = errorName;
        a.values = described(outs);
        a.signature = info->outSignature;
        for (qsizetype i = 0; i < outs.size(); ++i)
            a.depth = std::max(a.depth, depthOf(outs[i], info->out[i], 0));
    }
};

// What the creator's sd-bus sends before its first message: EXTERNAL with
// the credentials of the socket.
const char kAuthentication[] = "\0AUTH EXTERNAL\r\nDATA\r\nBEGIN\r\n";
// What the link answers to it: a server id of 32 hex digits.
constexpr qsizetype kAnswerLength = 6 + 3 + 32 + 2;

quint32 word(const QByteArray& bytes, qsizetype at, bool little) {
    quint32 w = 0;
    for (int i = 0; i < 4; ++i)
        w |= quint32(quint8(bytes[at + i])) << (little ? 8 * i : 8 * (3 - i));
    return w;
}

// The messages of `bytes` as their headers frame them: how many serials each
// has, and how many messages are complete.
int framed(const QByteArray& bytes, QHash<quint32, int>* serials) {
    qsizetype at = 0;
    int complete = 0;
    while (bytes.size() - at >= 16) {
        const char endian = bytes[at];
        if (endian != 'l' && endian != 'B')
            break;
        const bool little = endian == 'l';
        if (serials)
            ++(*serials)[word(bytes, at + 8, little)];
        const quint64 size =
            ((16 + quint64(word(bytes, at + 12, little)) + 7) & ~quint64(7)) + word(bytes, at + 4, little);
        if (size > quint64(bytes.size() - at))
            break;
        at += qsizetype(size);
        ++complete;
    }
    return complete;
}

// One message the link wrote, as the peer reads it.
void checkAnswer(sd_bus_message* m, const QHash<quint32, int>& serials,
                 QHash<quint64, int>& replies) {
    uint8_t type = 0;
    uint64_t cookie = 0;
    if (sd_bus_message_get_type(m, &type) < 0 ||
        (type != SD_BUS_MESSAGE_METHOD_RETURN && type != SD_BUS_MESSAGE_METHOD_ERROR) ||
        sd_bus_message_get_reply_cookie(m, &cookie) < 0)
        __builtin_trap(); // the link sends nothing but replies here
    const int sentWith = cookie <= UINT32_MAX ? serials.value(quint32(cookie)) : 0;
    const int answers = ++replies[cookie];
    if (sentWith == 0 || (sentWith == 1 && answers > 1))
        __builtin_trap(); // a reply to nothing, or a second one
    const auto known = answered.constFind(cookie);
    const bool served = sentWith == 1 && known != answered.constEnd() && known->calls == 1;
    if (served && !known->wantsReply)
        __builtin_trap();
    const QByteArray signature(sd_bus_message_get_signature(m, 1));
    if (type == SD_BUS_MESSAGE_METHOD_ERROR) {
        const sd_bus_error* error = sd_bus_message_get_error(m);
        if (!error || !error->name)
            __builtin_trap();
        const QString name = QString::fromUtf8(error->name);
        if (name != kAgentErrorName && !name.startsWith(QStringLiteral("org.freedesktop.DBus.Error.")))
            __builtin_trap();
        // A slot's values the link can read again must go back as they are.
        if (served && (name != known->errorName && known->depth <= kReadableDepth))
            __builtin_trap();
        return;
    }
    QVariantList values;
    const bool read = ReadLinkValues(m, values);
    if (served) {
        if (!known->errorName.isEmpty() || signature != known->signature)
            __builtin_trap();
        if (known->depth <= kReadableDepth && (!read || described(values) != known->values))
            __builtin_trap();
        if (!read && sd_bus_message_rewind(m, 1) >= 0 && sd_bus_message_skip(m, signature) < 0)
            __builtin_trap();
        return;
    }
    // Introspect, sd-bus's own Peer members, or a slot's answer to a serial
    // that came more than once.
    if (!read) {
        bool deep = false;
        const auto it = answered.constFind(cookie);
        deep = it != answered.constEnd() && it->depth > kReadableDepth;
        if (!deep || sd_bus_message_rewind(m, 1) < 0 || sd_bus_message_skip(m, signature) < 0)
            __builtin_trap();
    }
}

// Reads what the link wrote with an sd-bus client of its own, on a socket
// pair: the server's answer to the authentication, then the messages.
void checkAnswers(const QByteArray& bytes, const QHash<quint32, int>& serials) {
    if (!bytes.startsWith("DATA\r\nOK ") || bytes.indexOf("\r\n", 6) != kAnswerLength - 2)
        __builtin_trap();
    const int expected = framed(bytes.mid(kAnswerLength), nullptr);

    int pair[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0)
        __builtin_trap();
    sd_bus* client = nullptr;
    if (sd_bus_new(&client) < 0 || sd_bus_set_fd(client, pair[0], pair[0]) < 0 ||
        sd_bus_negotiate_fds(client, 0) < 0 || sd_bus_start(client) < 0)
        __builtin_trap();
    qsizetype written = 0;
    bool shut = false, ended = false;
    int got = 0;
    QHash<quint64, int> replies;
    for (int pass = 0; !ended; ++pass) {
        if (pass > 1000000)
            __builtin_trap();
        while (written < bytes.size()) {
            const ssize_t n = send(pair[1], bytes.constData() + written, size_t(bytes.size() - written),
                                   MSG_DONTWAIT | MSG_NOSIGNAL);
            if (n <= 0)
                break;
            written += n;
        }
        if (written == bytes.size() && !shut) {
            shutdown(pair[1], SHUT_WR);
            shut = true;
        }
        sd_bus_message* m = nullptr;
        const int r = sd_bus_process(client, &m);
        if (r < 0)
            __builtin_trap(); // the client cannot read what the link wrote
        if (m) {
            if (sd_bus_message_is_signal(m, "org.freedesktop.DBus.Local", "Disconnected") > 0) {
                ended = true;
            } else {
                ++got;
                checkAnswer(m, serials, replies);
            }
            sd_bus_message_unref(m);
        } else if (r == 0 && shut) {
            sd_bus_wait(client, 100000);
        }
    }
    if (got != expected)
        __builtin_trap(); // a message the client dropped
    sd_bus_flush_close_unref(client); // closes pair[0]
    ::close(pair[1]);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    static int argc = 1;
    static char name[] = "fuzz_link_message";
    static char* argv[] = {name, nullptr};
    static QCoreApplication application(argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArray input(reinterpret_cast<const char*>(data), qsizetype(size));
    QHash<quint32, int> serials;
    framed(input, &serials);
    answered.clear();

    int pair[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, pair) != 0)
        __builtin_trap();
    const int peer = pair[1];
    QByteArray received;
    {
        QObject context;
        new ContextAdaptor(&context);
        LinkBus link(pair[0], LinkBus::Side::Task);
        link.Serve(kPath, &context, nullptr);
        // A signal comes with the types the interface gives it, or not at all.
        link.Subscribe(kPath, QStringLiteral("AgentMorvane.Events"), QStringLiteral("MessageShown"),
                       &context, [](const QVariantList& values) {
                           if (values.size() != 3 || values[0].typeId() != QMetaType::QString ||
                               values[1].typeId() != QMetaType::Short ||
                               values[2].typeId() != QMetaType::QString)
                               __builtin_trap();
                       });
        bool closed = false;
        QObject::connect(&link, &LinkBus::closed, [&closed] { closed = true; });

        const QByteArray out = QByteArray(kAuthentication, sizeof kAuthentication - 1) + input;
        qsizetype written = 0;
        // An input of odd length ends right after its last byte: the link sees
        // the end with calls still to serve. One of even length ends once the
        // link has read and answered all, so that its answers go out.
        const bool endAtOnce = size % 2 == 1;
        QSocketNotifier readable(peer, QSocketNotifier::Read);
        QSocketNotifier writable(peer, QSocketNotifier::Write);
        bool ended = false;
        auto end = [&] {
            if (!std::exchange(ended, true))
                shutdown(peer, SHUT_WR);
        };
        // Writes what the socket takes, reads what came.
        auto pump = [&] {
            while (written < out.size()) {
                const ssize_t n = send(peer, out.constData() + written,
                                       size_t(out.size() - written), MSG_NOSIGNAL);
                if (n < 0 && errno == EAGAIN)
                    break;
                written = n < 0 ? out.size() : written + n; // the link takes no more
            }
            if (written == out.size()) {
                writable.setEnabled(false);
                if (endAtOnce)
                    end();
            }
            char buffer[65536];
            ssize_t n;
            while ((n = recv(peer, buffer, sizeof buffer, 0)) > 0)
                received.append(buffer, n);
            if (n == 0)
                readable.setEnabled(false);
        };
        QObject::connect(&readable, &QSocketNotifier::activated, pump);
        QObject::connect(&writable, &QSocketNotifier::activated, pump);
        QElapsedTimer clock;
        clock.start();
        auto inTime = [&clock] {
            if (clock.elapsed() > 5000)
                __builtin_trap(); // the link did not end
        };
        pump();
        // Read and answered all: everything written, nothing left in the
        // link's socket, nothing new in the peer's, three times over.
        for (int idle = 0; !endAtOnce && !closed && idle < 3;) {
            inTime();
            const qsizetype before = received.size();
            QCoreApplication::processEvents(QEventLoop::AllEvents);
            pump();
            int unread = 0;
            if (ioctl(pair[0], FIONREAD, &unread) != 0)
                unread = 0;
            idle = written == out.size() && unread == 0 && received.size() == before ? idle + 1 : 0;
        }
        end();
        QTimer tick; // wakes the wait below to look at the clock
        tick.start(1000);
        while (!closed) {
            inTime();
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        }
    }
    // The link's socket is closed: what it wrote is all in the peer's.
    char buffer[65536];
    ssize_t n;
    while ((n = recv(peer, buffer, sizeof buffer, 0)) > 0)
        received.append(buffer, n);
    ::close(peer);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    checkAnswers(received, serials);
    return 0;
}

#include "LinkMessageFuzz.moc"
