// The link on its own, both ends in this process over a socket pair: values
// arrive as they arrive over the bus, failures come back by name, a closing
// link ends every wait on it, and calls made back during a call are served.
#include "bus/LinkBus.h"
#include "QStringPrinter.h"
#include "bus/HostContextExport.h"
#include "bus/PrivateBus.h"
#include "bus/RemoteObject.h"
#include "bus/Wire.h"

#include <QDBusConnection>
#include <QDBusObjectPath>
#include <QCoreApplication>
#include <QDir>
#include <functional>
#include <gtest/gtest.h>
#include <sys/socket.h>

namespace {

const QString kContextInterface = QStringLiteral("AgentMorvane.HostContext");

// A context object whose members do what the test says.
class ScriptedContext : public IHostContext {
public:
    std::function<QVariant()> language = [] { return QVariant(1033); };
    std::function<QString()> machineKey = [] { return QStringLiteral("Machines\\Test"); };
    QVariantList received; // what MonitorEventPost was handed, as the host sees it

    QVariant Language() override { return language(); }
    QVariant CommandPost(const QString&, bool, bool&) override { return 1; }
    void CommandAbort(qint32&) override {}
    void AgentComplete(bool&) override {}
    void MonitorEventPost(qint16 code, QVariantList& data) override {
        if (code == 99)
            throw AgentError(7001, QStringLiteral("Scripted"), QStringLiteral("refused ✗"));
        received = data;
    }
    void MonitorMessagePost(QString&, qint16, const QString&) override {}
    QVariant CommonDataProcess() override { return {}; }
    QVariant CommonDataHandle() override { return {}; }
    QString MachineKey() override { return machineKey(); }
    QString UserKey() override { return {}; }
};

// The two ends of a link in this process.
struct LinkPair {
    LinkBus* task;
    LinkBus* creator;
    LinkPair() {
        int pair[2];
        socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair);
        task = new LinkBus(pair[0], LinkBus::Side::Task);
        creator = new LinkBus(pair[1], LinkBus::Side::Creator);
    }
    ~LinkPair() {
        delete task;
        delete creator;
    }
};

// A value with its type at every level, so that a double arriving as an
// integer is a difference.
QString described(const QVariant& v) {
    if (v.typeId() == QMetaType::QVariantList) {
        QStringList items;
        for (const QVariant& item : v.toList())
            items << described(item);
        return u'[' + items.join(u',') + u']';
    }
    const QString text =
        v.typeId() == QMetaType::QStringList ? v.toStringList().join(u'|') : v.toString();
    return QString::fromLatin1(v.typeName()) + u':' + text;
}

QString described(const QVariantList& list) {
    return described(QVariant(list));
}

} // namespace

// The same values through MonitorEventPost (data in, data back) on the link
// and on the bus: what the host is handed and what comes back agree, type by
// type, with what the wire makes of them in this process.
TEST(LinkBus, ValuesArriveAsTheyArriveOverTheBus) {
    const QVariantList cases[] = {
        {2, 1.5, -0.0, 1e-300, 1.7976931348623157e308, true, false},
        {QStringLiteral("Ünïcödé ☃ 𝄞"), QString(), QStringLiteral("a\tb\nc")},
        {QVariantList{1, 2.5, QStringLiteral("x")}, QVariantList{}, QVariant()},
        {QVariant::fromValue(qint16(-3)), QVariant::fromValue(quint8(200)), qlonglong(1) << 40,
         uint(4000000000u), QStringList{QStringLiteral("p"), QStringLiteral("q")}},
        {},
    };
    auto host = std::make_shared<ScriptedContext>();
    LinkPair link;
    HostContextExport onLink(QDBusConnection(QString()), QStringLiteral("/Context"), host);
    onLink.RegisterOn(link.creator);
    const RemoteObject viaLink(link.task, QStringLiteral("/Context"), kContextInterface);

    PrivateBus bus(QDir::tempPath(), QProcessEnvironment::systemEnvironment());
    QDBusConnection serving =
        QDBusConnection::connectToBus(bus.Address(), QStringLiteral("serving"));
    QDBusConnection calling =
        QDBusConnection::connectToBus(bus.Address(), QStringLiteral("calling"));
    {
        HostContextExport onBus(serving, QStringLiteral("/Context"), host);
        onBus.setPeer(calling.baseService());
        const RemoteObject viaBus(calling, serving.baseService(), QStringLiteral("/Context"),
                                  kContextInterface);
        for (const QVariantList& data : cases) {
            const QString expected = described(FromWireList(ToWireList(data)));
            SCOPED_TRACE(expected.toStdString());
            for (const RemoteObject* via : {&viaLink, &viaBus}) {
                SCOPED_TRACE(via->OnLink() ? "on the link" : "on the bus");
                host->received.clear();
                const RemoteReply reply =
                    via->Await(QStringLiteral("MonitorEventPost"),
                               {QVariant::fromValue(qint16(16)), ToWireList(data)});
                EXPECT_EQ(described(host->received), expected);
                EXPECT_EQ(described(FromWireList(reply.Value().toList())), expected);
            }
        }
    }
    QDBusConnection::disconnectFromBus(QStringLiteral("serving"));
    QDBusConnection::disconnectFromBus(QStringLiteral("calling"));
}

// What goes wrong comes back as an error of its own name, never as an
// answer; a host's AgentError crosses whole.
TEST(LinkBus, FailuresComeBackByName) {
    auto host = std::make_shared<ScriptedContext>();
    LinkPair link;
    HostContextExport context(QDBusConnection(QString()), QStringLiteral("/Context"), host);
    context.RegisterOn(link.creator);
    struct Case {
        const char* what;
        QString path, interface, member;
        QVariantList arguments;
        QString error;
    };
    const Case cases[] = {
        {"no object at the path",
         QStringLiteral("/Nowhere"),
         kContextInterface,
         QStringLiteral("Language"),
         {},
         QStringLiteral("org.freedesktop.DBus.Error.UnknownObject")},
        {"an interface the object lacks",
         QStringLiteral("/Context"),
         QStringLiteral("AgentMorvane._Measure"),
         QStringLiteral("Name"),
         {},
         QStringLiteral("org.freedesktop.DBus.Error.UnknownMethod")},
        {"a member no interface has",
         QStringLiteral("/Context"),
         kContextInterface,
         QStringLiteral("Nope"),
         {},
         QStringLiteral("org.freedesktop.DBus.Error.Failed")},
        {"the host's own error",
         QStringLiteral("/Context"),
         kContextInterface,
         QStringLiteral("MonitorEventPost"),
         {QVariant::fromValue(qint16(99)), QVariantList{}},
         kAgentErrorName},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const RemoteReply reply =
            RemoteObject(link.task, c.path, c.interface).Call(c.member, c.arguments).Wait();
        EXPECT_EQ(reply.ErrorName(), c.error);
    }
    const AgentError e = RemoteObject(link.task, QStringLiteral("/Context"), kContextInterface)
                             .Call(QStringLiteral("MonitorEventPost"),
                                   {QVariant::fromValue(qint16(99)), QVariantList{}})
                             .Wait()
                             .Error(QStringLiteral("MonitorEventPost"));
    EXPECT_EQ(e.number, 7001);
    EXPECT_EQ(e.source, QStringLiteral("Scripted"));
    EXPECT_EQ(e.description, QStringLiteral("refused ✗"));

    // A text with NUL is never cut short on the way: the call is refused here.
    const RemoteReply cut =
        RemoteObject(link.task, QStringLiteral("/Context"), kContextInterface)
            .Call(QStringLiteral("MonitorMessagePost"),
                  {QStringLiteral("key\0tail"), QVariant::fromValue(qint16(1)), QString()})
            .Wait();
    EXPECT_TRUE(cut.IsError());
}

// The peer's end closes while a call waits: the wait ends with an error at
// once, later calls fail at once, and the closing is told once.
TEST(LinkBus, AClosingLinkEndsEveryWaitOnIt) {
    LinkPair link;
    int closed = 0;
    QObject::connect(link.task, &LinkBus::closed, [&closed] { ++closed; });
    const RemoteObject context(link.task, QStringLiteral("/Context"), kContextInterface);
    const RemoteCall waiting = context.Call(QStringLiteral("Language"));
    delete std::exchange(link.creator, nullptr);
    const RemoteReply reply = waiting.Wait();
    EXPECT_EQ(reply.ErrorName(), QStringLiteral("org.freedesktop.DBus.Error.NoReply"));
    EXPECT_EQ(context.Call(QStringLiteral("Language")).Wait().ErrorName(),
              QStringLiteral("org.freedesktop.DBus.Error.NoReply"));
    EXPECT_FALSE(link.task->Emit(QStringLiteral("/Measure"), QStringLiteral("AgentMorvane.Events"),
                                 QStringLiteral("DialogShown"), {}));
    EXPECT_FALSE(link.task->IsOpen());
    QCoreApplication::processEvents();
    EXPECT_EQ(closed, 1);
}

// Each end waits on the other inside a call it serves, three deep: every
// call is served as it arrives, in this one thread.
TEST(LinkBus, CallsMadeBackDuringACallAreServed) {
    LinkPair link;
    auto creatorSide = std::make_shared<ScriptedContext>();
    auto taskSide = std::make_shared<ScriptedContext>();
    HostContextExport onCreator(QDBusConnection(QString()), QStringLiteral("/Context"),
                                creatorSide);
    HostContextExport onTask(QDBusConnection(QString()), QStringLiteral("/Context"), taskSide);
    onCreator.RegisterOn(link.creator);
    onTask.RegisterOn(link.task);
    const RemoteObject toCreator(link.task, QStringLiteral("/Context"), kContextInterface);
    const RemoteObject toTask(link.creator, QStringLiteral("/Context"), kContextInterface);
    creatorSide->language = [&] {
        return QVariant(QStringLiteral("creator:") +
                        FromWire(toTask.Await(QStringLiteral("Language")).Value()).toString());
    };
    taskSide->language = [&] {
        return QVariant(QStringLiteral("task:") +
                        toCreator.Await(QStringLiteral("MachineKey")).Value().toString());
    };
    creatorSide->machineKey = [] { return QStringLiteral("key"); };
    EXPECT_EQ(FromWire(toCreator.Await(QStringLiteral("Language")).Value()).toString(),
              QStringLiteral("creator:task:key"));
}
