// The rectangle scan against a machine over a plane, with the agent stood in
// by a fake: what the scan decides from the machine's answers.
#include "scan/RectangleScan.h"
#include "scan/ScanCommands.h"
#include "FakeScanHost.h"
#include "common/FakeRegistry.h"
#include "support/modMessageBox.h"

#include <QSet>
#include <gtest/gtest.h>

namespace {
// A fake machine whose surface passes through (0,0,-1), the FlatPattern, and a message-box handler
// that records each box text and answers OK. TearDown restores the previous handler so later tests
// are unaffected.
struct FlatScan : ::testing::Test {
    void SetUp() override {
        host.machine.surfacePoint = {0, 0, -1};
        previousBox = SetMessageBoxHandler([this](const QString& text, qint16, const QString&) {
            messages << text;
            return qint16(MessageBoxButtons::OK);
        });
    }
    void TearDown() override { SetMessageBoxHandler(previousBox); }

    // An empty QVariant means no data file is written.
    bool run() { return NewMeasureRectangle(host, pattern, scan, QVariant()); }
    QStringList commandsStartingWith(const char* prefix) const {
        QStringList found;
        for (const QString& c : host.commands)
            if (c.startsWith(QLatin1String(prefix)))
                found << c;
        return found;
    }

    FakeScanHost host;
    PatternFields pattern = FlatPattern();
    ScanState scan;
    QStringList messages;
    MessageBoxHandler previousBox;
};
} // namespace

TEST_F(FlatScan, TraceLinesAtTheStartingTouchesTheScanEndsAndTheFinish) {
    host.bDebug = true;
    EXPECT_FALSE(run());
    // There are two scan lines, at Y 0 and 4. Each begins with the neighbour measurement and three
    // P touches, and is followed by a direction line; the second line runs the other way, and
    // "closing" ends the trace.
    EXPECT_EQ(host.trace.lines,
              (QStringList{"neighbour", "last 0 0 1", "echo P0: VT -4.0,0,0,0,0,1.0,NO",
                           "echo P1: VT 0,0,0,0,0,1.0,NO", "echo P3: VT 4.0,0,0,0,0,1.0,NO",
                           "direction -1", "neighbour", "last 0 0 1",
                           "echo P0: VT 16.0,4.0,0,0,0,1.0,NO", "echo P1: VT 12.0,4.0,0,0,0,1.0,NO",
                           "echo P3: VT 8.0,4.0,0,0,0,1.0,NO", "direction 1", "closing"}));

    // Without bDebug there are no trace lines but exactly the same commands, so tracing sends
    // nothing extra to the machine.
    FakeScanHost quiet;
    quiet.machine = host.machine;
    PatternFields p = FlatPattern();
    ScanState s;
    NewMeasureRectangle(quiet, p, s, QVariant());
    EXPECT_TRUE(quiet.trace.lines.isEmpty());
    EXPECT_EQ(quiet.commands, host.commands);
}

TEST_F(FlatScan, AKnownNormalAndNoWorkingPlaneGoStraightToTheFirstScan) {
    // With a known last normal and no active plane, the preamble goes straight to CB and the VT
    // touches: no AM clearance move and no BM plane measurement.
    scan.vLastVector = {0, 0, 1};
    pattern.sActivePlane.clear();
    run();
    ASSERT_GT(host.commands.size(), 9);
    EXPECT_EQ(host.commands.mid(0, 9),
              (QStringList{"PR", "CL", "B0", Cmd::PM(), Cmd::OW(), "IM",
                           "CB INTERNAL", "VT 0,1.0,0,0,0,1.0,NV", "VT 1.0,0,0,0,0,1.0,NV"}));
    EXPECT_TRUE(commandsStartingWith("AM").isEmpty());
    EXPECT_TRUE(commandsStartingWith("BM").isEmpty());

    // A second run starts from the normal the first one ended with.
    host.commands.clear();
    // The first run left its final normal in scan.vLastVector, so again no plane is measured;
    // there is one CV per scan line.
    run();
    EXPECT_TRUE(commandsStartingWith("BM").isEmpty());
    EXPECT_EQ(commandsStartingWith("CV").size(), 2);
}

TEST_F(FlatScan, NumberOfScansAndTheirSpacing) {
    struct Case {
        double numScans;
        QList<double> scanLines; // Y of the reported points, in order of first appearance
    };
    // A count below 2, including zero, fractions and negatives, gives one line at Y 0. Otherwise
    // the spacing is the across distance 4 divided by count − 1: 3 gives 2, while 3.5 gives 4 /
    // 2.5 = 1.6 with only three lines made.
    const Case cases[] = {
        {0, {0}},       {1, {0}}, {0.5, {0}}, {-2, {0}}, {2, {0, 4}}, {3.5, {0, 1.6, 3.2}},
        {3, {0, 2, 4}},
    };
    for (const Case& c : cases) {
        FakeScanHost h;
        h.machine = host.machine;
        PatternFields p = FlatPattern();
        p.dblNumScans = c.numScans;
        ScanState s;
        NewMeasureRectangle(h, p, s, QVariant());
        QList<double> lines;
        // Events of kind 2 are reported points with Y at e[2]; repeats of the same Y are merged so
        // each line is counted once.
        for (const QVariantList& e : h.scanEvents)
            if (e[0].toInt() == 2) {
                const double y = e[2].toDouble();
                if (lines.isEmpty() || std::abs(lines.back() - y) > 1e-9)
                    lines << y;
            }
        ASSERT_EQ(lines.size(), c.scanLines.size()) << c.numScans;
        for (int i = 0; i < lines.size(); ++i)
            EXPECT_NEAR(lines[i], c.scanLines[i], 1e-9) << c.numScans;
        EXPECT_EQ(h.commands.back(), QStringLiteral("B1"));
    }
}

TEST_F(FlatScan, APredictionBeyondTheEndMakesOneTouchAndReportsOnlyTheSecondPoint) {
    // With the end moved to X 5, after the last normal touch the scan moves with WM to (8,0,5) and
    // touches 5 straight down with TC. The middle one of the three events carries X 4.
    pattern.vEnd = {5, 4, 0};
    pattern.dblNumScans = 1;
    run();
    const qsizetype last =
        host.commands.lastIndexOf(QRegularExpression(QStringLiteral("^VT .*,NO$")));
    EXPECT_EQ(host.commands.mid(last + 1),
              (QStringList{"WM X8.0,Y0,Z5.0", "TC XI0,YI0,ZI-5.0", "B1"}));
    ASSERT_EQ(host.scanEvents.size(), 3);
    EXPECT_EQ(host.scanEvents[1][1].toDouble(), 4);
}

TEST_F(FlatScan, CompensationInAnyCaseReportsTheSurfacePoint) {
    // "co" and "CO" both switch compensation on. Then the reported Z is the surface at -1, e[6] is
    // 1 and the Boolean e[7] is true; otherwise the ball centre's Z 0 is reported and e[6] is 0.
    for (const char* flag : {"co", "CO", "NO", ""}) {
        FakeScanHost h;
        h.machine = host.machine;
        PatternFields p = FlatPattern();
        p.sProbeCompensation = QString::fromLatin1(flag);
        ScanState s;
        NewMeasureRectangle(h, p, s, QVariant());
        const bool on = QString::fromLatin1(flag).toUpper() == QLatin1String("CO");
        int points = 0;
        for (const QVariantList& e : h.scanEvents) {
            if (e[0].toInt() != 2)
                continue;
            ++points;
            EXPECT_DOUBLE_EQ(e[3].toDouble(), on ? -1 : 0) << flag; // surface or ball centre
            EXPECT_DOUBLE_EQ(e[6].toDouble(), on ? 1 : 0) << flag;
            EXPECT_EQ(e[7].typeId(), QMetaType::Bool);
            EXPECT_EQ(e[7].toBool(), on) << flag;
        }
        EXPECT_EQ(points, 5) << flag;
    }
}

TEST_F(FlatScan, ThePromptMonitorIsNamedToTheHost) {
    FakeRegistry registry;
    registry.keys[QStringLiteral("Machines\\M1\\Monitors")] = {};
    // The ProgID is matched regardless of case, and the subkey's full path is posted through
    // MonitorMessagePost after ShowCancelWindow and MachineKey.
    registry.keys[QStringLiteral("Machines\\M1\\Monitors\\Prompt")] = {
        {QStringLiteral("ProgID"), QStringLiteral("VENTRISCA.PROMPTMONITOR")}};
    run();
    ASSERT_GE(host.calls.size(), 4);
    EXPECT_EQ(host.calls.mid(1, 3),
              (QStringList{"ShowCancelWindow", "MachineKey",
                           "MonitorMessagePost Machines\\M1\\Monitors\\Prompt 2 ''"}));
}

TEST_F(FlatScan, AHostThatGivesNoPlaneNormalStopsTheRun) {
    // Collinear pattern points never get here; a host answering a zero normal does.
    host.afterCommand = [this](const QString& command) {
        if (command == QLatin1String("BP INTERNAL"))
            host.values.s[14] = host.values.s[15] = host.values.s[16] = 0;
    };
    run();
    EXPECT_EQ(host.commands.mid(host.commands.indexOf(QStringLiteral("BP INTERNAL"))),
              (QStringList{"BP INTERNAL", "B1"}));
    EXPECT_EQ(messages.size(), 1);
    EXPECT_TRUE(host.calls.contains(QStringLiteral("PostErrorEvent 5000 NewMeasureRectangle")));
    EXPECT_TRUE(host.bScanning); // the tear-down posts the end event
}

TEST_F(FlatScan, ARefusedPatternSendsNothing) {
    // Direction equal to start is refused before any command is sent: one message, one error post,
    // and scanning never starts.
    pattern.vDirection = pattern.vStart;
    EXPECT_FALSE(run());
    EXPECT_TRUE(host.commands.isEmpty());
    EXPECT_EQ(messages.size(), 1);
    EXPECT_EQ(host.calls, QStringList{"PostErrorEvent 5000 NewMeasureRectangle"});
    EXPECT_FALSE(host.bScanning);
}

TEST_F(FlatScan, TouchesThatAllAnswerOnePointStopTheRunInsteadOfLoopingThere) {
    // Every touch answers the same point (1,2,3). The run ends right after a NO touch with B1, one
    // message and an error post, instead of touching the same spot again.
    host.afterCommand = [this](const QString& command) {
        if (command.endsWith(QLatin1String(",NO")) || command.startsWith(QLatin1String("TC "))) {
            host.values.s[2] = 1;
            host.values.s[3] = 2;
            host.values.s[4] = 3;
        }
    };
    run();
    ASSERT_GE(host.commands.size(), 2);
    EXPECT_TRUE(host.commands[host.commands.size() - 2].endsWith(QLatin1String(",NO")));
    EXPECT_EQ(host.commands.back(), QStringLiteral("B1"));
    EXPECT_EQ(messages.size(), 1);
    EXPECT_TRUE(host.calls.contains(QStringLiteral("PostErrorEvent 5000 NewMeasureRectangle")));
}
