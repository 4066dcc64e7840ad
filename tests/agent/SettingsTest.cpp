/*
 * Checks how the agent's ZARN call creates and caches the machine-data object through the
 * fixture's host, and how its failures reach the host as event 9. It also checks how Units,
 * LinearFormat and SoftProbeActive take their values from that object. Each test calls Initialize
 * with the host first.
 */
#include "AgentFixture.h"

#include "platform/AgentError.h"

using Settings = AgentFixture;

TEST_F(Settings, MachineDataIsCreatedOnceAndInitialisedWithTheContextValues) {
    ASSERT_TRUE(agent->Initialize(host, QString()));
    auto first = agent->ZARN();
    ASSERT_TRUE(first);
    EXPECT_EQ(host->machineData->creations, 1);
    EXPECT_TRUE(host->calls.contains(QStringLiteral("MachineData.Initialize 4711 815")));
    // This is a copy of the host's call log. A second ZARN that returns the same pointer and
    // leaves the log unchanged shows that the object is handed out again without any call to the
    // host.
    const QStringList before = host->calls;
    EXPECT_EQ(agent->ZARN(), first);
    EXPECT_EQ(host->calls, before);
    EXPECT_EQ(host->machineData->creations, 1);
}

TEST_F(Settings, AFailedInitializeIsReportedAndRetried) {
    // When the machine data answers false to Initialize, ZARN yields null and the host gets
    // exactly one event 9, with the arguments 5000 and "ZARN".
    host->machineData->initializeAnswer = false;
    ASSERT_TRUE(agent->Initialize(host, QString()));
    EXPECT_EQ(agent->ZARN(), nullptr);
    ASSERT_EQ(host->events.size(), 1);
    EXPECT_EQ(host->events[0].first, 9);
    EXPECT_EQ(host->events[0].second[0].toInt(), 5000);
    EXPECT_EQ(host->events[0].second[1].toString(), QStringLiteral("ZARN"));

    // A failed object is not kept. Once Initialize answers true, the next ZARN tries again, so
    // Initialize has now been called twice.
    host->machineData->initializeAnswer = true;
    EXPECT_NE(agent->ZARN(), nullptr);
    EXPECT_EQ(host->machineData->initializeCalls, 2);
}

TEST_F(Settings, CreationAndContextFailuresBecomeErrorEvent9) {
    ASSERT_TRUE(agent->Initialize(host, QString()));
    // The host refusing "CommonDataHandle" is the first failure. The cleared list makes the second
    // null come from the unregistered class alone, and each failure gives one event of the same
    // shape.
    host->failing << QStringLiteral("CommonDataHandle");
    EXPECT_EQ(agent->ZARN(), nullptr);
    host->failing.clear();

    ClassRegistry::Unregister(kMachineDataProgID);
    EXPECT_EQ(agent->ZARN(), nullptr);
    ASSERT_EQ(host->events.size(), 2);
    for (const auto& event : host->events) {
        EXPECT_EQ(event.first, 9);
        EXPECT_EQ(event.second[0].toInt(), 5000);
        EXPECT_EQ(event.second[1].toString(), QStringLiteral("ZARN"));
    }
    // The settings built on it pass the failure on.
    EXPECT_THROW(agent->Units(), AgentError);
    EXPECT_THROW(agent->LinearFormat(), AgentError);
}

TEST_F(Settings, LinearFormatFollowsTheDecimalsOfTheMachine) {
    ASSERT_TRUE(agent->Initialize(host, QString()));
    // Each pair is (decimals, expected format). 4 gives four zeros after the point, 0 gives "0."
    // with nothing after it, and -2 gives the same as 0.
    const QList<QPair<qint32, const char*>> cases = {{4, "0.0000"}, {0, "0."}, {1, "0.0"}, {-2, "0."}};
    for (const auto& [decimals, format] : cases) {
        host->machineData->decimals = decimals;
        EXPECT_EQ(agent->LinearFormat(), QString::fromLatin1(format)) << decimals;
    }
}

TEST_F(Settings, UnitsAndSoftProbe) {
    ASSERT_TRUE(agent->Initialize(host, QString()));
    // Units is false until the machine data reports inches.
    EXPECT_FALSE(agent->Units());
    host->machineData->inches = true;
    EXPECT_TRUE(agent->Units());

    // The result is true only when s8 equals 1.0; 0.0 and 2.0 both give false. Each call sends one
    // "PB", so the log ends with three of them.
    for (double s8 : {1.0, 0.0, 2.0}) {
        MachineValues values;
        values.s8 = s8;
        host->answers[QStringLiteral("PB")] = values;
        EXPECT_EQ(agent->SoftProbeActive(), QVariant(s8 == 1.0)) << s8;
    }
    EXPECT_EQ(host->commands, QStringList(3, QStringLiteral("PB")));
}
