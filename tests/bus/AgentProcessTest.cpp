// The agent in its own process: whole tasks through the bus, the host's and
// the agent's errors, access, and processes that come and go.
#include "TestHost.h"
#include "BusFixture.h"

#include "bus/AgentClient.h"
#include "bus/AgentFactoryExport.h"
#include "bus/HostContextExport.h"
#include "bus/MachineDataExport.h"
#include "bus/MachineDataService.h"
#include "bus/MeasureExport.h"
#include "bus/PeerLink.h"
#include "bus/Wire.h"
#include "host/HostMachineData.h"
#include "platform/EventWait.h"

#include <QDBusMessage>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTextStream>
#include <QTimer>
#include <csignal>

TEST_F(BusTest, WholeTaskGivesTheSameCommandsAndPointsAsInProcess) {
    auto inproc = makeHost();
    const ScanResult local = RunScan(inproc, smallScan());
    ASSERT_TRUE(local.finished);
    const QStringList commands = inproc->commands;
    const qsizetype points = inproc->points.size();
    inproc.reset();

    auto host = makeHost();
    ProcessRunInfo info;
    const ScanResult remote = RunScanInProcess(host, smallScan(), *connection, &info);
    EXPECT_TRUE(remote.finished) << (remote.error ? remote.error->description.toStdString() : "");
    EXPECT_TRUE(info.linked) << info.linkFailure.toStdString();
    EXPECT_EQ(remote.agentComplete, std::optional<bool>(false));
    EXPECT_FALSE(info.agentVanished);
    ASSERT_GT(host->points.size(), 10);
    EXPECT_EQ(host->commands, commands);
    EXPECT_EQ(host->points.size(), points);
    EXPECT_EQ(remote.plane, local.plane);
    // The agent's process has ended after Terminate.
    EXPECT_TRUE(WaitFor([&] { return pidOf(info.agentService) == 0; }, 2000));
}

// A command the host completes in the event after its post completes in the
// answer to the post, its machine-data values with it (the points, made of
// those values, are the in-process ones); a move completing later, after its
// travel time, completes with CommandComplete and a Values signal.
TEST_F(BusTest, CompletionInTheAnswerOrLaterGivesTheSamePointsAsInProcess) {
    struct Case {
        const char* name;
        double speed;
        bool allInAnswer;
    };
    const Case cases[] = {
        {"completed in the event after the post", 0, true},
        {"moves completed after their travel time", 1000, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        config.speed = c.speed;
        auto inproc = makeHost();
        ASSERT_TRUE(RunScan(inproc, smallScan()).finished);

        auto host = makeHost();
        const qint64 inAnswer0 = HostContextExport::CompletionsInAnswer();
        const qint64 signals0 = MachineDataExport::SignalsSent();
        const qint64 dataCalls0 = MachineDataExport::CallsServed();
        ProcessRunInfo info;
        const ScanResult remote = RunScanInProcess(host, smallScan(), *connection, &info);
        EXPECT_TRUE(remote.finished)
            << (remote.error ? remote.error->description.toStdString() : "");
        EXPECT_TRUE(info.linked) << info.linkFailure.toStdString();
        ASSERT_GT(host->points.size(), 10);
        EXPECT_EQ(host->commands, inproc->commands);
        ASSERT_EQ(host->points.size(), inproc->points.size());
        for (qsizetype i = 0; i < host->points.size(); ++i) {
            const ReportedPoint &a = host->points[i], &b = inproc->points[i];
            EXPECT_EQ(a.scan, b.scan) << "point " << i;
            EXPECT_TRUE(a.point == b.point && a.normal == b.normal) << "point " << i;
        }
        const qint64 inAnswer = HostContextExport::CompletionsInAnswer() - inAnswer0;
        const qint64 valueSignals = MachineDataExport::SignalsSent() - signals0;
        const qint64 dataCalls = MachineDataExport::CallsServed() - dataCalls0;
        if (c.allInAnswer) {
            EXPECT_EQ(inAnswer, host->commands.size());
            EXPECT_EQ(valueSignals, 0);
            // Each point is read from the machine data: read from the answers,
            // not by calls.
            EXPECT_LT(dataCalls, host->points.size());
        } else {
            EXPECT_LT(inAnswer, host->commands.size());
            EXPECT_GT(valueSignals, 0);
        }
    }
}

// The machine data failing from a point on: the agent does not go on with
// the values it was given with an earlier completion (in the answer to a
// post, or by the Values signal of a move that took its time), it reads by
// calls and fails as in process.
TEST_F(BusTest, MachineDataFailingMidScanFailsTheReadsAsInProcess) {
    struct Case {
        const char* name;
        double speed;
    };
    const Case cases[] = {{"values in the answers", 0}, {"values by signal", 1000}};
    auto failFromThirdPoint = [](const std::shared_ptr<TestHost>& host) {
        host->onPoint = [host = host.get()](const ReportedPoint&) {
            if (host->points.size() == 3)
                host->failingCalls() << QStringLiteral("MachineData.s");
        };
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        config.speed = c.speed;
        auto inproc = makeHost();
        failFromThirdPoint(inproc);
        const ScanResult local = RunScan(inproc, smallScan());
        ASSERT_FALSE(local.finished);
        ASSERT_TRUE(local.error.has_value());

        auto host = makeHost();
        failFromThirdPoint(host);
        ProcessRunInfo info;
        const ScanResult remote = RunScanInProcess(host, smallScan(), *connection, &info);
        EXPECT_TRUE(info.linked);
        EXPECT_FALSE(remote.finished);
        EXPECT_EQ(host->points.size(), inproc->points.size());
        EXPECT_EQ(host->commands, inproc->commands);
        EXPECT_EQ(remote.messages, local.messages);
        ASSERT_TRUE(remote.error.has_value());
        EXPECT_EQ(remote.error->number, local.error->number);
        EXPECT_EQ(remote.error->source, local.error->source);
    }
}

TEST_F(BusTest, CancelStopsTheScanAfterThePointItCameWith) {
    auto host = makeHost();
    ScanRequest request = smallScan();
    request.cancelAfterPoints = 3;
    const ScanResult r = RunScanInProcess(host, request, *connection);
    EXPECT_FALSE(r.finished);
    EXPECT_FALSE(host->scanEnded);
    EXPECT_EQ(host->points.size(), 3);
    EXPECT_TRUE(r.agentComplete.has_value());
}

TEST_F(BusTest, TerminateDuringAScanEndsTheAgentWithoutAgentComplete) {
    config.speed = 20; // moves take real time
    auto host = makeHost();
    ScanRequest request = smallScan();
    request.timeoutMs = 400;
    ProcessRunInfo info;
    const ScanResult r = RunScanInProcess(host, request, *connection, &info);
    EXPECT_TRUE(r.timedOut);
    EXPECT_FALSE(r.agentComplete.has_value());
    EXPECT_FALSE(info.agentVanished);
    EXPECT_TRUE(WaitFor([&] { return pidOf(info.agentService) == 0; }, 2000));
}

TEST_F(BusTest, HostErrorCrossesIntoTheAgentAndBackUnchanged) {
    auto host = makeHost();
    host->failingCalls() << QStringLiteral("CommandPost");
    const ScanResult r = RunScanInProcess(host, smallScan(), *connection);
    ASSERT_TRUE(r.error.has_value());
    // Raised by the host, passed on by the agent's scan, back to the host.
    EXPECT_EQ(r.error->number, kHostFailedCall);
    EXPECT_EQ(r.error->source, kHostSource + QStringLiteral(".CommandPost"));
    EXPECT_EQ(r.error->description, QStringLiteral("CommandPost failed (simulated fault)"));
}

TEST_F(BusTest, AgentErrorArrivesAsNumberSourceAndDescription) {
    for (const bool linked : {false, true}) {
        SCOPED_TRACE(linked ? "on the link" : "on the bus");
        AgentClient agent(*connection);
        if (linked) {
            ASSERT_TRUE(agent.LinkPeer()) << agent.LinkFailure().toStdString();
        }
        // Before Initialize the machine-data object cannot be made.
        const RemoteReply reply = agent.Measure().Call(QStringLiteral("Units")).Wait();
        ASSERT_TRUE(reply.IsError());
        EXPECT_EQ(reply.ErrorName(), kAgentErrorName);
        const AgentError e = reply.Error(QStringLiteral("Units"));
        EXPECT_EQ(e.number, 91);
        EXPECT_EQ(e.source, QStringLiteral("Units"));
        EXPECT_FALSE(e.description.isEmpty());
        agent.Measure().Call(QStringLiteral("Terminate")).Wait();
    }
}

TEST_F(BusTest, BusFailureOfAHostCallIsAnAgentErrorNamingTheCall) {
    const AgentError e = AgentErrorFromBus(
        QDBusError(QDBusError::NoReply, QStringLiteral("Did not receive a reply")),
        QStringLiteral("CommandPost"));
    EXPECT_EQ(e.number, kBusCallFailed);
    EXPECT_EQ(e.source, QStringLiteral("CommandPost"));
    EXPECT_TRUE(e.description.contains(QStringLiteral("CommandPost")));
    EXPECT_TRUE(e.description.contains(QStringLiteral("NoReply")));
}

// Strangers on the bus are refused every member but Name, before the link
// and after it; so is Link itself. The creator links once.
TEST_F(BusTest, OnlyTheCreatorGetsInAndLinksOnce) {
    AgentClient agent(*connection);
    QDBusConnection other = QDBusConnection::connectToBus(bus->Address(), QStringLiteral("other"));
    const RemoteObject stranger(other, agent.Service(), kMeasureObjectPath, kMeasureInterface);
    auto strangerIsRefused = [&](const char* when) {
        SCOPED_TRACE(when);
        const std::pair<const char*, QVariantList> calls[] = {
            {"SetComplete", {true}}, {"Terminate", {}}, {"Cancel", {}}, {"Context", {}}};
        for (const auto& [member, arguments] : calls)
            EXPECT_EQ(stranger.Call(QString::fromLatin1(member), arguments).Wait().ErrorName(),
                      kAccessDeniedName)
                << member;
        EXPECT_EQ(stranger.Await(QStringLiteral("Name")).Value().toString(),
                  QStringLiteral("AgentMorvane"));
        EXPECT_EQ(
            stranger.At(kPeerPath, kPeerInterface).Call(QStringLiteral("Link")).Wait().ErrorName(),
            kAccessDeniedName);
    };
    strangerIsRefused("before the link");
    // Introspection is open too.
    const QDBusMessage xml = other.call(QDBusMessage::createMethodCall(
        agent.Service(), kMeasureObjectPath, QStringLiteral("org.freedesktop.DBus.Introspectable"),
        QStringLiteral("Introspect")));
    EXPECT_TRUE(xml.arguments().value(0).toString().contains(kMeasureInterface));

    ASSERT_TRUE(agent.LinkPeer()) << agent.LinkFailure().toStdString();
    strangerIsRefused("after the link");
    // There is one link: the creator's second Link is refused.
    const RemoteReply again = RemoteObject(*connection, agent.Service(), kPeerPath, kPeerInterface)
                                  .Call(QStringLiteral("Link"))
                                  .Wait();
    EXPECT_EQ(again.ErrorName(), kAgentErrorName);
    QDBusConnection::disconnectFromBus(QStringLiteral("other"));
    // The creator still gets in, on the link: the refused Terminate changed nothing.
    EXPECT_FALSE(agent.Measure().Call(QStringLiteral("Complete")).Wait().IsError());
    // The creator closes its link and stays on the bus: the task ends as when
    // its creator goes.
    delete agent.Link();
    EXPECT_TRUE(WaitFor([&] { return agent.Vanished(); }, 5000));
}

// A stranger's call on the bus that comes while the task serves a call of
// the link (the scan, inside the wait for a command) is the stranger's, and
// refused: the scan runs to its end.
TEST_F(BusTest, AStrangersCallDuringALinkCallIsRefused) {
    config.speed = 200;
    auto host = makeHost();
    ProcessRunInfo info;
    QDBusConnection other = QDBusConnection::connectToBus(bus->Address(), QStringLiteral("other"));
    std::vector<RemoteCall> attempts;
    host->onPoint = [&](const ReportedPoint&) {
        if (host->points.size() != 3)
            return;
        const RemoteObject stranger(other, info.agentService, kMeasureObjectPath,
                                    kMeasureInterface);
        attempts.push_back(stranger.Call(QStringLiteral("SetCancel"), {true}));
        attempts.push_back(stranger.Call(QStringLiteral("Terminate")));
    };
    const ScanResult r = RunScanInProcess(host, smallScan(), *connection, &info);
    EXPECT_TRUE(info.linked);
    EXPECT_TRUE(r.finished) << (r.error ? r.error->description.toStdString() : "");
    ASSERT_EQ(attempts.size(), 2u);
    for (const RemoteCall& attempt : attempts)
        EXPECT_EQ(attempt.Wait().ErrorName(), kAccessDeniedName);
    QDBusConnection::disconnectFromBus(QStringLiteral("other"));
}

TEST_F(BusTest, TwoTasksRunSideBySideInProcessesOfTheirOwn) {
    AgentClient a(*connection);
    AgentClient b(*connection);
    EXPECT_NE(a.Service(), b.Service());
    EXPECT_NE(pidOf(a.Service()), pidOf(b.Service()));
    ASSERT_TRUE(a.LinkPeer());
    ASSERT_TRUE(b.LinkPeer());
    a.Measure().Await(QStringLiteral("SetActivePlane"), {QStringLiteral("XY")});
    b.Measure().Await(QStringLiteral("SetActivePlane"), {QStringLiteral("YZ")});
    const RemoteCall pa = a.Measure().Call(QStringLiteral("ActivePlane"));
    const RemoteCall pb = b.Measure().Call(QStringLiteral("ActivePlane"));
    EXPECT_EQ(pa.Wait().Value().toString(), QStringLiteral("XY"));
    EXPECT_EQ(pb.Wait().Value().toString(), QStringLiteral("YZ"));
    a.Measure().Call(QStringLiteral("Terminate")).Wait();
    b.Measure().Call(QStringLiteral("Terminate")).Wait();
    EXPECT_TRUE(WaitFor([&] { return a.Vanished() && b.Vanished(); }, 2000));
}

TEST_F(BusTest, FiftyTasksInARowLeaveNoProcessBehind) {
    for (int i = 0; i < 50; ++i) {
        AgentClient agent(*connection);
        ASSERT_TRUE(agent.LinkPeer()) << i;
        ASSERT_EQ(agent.Measure().Await(QStringLiteral("Name")).Value().toString(),
                  QStringLiteral("AgentMorvane"))
            << i;
        agent.Measure().Call(QStringLiteral("Terminate")).Wait();
        ASSERT_TRUE(WaitFor([&] { return agent.Vanished(); }, 2000)) << i;
    }
    // Only the factory is left, and it leaves once idle.
    EXPECT_TRUE(WaitFor([] { return agentProcesses() == 0; }, 8000)) << agentProcesses();
}

TEST_F(BusTest, AgentVanishingEndsTheHostsRunWithAnError) {
    config.speed = 20;
    auto host = makeHost();
    ScanRequest request = smallScan();
    bool killed = false;
    ProcessRunInfo info;
    host->onPoint = [&](const ReportedPoint&) {
        if (killed || info.agentService.isEmpty())
            return;
        killed = true;
        ::kill(pid_t(pidOf(info.agentService)), SIGKILL);
    };
    // The service is known once the agent exists; the first point comes later.
    QElapsedTimer clock;
    clock.start();
    const ScanResult r = RunScanInProcess(host, request, *connection, &info);
    EXPECT_TRUE(killed);
    EXPECT_TRUE(info.agentVanished);
    ASSERT_TRUE(r.error.has_value());
    EXPECT_FALSE(r.finished);
    EXPECT_LT(clock.elapsed(), 10000);
}

// A task told to stop (SIGTERM, as when its factory ends) ends as on
// Terminate: the command it waits for is aborted on the host first.
TEST_F(BusTest, ATaskToldToStopEndsAsOnTerminate) {
    auto host = makeHost();
    ProcessRunInfo info;
    bool told = false;
    // The first command after the first point never completes: the agent
    // waits for it when the signal comes (the answer to its post, that the
    // command has not finished, reaches it well within the half second).
    host->neverCompletes = [&](const QString&) {
        if (told || host->points.isEmpty())
            return false;
        told = true;
        QTimer::singleShot(500, [&] { ::kill(pid_t(pidOf(info.agentService)), SIGTERM); });
        return true;
    };
    const ScanResult r = RunScanInProcess(host, smallScan(), *connection, &info);
    EXPECT_TRUE(told);
    EXPECT_TRUE(info.agentVanished);
    EXPECT_FALSE(r.finished);
    EXPECT_EQ(host->aborts.size(), 1);
}

// On the bus alone, or linked with a connection of its own: the host's
// connections close as in a crash, the bus's last.
TEST_F(BusTest, HostVanishingEndsTheAgentAndLeavesTheDataFileWhole) {
    for (const bool linked : {false, true}) {
        SCOPED_TRACE(linked ? "linked" : "on the bus");
        config.speed = 20;
        QTemporaryDir folder;
        const QString dataFile = folder.filePath(QStringLiteral("centres.ncc"));
        auto host = makeHost();
        const QString name = QStringLiteral("vanishing-host-%1").arg(linked);
        QString service;
        int pointsBefore = 0;
        uint pid = 0;
        QElapsedTimer clock;
        {
            QDBusConnection own = QDBusConnection::connectToBus(bus->Address(), name);
            auto context =
                std::make_unique<HostContextExport>(own, QStringLiteral("/Context"), host);
            auto data = std::make_unique<MachineDataService>(own, kMachineDataProgID);
            auto agent = std::make_unique<AgentClient>(own);
            service = agent->Service();
            context->setPeer(service);
            data->setPeer(service);
            if (linked) {
                ASSERT_TRUE(agent->LinkPeer());
                context->RegisterOn(agent->Link());
                data->RegisterOn(agent->Link(), service);
            }
            bool shown = false, gone = false;
            agent->onDialogShown = [&] { shown = true; };
            host->onCommandComplete = [&](qint32 id) {
                data->SendValues();
                agent->Measure().Send(QStringLiteral("CommandComplete"), {id});
            };
            host->onPoint = [&](const ReportedPoint&) {
                if (host->points.size() == 4 && !gone) {
                    gone = true;
                    WakeEventWait();
                }
            };
            const RemoteObject& m = agent->Measure();
            m.Await(QStringLiteral("Initialize"),
                    {QVariant::fromValue(QDBusObjectPath(QStringLiteral("/Context"))), QString()});
            ASSERT_TRUE(WaitFor([&] { return shown; }, 5000));
            const ScanPattern p = smallScan().pattern;
            m.Await(QStringLiteral("SetStartVector"), {p.start.x, p.start.y, p.start.z});
            m.Await(QStringLiteral("SetDirectionVector"),
                    {p.direction.x, p.direction.y, p.direction.z});
            m.Await(QStringLiteral("SetEndVector"), {p.end.x, p.end.y, p.end.z});
            m.Await(QStringLiteral("SetPointDistance"), {p.distance});
            m.Await(QStringLiteral("SetNumScans"), {p.scans});
            m.Await(QStringLiteral("SetActivePlane"), {QStringLiteral("XY")});
            m.Await(QStringLiteral("SetProbeCompensation"), {QStringLiteral("CO")});
            const RemoteCall scan = m.Call(QStringLiteral("NewMeasureRectangle"),
                                           {QVariant::fromValue(ToWire(dataFile))});
            ASSERT_TRUE(WaitFor([&] { return gone; }, 20000));
            pointsBefore = int(host->points.size());
            host->onPoint = nullptr;
            host->onCommandComplete = nullptr;
            pid = pidOf(service);
            // The host's connections close as a crash would close them.
            clock.start();
            agent.reset();
            data.reset();
            context.reset();
        }
        ASSERT_NE(pid, 0u);
        QDBusConnection::disconnectFromBus(name);
        EXPECT_TRUE(WaitFor([&] { return processGone(pid); }, 1000)) << "still running after 1 s";
        EXPECT_LE(clock.elapsed(), 1000);
        // Every point reported before is in the file, each line whole.
        QFile file(dataFile);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly | QIODevice::Text));
        const QString text = QString::fromUtf8(file.readAll());
        EXPECT_TRUE(text.isEmpty() || text.endsWith(u'\n'));
        const QStringList lines = text.split(u'\n', Qt::SkipEmptyParts);
        EXPECT_GE(lines.size(), pointsBefore);
    }
}

// The factory runs at most so many tasks for one caller and in all (here 2
// and 3, set by the environment); beyond, Create is refused by name, and a
// task that ended makes room again.
TEST_F(BusTest, TheFactoryCapsTheTasksPerCallerAndInAll) {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("MORVANE_AGENT_WINDOWS"), QStringLiteral("none"));
    environment.insert(QString::fromLatin1(kMaxTasksPerCallerVariable), QStringLiteral("2"));
    environment.insert(QString::fromLatin1(kMaxTasksVariable), QStringLiteral("3"));
    auto capped = std::make_unique<PrivateBus>(
        QStringLiteral(MORVANE_BIN_DIR "/../share/dbus-1/services"), environment);
    {
        QDBusConnection a = QDBusConnection::connectToBus(capped->Address(), QStringLiteral("a"));
        QDBusConnection b = QDBusConnection::connectToBus(capped->Address(), QStringLiteral("b"));
        auto create = [](const QDBusConnection& caller) {
            return RemoteObject(caller, kAgentProgID, kAgentFactoryPath,
                                QStringLiteral("AgentMorvane.Factory"))
                .Call(QStringLiteral("Create"))
                .Wait();
        };
        const RemoteReply a1 = create(a), a2 = create(a), a3 = create(a);
        EXPECT_FALSE(a1.IsError());
        EXPECT_FALSE(a2.IsError());
        EXPECT_EQ(a3.ErrorName(), kLimitsExceededName);
        EXPECT_TRUE(a3.ErrorMessage().contains(QLatin1String(kMaxTasksPerCallerVariable)));
        const RemoteReply b1 = create(b), b2 = create(b);
        EXPECT_FALSE(b1.IsError());
        EXPECT_EQ(b2.ErrorName(), kLimitsExceededName);
        EXPECT_TRUE(b2.ErrorMessage().contains(QLatin1String(kMaxTasksVariable)));
        // The creator's own AgentClient tells the refusal as a failed creation.
        try {
            AgentClient refused(a);
            ADD_FAILURE() << "a fourth task was created";
        } catch (const AgentError& e) {
            EXPECT_EQ(e.number, 429);
            EXPECT_TRUE(e.description.contains(QStringLiteral("most")));
        }
        // One of a's tasks ends: a may create again.
        const QString first = a1.Value(0).toString();
        RemoteObject(a, first, kMeasureObjectPath, kMeasureInterface)
            .Call(QStringLiteral("Terminate"))
            .Wait();
        EXPECT_TRUE(WaitFor([&] { return !create(a).IsError(); }, 5000));
    }
    QDBusConnection::disconnectFromBus(QStringLiteral("a"));
    QDBusConnection::disconnectFromBus(QStringLiteral("b"));
    capped.reset();
}

// The bus itself ends (its daemon is gone): the task and the factory it
// activated leave at once rather than linger without a bus.
TEST_F(BusTest, TheTaskAndItsFactoryLeaveWhenTheirBusEnds) {
    QTemporaryDir tmp;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("MORVANE_AGENT_WINDOWS"), QStringLiteral("none"));
    environment.insert(QStringLiteral("TMPDIR"), tmp.path());
    auto ownBus = std::make_unique<PrivateBus>(
        QStringLiteral(MORVANE_BIN_DIR "/../share/dbus-1/services"), environment);
    QDBusConnection own = QDBusConnection::connectToBus(ownBus->Address(), QStringLiteral("ending"));
    ASSERT_TRUE(own.isConnected());
    // The creator stays, linked: only the bus goes.
    auto agent = std::make_unique<AgentClient>(own);
    ASSERT_TRUE(agent->LinkPeer());
    const uint task = own.interface()->servicePid(agent->Service()).value();
    const uint factory = own.interface()->servicePid(kAgentProgID).value();
    ASSERT_NE(task, 0u);
    ASSERT_NE(factory, 0u);
    ::kill(pid_t(ownBus->Pid()), SIGKILL);
    EXPECT_TRUE(WaitFor([&] { return processGone(task); }, 2000)) << "the task outlived its bus";
    EXPECT_TRUE(WaitFor([&] { return processGone(factory); }, 2000))
        << "the factory outlived its bus";
    // They removed what they made (Qt's runtime folder of the user is not theirs).
    QStringList left = QDir(tmp.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
    left.removeIf([](const QString& name) { return name.startsWith(u"runtime-"); });
    EXPECT_TRUE(left.isEmpty()) << left.join(u' ').toStdString();
    agent.reset();
    QDBusConnection::disconnectFromBus(QStringLiteral("ending"));
    ownBus.reset();
}
