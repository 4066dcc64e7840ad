// The host's objects on the bus answer the host's own agent alone, from the
// moment they exist; a machine that fails while the task is being set up
// ends the run before the task begins.
#include "BusFixture.h"
#include "TestHost.h"

#include "bus/AgentClient.h"
#include "bus/HostContextExport.h"
#include "bus/LinkBus.h"
#include "bus/MachineDataService.h"
#include "bus/RemoteObject.h"
#include "bus/Wire.h"
#include "platform/EventWait.h"

#include <QElapsedTimer>
#include <QTimer>
#include <sys/socket.h>

namespace {

const QString kContextInterface = QStringLiteral("AgentMorvane.HostContext");
const QString kFactoryInterface = QStringLiteral("ZarnCoreData.Factory");

} // namespace

// A stranger on the run's bus moves nothing and makes nothing, before the
// host's agent exists and after.
TEST_F(BusTest, TheHostsObjectsRefuseStrangersFromTheMomentTheyExist) {
    auto host = makeHost();
    HostContextExport context(*connection, QStringLiteral("/Context"), host);
    MachineDataService data(*connection, kMachineDataProgID);
    QDBusConnection other = QDBusConnection::connectToBus(bus->Address(), QStringLiteral("other"));
    const RemoteObject strangerContext(other, connection->baseService(), QStringLiteral("/Context"),
                                       kContextInterface);
    const RemoteObject strangerFactory(other, kMachineDataProgID, QStringLiteral("/ZarnCoreData"),
                                       kFactoryInterface);
    auto strangerIsRefused = [&](const char* when) {
        SCOPED_TRACE(when);
        EXPECT_EQ(
            strangerContext
                .Call(QStringLiteral("CommandPost"), {QStringLiteral("AM X0,Y0,Z-20"), true, true})
                .Wait()
                .ErrorName(),
            kAccessDeniedName);
        EXPECT_EQ(strangerContext.Call(QStringLiteral("MachineKey")).Wait().ErrorName(),
                  kAccessDeniedName);
        EXPECT_EQ(strangerFactory.Call(QStringLiteral("Create")).Wait().ErrorName(),
                  kAccessDeniedName);
        EXPECT_TRUE(host->commands.isEmpty());
        EXPECT_EQ(data.Objects(), 0);
    };
    strangerIsRefused("while the agent is being created");
    {
        AgentClient agent(*connection);
        context.setPeer(agent.Service());
        data.setPeer(agent.Service());
        strangerIsRefused("once the agent exists");
        agent.Measure().Call(QStringLiteral("Terminate")).Wait();
    }
    QDBusConnection::disconnectFromBus(QStringLiteral("other"));
}

// Machine-data objects are their creator's: a flood from a stranger makes
// none, and those of the agent go when it leaves the bus or its link closes.
TEST_F(BusTest, MachineDataObjectsGoWithTheirCreator) {
    auto host = makeHost();
    MachineDataService data(*connection, kMachineDataProgID);
    {
        QDBusConnection stranger =
            QDBusConnection::connectToBus(bus->Address(), QStringLiteral("stranger"));
        const RemoteObject factory(stranger, kMachineDataProgID, QStringLiteral("/ZarnCoreData"),
                                   kFactoryInterface);
        int refused = 0;
        for (int i = 0; i < 300; ++i)
            refused +=
                factory.Call(QStringLiteral("Create")).Wait().ErrorName() == kAccessDeniedName;
        EXPECT_EQ(refused, 300);
        EXPECT_EQ(data.Objects(), 0);
    }
    QDBusConnection::disconnectFromBus(QStringLiteral("stranger"));

    // The agent on the bus: its objects go when it leaves.
    {
        QDBusConnection agent =
            QDBusConnection::connectToBus(bus->Address(), QStringLiteral("agent"));
        data.setPeer(agent.baseService());
        const RemoteObject factory(agent, kMachineDataProgID, QStringLiteral("/ZarnCoreData"),
                                   kFactoryInterface);
        for (int i = 0; i < 3; ++i)
            EXPECT_FALSE(factory.Call(QStringLiteral("Create")).Wait().IsError());
        EXPECT_EQ(data.Objects(), 3);
    }
    QDBusConnection::disconnectFromBus(QStringLiteral("agent"));
    EXPECT_TRUE(WaitFor([&] { return data.Objects() == 0; }, 5000)) << data.Objects();

    // The agent on its link: its objects go when the link closes.
    int pair[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
    auto task = std::make_unique<LinkBus>(pair[0], LinkBus::Side::Task);
    LinkBus creator(pair[1], LinkBus::Side::Creator);
    data.RegisterOn(&creator, QStringLiteral(":1.999"));
    const RemoteObject factory(task.get(), QStringLiteral("/ZarnCoreData"), kFactoryInterface);
    EXPECT_FALSE(factory.Call(QStringLiteral("Create")).Wait().IsError());
    EXPECT_EQ(data.Objects(), 1);
    task.reset();
    EXPECT_TRUE(WaitFor([&] { return data.Objects() == 0; }, 5000)) << data.Objects();
}

// The machine collides while the agent is being created: the run ends with
// that, the task never begins (nothing is posted after the collision) and the
// agent goes.
TEST_F(BusTest, AMachineFailingWhileTheTaskIsSetUpEndsTheRun) {
    auto host = makeHost();
    QTimer::singleShot(0, [&] {
        bool flag = true;
        host->CommandPost(QStringLiteral("AM X0,Y0,Z-20"), true, flag);
    });
    ProcessRunInfo info;
    QElapsedTimer clock;
    clock.start();
    const ScanResult r = RunScanInProcess(host, smallScan(), *connection, &info);
    EXPECT_LT(clock.elapsed(), 10000);
    EXPECT_TRUE(r.hostTerminated);
    EXPECT_FALSE(r.initialized);
    EXPECT_FALSE(r.finished);
    ASSERT_TRUE(r.error.has_value());
    EXPECT_TRUE(r.error->description.contains(QStringLiteral("before the task began")))
        << r.error->description.toStdString();
    EXPECT_EQ(host->commands, QStringList{QStringLiteral("AM X0,Y0,Z-20")});
    EXPECT_EQ(host->collisions.size(), 1);
    EXPECT_TRUE(WaitFor([&] { return pidOf(info.agentService) == 0; }, 5000));
}
