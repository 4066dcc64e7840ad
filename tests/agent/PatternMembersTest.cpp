// The pattern members of the agent as the dialog and the host use them.
#include "ScanFixture.h"

class PatternMembers : public ScanFixture {};

// A setter answers an empty QVariant. A getter returns a fresh list of three doubles, so editing
// that list leaves the stored point unchanged, and setting points sends no commands.
TEST_F(PatternMembers, PointsGoInAndComeBackAsCopies) {
    EXPECT_FALSE(m.SetEndVector(1, 2, 3).isValid());
    const QVariant v = m.GetEndVector();
    QVariantList list = v.toList();
    ASSERT_EQ(list.size(), 3);
    EXPECT_EQ(list[2].typeId(), QMetaType::Double);
    EXPECT_EQ(list[2].toDouble(), 3);
    list[2] = 99.0;
    EXPECT_EQ(m.GetEndVector().toList()[2].toDouble(), 3);
    m.SetStartVector(-1, -2, -3);
    m.SetDirectionVector(4, 5, 6);
    EXPECT_EQ(m.GetStartVector().toList()[0].toDouble(), -1);
    EXPECT_EQ(m.GetDirectionVector().toList()[1].toDouble(), 5);
    EXPECT_TRUE(host->commands.isEmpty());
}

// Distances below the minimum, negatives included, are raised to it. The minimum is 0.5 in
// millimetres and 0.5 / 25.4 (about 0.0197) on an inch machine, so 0.01 is raised while 0.02 is
// kept.
TEST_F(PatternMembers, PointDistanceMinimumFollowsTheMachinesUnit) {
    m.SetPointDistance(0.4);
    EXPECT_EQ(m.Pattern().dblPointDistance, 0.5);
    m.SetPointDistance(-3);
    EXPECT_EQ(m.Pattern().dblPointDistance, 0.5);
    m.SetPointDistance(0.75);
    EXPECT_EQ(m.Pattern().dblPointDistance, 0.75);
    host->machineData->inches = true;
    m.SetPointDistance(0.01);
    EXPECT_EQ(m.Pattern().dblPointDistance, 0.5 / 25.4);
    m.SetPointDistance(0.02);
    EXPECT_EQ(m.Pattern().dblPointDistance, 0.02);
}

// The count and the compensation text are kept without checks, and ProbeComp is a separate flag.
// ClearDirection gives "X" for "YZ", but an empty text both for the unset plane and for lower-case
// "xy".
TEST_F(PatternMembers, ValuesAreStoredAsPassed) {
    m.SetNumScans(-2);
    EXPECT_EQ(m.Pattern().dblNumScans, -2);
    m.SetProbeCompensation(QStringLiteral("co"));
    EXPECT_EQ(m.Pattern().sProbeCompensation, QStringLiteral("co"));
    m.setProbeComp(true);
    EXPECT_TRUE(m.ProbeComp());
    EXPECT_EQ(m.Pattern().sProbeCompensation, QStringLiteral("co")); // independent fields

    EXPECT_EQ(m.ClearDirection(), QString());
    m.setActivePlane(QStringLiteral("YZ"));
    EXPECT_EQ(m.ActivePlane(), QStringLiteral("YZ"));
    EXPECT_EQ(m.ClearDirection(), QStringLiteral("X"));
    m.setActivePlane(QStringLiteral("xy"));
    EXPECT_EQ(m.ClearDirection(), QString());
}

TEST_F(PatternMembers, ValidateVectorsWarnsButStopsNothing) {
    // All-zero points give one warning box with option 0. Distinct points give none, and no
    // command is sent either way.
    m.ValidateVectors(); // all points still (0, 0, 0)
    ASSERT_EQ(messages.size(), 1);
    EXPECT_EQ(messageOptions[0], 0);
    m.SetStartVector(1, 0, 0);
    m.SetDirectionVector(2, 0, 0);
    m.SetEndVector(2, 0, 0);
    m.ValidateVectors();
    EXPECT_EQ(messages.size(), 1);
    EXPECT_TRUE(host->commands.isEmpty());
}

TEST_F(PatternMembers, DblToStringIsTheCommandFormat) {
    // Even under a comma locale the format uses ".", drops the leading zero, writes whole numbers
    // with ".0" and writes zero as "0".
    AgentLocale::Pin(QLocale(QLocale::German, QLocale::Germany));
    EXPECT_EQ(m.DblToString(-0.25), QStringLiteral("-.25"));
    EXPECT_EQ(m.DblToString(1500), QStringLiteral("1500.0"));
    EXPECT_EQ(m.DblToString(0), QStringLiteral("0"));
}
