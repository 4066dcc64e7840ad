// The simulated host as the agent meets it: completion as a queued event or
// after the travel time, the fault modes, the machine-data object, the log.
#include "TestHost.h"
#include "host/Host.h"
#include "agent/Measure.h"
#include "agent/WindowlessWindows.h"
#include "platform/AgentError.h"
#include "platform/EventWait.h"
#include "sim/PlanePart.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// Builds a host over the plane z = 0 with its normal facing +z, in millimetres unless a config is
// passed in.
std::shared_ptr<TestHost> planeHost(SimConfig config = SimConfig::forUnits(false)) {
    return std::make_shared<TestHost>(std::make_shared<PlanePart>(Vec3{0, 0, 0}, Vec3{0, 0, 1}),
                                     config);
}

// Creates a machine-data object by prog ID through ClassRegistry. It is made after the host, and
// the tests below read that host's values through it.
std::shared_ptr<IMachineData> machineData() {
    return std::dynamic_pointer_cast<IMachineData>(ClassRegistry::Create(kMachineDataProgID));
}

// Posts a command and turns the QVariant answer into the command id that completion and abort
// calls use.
qint32 post(TestHost& host, const char* command) {
    bool flag = true;
    return host.CommandPost(QString::fromLatin1(command), true, flag).toInt();
}

// Waits, dispatching events, until `done` holds.
void waitFor(const std::function<bool()>& done) {
    // The loop has no time limit, so a command that never completes keeps the test waiting here
    // indefinitely.
    while (!done())
        DispatchPendingEvents();
}

TEST(Host, CompletionArrivesLaterAsAQueuedEventWithTheValues) {
    auto host = planeHost();
    QList<qint32> completed;
    host->onCommandComplete = [&](qint32 id) { completed << id; };
    auto data = machineData();
    const qint32 id = post(*host, "PR");
    // The completion callback has not run while post returns, because it arrives as a queued
    // event.
    EXPECT_TRUE(completed.isEmpty());
    // Until completion the machine-data object still shows 0 for the probe diameter.
    EXPECT_EQ(data->s7().toDouble(), 0); // not finished yet
    waitFor([&] { return !completed.isEmpty(); });
    EXPECT_EQ(completed, QList<qint32>{id});
    EXPECT_EQ(data->s7().toDouble(), 2);
    EXPECT_EQ(host->commands, QStringList{QStringLiteral("PR")});
}

TEST(Host, FaultModesCompleteInsidePostNeverCompleteAndFailingCalls) {
    auto host = planeHost();
    QList<qint32> completed;
    host->onCommandComplete = [&](qint32 id) { completed << id; };

    // With completeInsidePost set, the callback runs before post returns, so `completed` already
    // holds the id.
    host->completeInsidePost = true;
    const qint32 first = post(*host, "CL");
    EXPECT_EQ(completed, QList<qint32>{first});
    host->completeInsidePost = false;

    // TC is held forever, yet the IM posted after it still completes, so a held command does not
    // block later ones.
    host->neverCompletes = [](const QString& command) { return command.startsWith(u"TC"); };
    qint32 held = post(*host, "TC XI0,YI0,ZI-5.0");
    const qint32 after = post(*host, "IM");
    waitFor([&] { return completed.contains(after); });
    // One more round of events lets any late completion of the held TC arrive before the test
    // checks that it never came.
    QCoreApplication::processEvents();
    EXPECT_FALSE(completed.contains(held));
    EXPECT_EQ(host->pendingCommands(), 1);
    // Aborting removes the held command from the pending count and records its id in `aborts`.
    host->CommandAbort(held);
    EXPECT_EQ(host->pendingCommands(), 0);
    EXPECT_EQ(host->aborts, QList<qint32>{held});

    // Failures are matched per method: "MachineData.s" makes s(2, 0) throw, while s7() still
    // answers.
    host->failingCalls() << QStringLiteral("CommandPost") << QStringLiteral("MachineData.s");
    try {
        post(*host, "PR");
        ADD_FAILURE() << "CommandPost did not fail";
    } catch (const AgentError& e) {
        EXPECT_EQ(e.number, kHostFailedCall);
        // The error's source carries the host's name in front of the method.
        EXPECT_EQ(e.source, QStringLiteral("MorvaneHost.CommandPost"));
    }
    EXPECT_THROW(machineData()->s(2, 0), AgentError);
    EXPECT_NO_THROW(machineData()->s7());
}

TEST(Host, MachineDataObjectKnowsItsHostAndUnits) {
    SimConfig config = SimConfig::forUnits(true);
    auto host = planeHost(config);
    auto data = machineData();
    // Initialize succeeds only with this host's own process and handle; an unknown process such as
    // 4711 is refused.
    EXPECT_TRUE(data->Initialize(host->CommonDataProcess(), host->CommonDataHandle()).toBool());
    EXPECT_FALSE(data->Initialize(4711, host->CommonDataHandle()).toBool());
    // The object reports inches because the host was built with forUnits(true).
    EXPECT_TRUE(data->Inches().toBool());
    EXPECT_EQ(data->S6A(1).toInt(), 5);
    EXPECT_EQ(host->MachineKey(), QStringLiteral("Machines\\Sim"));
    EXPECT_EQ(host->UserKey(), QStringLiteral("Users\\Sim"));
    EXPECT_EQ(host->Language().toInt(), 1033);
}

TEST(Host, UnknownCommandCompletesWithAnErrorEventOfItsOwn) {
    auto host = planeHost();
    bool done = false;
    host->onCommandComplete = [&](qint32) { done = true; };
    // Posting an unknown command still leads to a completion, and the fault comes back separately
    // in `hostErrors` with the command text in quotes.
    post(*host, "ZZ 1,2");
    waitFor([&] { return done; });
    ASSERT_EQ(host->hostErrors.size(), 1);
    EXPECT_EQ(host->hostErrors[0].number, kHostUnknownCommand);
    EXPECT_TRUE(host->hostErrors[0].description.contains(QStringLiteral("\"ZZ 1,2\"")));
}

TEST(Host, WithASpeedAMoveTakesItsTravelTime) {
    SimConfig config = SimConfig::forUnits(false);
    config.speed = 1000; // mm/s: the 100 mm move below takes 100 ms
    auto host = planeHost(config);
    bool done = false;
    host->onCommandComplete = [&](qint32) { done = true; };
    QElapsedTimer clock;
    clock.start();
    post(*host, "WM X100.0,Y0,Z50.0");
    // A single round of events right after posting must not complete the move: completion waits
    // for the travel time and is not merely queued.
    QCoreApplication::processEvents();
    EXPECT_FALSE(done);
    waitFor([&] { return done; });
    // The wall-clock check uses a lower bound of 99 ms, while machineSeconds is the computed
    // travel time, 100 mm at 1000 mm/s.
    EXPECT_GE(clock.elapsed(), 99);
    EXPECT_NEAR(host->books().machineSeconds(), 0.1, 1e-12);
}


// Connects the operator windows, the host and a Measure agent. TearDown undoes this in reverse
// order: terminate the agent, detach it from the host, then clear the windows.
struct AgentChannel : ::testing::Test {
    HostDrivenWindows windows;
    std::shared_ptr<TestHost> host = planeHost();
    Measure measure;
    void SetUp() override {
        SetOperatorWindows(&windows);
        host->setAgent(&measure);
        ASSERT_TRUE(measure.Initialize(host, QString()));
    }
    void TearDown() override {
        measure.Terminate();
        host->setAgent(nullptr);
        SetOperatorWindows(nullptr);
    }
};

TEST_F(AgentChannel, TheAgentsCommandsAreAnsweredThroughItsChannel) {
    measure.InternalSendCommand(QStringLiteral("PR"));
    // InternalSendCommand returns only once the answer is in, so the value can be read straight
    // away.
    EXPECT_EQ(measure.ZARN()->s7().toDouble(), 2);
    EXPECT_TRUE(measure.SoftProbeActive().toBool());
    EXPECT_FALSE(measure.Units());
    measure.InternalSendCommand(QStringLiteral("VT 1.0,2.0,1.0,0,0,1.0,NO"));
    // On the plane z = 0, a 2 mm ball with the NO flag answers its centre at z = 1.
    EXPECT_EQ(measure.ZARN()->s(4, 0).toDouble(), 1);
    // The PB between PR and VT was not sent by the test, so the agent issued it itself.
    EXPECT_EQ(host->commands, (QStringList{"PR", "PB", "VT 1.0,2.0,1.0,0,0,1.0,NO"}));
    EXPECT_EQ(host->books().touches(), 1);
}

TEST_F(AgentChannel, CompletionInsidePostEndsTheWaitBeforeItBegins) {
    host->completeInsidePost = true;
    measure.InternalSendCommand(QStringLiteral("CL"));
    // Because the command completed inside post, the agent never enters its wait.
    EXPECT_FALSE(measure.Waiting());
    EXPECT_EQ(measure.ZARN()->s7().toDouble(), 5);
}

TEST_F(AgentChannel, TerminateAbortsACommandThatNeverCompletes) {
    host->neverCompletes = [](const QString& command) { return command == u"MN"; };
    // The queued Terminate runs while InternalSendCommand is waiting on MN, which never completes.
    // It must abort MN so the send can return.
    QMetaObject::invokeMethod(
        qApp, [this] { measure.Terminate(); }, Qt::QueuedConnection);
    measure.InternalSendCommand(QStringLiteral("MN"));
    EXPECT_TRUE(measure.Terminated());
    EXPECT_EQ(host->aborts.size(), 1);
    EXPECT_EQ(host->pendingCommands(), 0);
}

TEST(HostLog, EveryCommandEventAndReportIsLoggedAndReadsBackExactly) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("log.jsonl"));
    QList<HostValues> seen; // the values after each command, as the machine-data object showed them
    {
        auto host = planeHost();
        host->setLog(std::make_shared<CommandLogWriter>(path));
        bool done = false;
        host->onCommandComplete = [&](qint32) { done = true; };
        // The four commands give one command entry each, and the unknown "XX" also produces an
        // error event.
        for (const char* command : {"PR", "VT .1,.2,1.0,0,.6,.8,NO", "CP", "XX"}) {
            done = false;
            post(*host, command);
            waitFor([&] { return done; });
            seen << host->visibleValues();
        }
        // The values 1/3 and -2.5e-7 test that doubles in event data survive the write and read
        // exactly.
        QVariantList point{2, 0.1, 1.0 / 3, -2.5e-7, 0.0, 0.0, 1.0, true};
        host->MonitorEventPost(kScanEvent, point);
        // An embedded quote and an invalid QVariant test how strings and empty values are written.
        QVariantList error{5000, QStringLiteral("ZARN"), QStringLiteral("say \"hi\""), QVariant()};
        host->MonitorEventPost(kErrorEvent, error);
        host->neverCompletes = [](const QString&) { return true; };
        qint32 id = post(*host, "MN");
        host->CommandAbort(id);
        bool cancelled = false;
        host->AgentComplete(cancelled);
        QString key = QStringLiteral("Machines\\Sim\\Monitors\\1");
        host->MonitorMessagePost(key, 2, QString());
    }
    const QList<LogEntry> log = ReadCommandLog(path);
    using K = LogEntry::Kind;
    QList<K> kinds;
    for (const LogEntry& e : log)
        kinds << e.kind;
    // Entry 0 is the machine entry written when the log is set, followed by the four commands and
    // then three events: the XX error, the scan point and the error posted above.
    EXPECT_EQ(kinds, (QList<K>{K::Machine, K::Command, K::Command, K::Command, K::Command, K::Event,
                               K::Event, K::Event, K::Abort, K::AgentComplete, K::Message}));
    EXPECT_EQ(log[0].object.value(u"machine").toObject().value(u"units").toString(),
              QStringLiteral("mm"));
    EXPECT_EQ(log[1].text, QStringLiteral("PR"));
    EXPECT_EQ(log[1].values.s7, 2);
    // Every value written reads back as the same double.
    for (int i : {0, 1, 2, 3}) {
        // The offset of one skips the machine entry at log[0].
        const LogEntry& e = log[i + 1];
        for (int k : {2, 3, 4, 14, 15, 16})
            EXPECT_EQ(e.values.s[k], seen[i].s[k]) << e.text.toStdString() << " s" << k;
        EXPECT_EQ(e.values.s7, seen[i].s7);
        EXPECT_EQ(e.values.s0D, seen[i].s0D);
    }
    // The approach (0, .6, .8) has z as its largest component, and after the plane touch CP
    // reports it as NPR in the third place.
    EXPECT_EQ(log[3].values.s0D, QStringLiteral("0,0,NPR"));
    EXPECT_EQ(log[5].code, kErrorEvent);
    EXPECT_EQ(log[5].data.value(0).toInt(), kHostUnknownCommand);
    EXPECT_EQ(log[5].data.value(1).toString(), QStringLiteral("MorvaneHost"));
    EXPECT_EQ(log[6].data.value(2).toDouble(), 1.0 / 3);
    EXPECT_EQ(log[6].data.value(3).toDouble(), -2.5e-7);
    EXPECT_TRUE(log[6].data.value(7).toBool());
    EXPECT_EQ(log[7].data.value(2).toString(), QStringLiteral("say \"hi\""));
    EXPECT_FALSE(log[7].data.value(3).isValid());
    EXPECT_EQ(log[8].text, QStringLiteral("MN"));
    // The entry's flag records the `cancelled` value, which was false, passed to AgentComplete.
    EXPECT_FALSE(log[9].flag);
    EXPECT_EQ(log[10].text, QStringLiteral("Machines\\Sim\\Monitors\\1"));
}

} // namespace
