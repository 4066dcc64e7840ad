// Patterns the scan refuses, and data files that cannot take the points.
#include "ScanFixture.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <limits>

class ScanRefusal : public ScanFixture {
protected:
    // Unlike the fixture's startScan, this skips ValidateVectors and the working-plane step and
    // fixes the point distance at 4 with no compensation, so any refusal must come from
    // NewMeasureRectangle's own checks.
    void prepare(const Vector& start, const Vector& direction, const Vector& end, double scans) {
        m.setActivePlane(QStringLiteral("XY"));
        m.SetStartVector(start.X, start.Y, start.Z);
        m.SetDirectionVector(direction.X, direction.Y, direction.Z);
        m.SetEndVector(end.X, end.Y, end.Z);
        m.SetPointDistance(4);
        m.SetNumScans(scans);
        m.SetProbeCompensation(QStringLiteral("NO"));
    }
    // One operator message and one error event 9 with it.
    void expectReported() {
        // Exactly one message: a second would mean the refusal was reported twice.
        ASSERT_EQ(messages.size(), 1);
        EXPECT_EQ(messageOptions[0], 48);
        const QList<QVariantList> errors = eventsOf(9);
        ASSERT_EQ(errors.size(), 1);
        ASSERT_EQ(errors[0].size(), 4);
        EXPECT_EQ(errors[0][0].toInt(), 5000);
        EXPECT_EQ(errors[0][1].toString(), QStringLiteral("NewMeasureRectangle"));
        // The event's third field must carry the same text the operator was shown.
        EXPECT_EQ(errors[0][2].toString(), messages[0]);
    }
};

TEST_F(ScanRefusal, ADegeneratePatternNeverReachesTheMachine) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        const char* what;
        Vector start, direction, end;
        double scans;
    };
    // Each case breaks the pattern differently: a direction point on the start, an end on the scan
    // line, a scan count far beyond the usual, and a NaN coordinate.
    const Case cases[] = {
        {"direction on start", {1, 1, 0}, {1, 1, 0}, {5, 5, 0}, 2},
        {"end on the line", {0, 0, 0}, {10, 0, 0}, {-5, 0, 0}, 2},
        {"too many scans", {0, 0, 0}, {10, 0, 0}, {10, 4, 0}, 40000},
        {"not a number", {0, 0, 0}, {10, 0, 0}, {10, nan, 0}, 2},
    };
    // Messages and events are cleared per case, but commands are not, so a command posted by any
    // case fails every later case too.
    for (const Case& c : cases) {
        messages.clear();
        messageOptions.clear();
        host->events.clear();
        prepare(c.start, c.direction, c.end, c.scans);
        EXPECT_FALSE(m.NewMeasureRectangle());
        EXPECT_TRUE(host->commands.isEmpty()) << c.what;
        EXPECT_TRUE(eventsOf(16).isEmpty()) << c.what;
        EXPECT_FALSE(m.Scanning());
        expectReported();
    }
    // No refusal got far enough to create a cancel window.
    EXPECT_TRUE(windows.cancelWindows.isEmpty());
}

TEST_F(ScanRefusal, AFolderThatDoesNotExistIsFoundBeforeTheFirstCommand) {
    QTemporaryDir dir;
    prepare({0, 0, 0}, {10, 0, 0}, {10, 4, 0}, 2);
    // The nested folders are never created inside the temporary directory, so the path is rejected
    // before anything is posted.
    m.NewMeasureRectangle(dir.filePath(QStringLiteral("no/such/folder/points.ncc")));
    EXPECT_TRUE(host->commands.isEmpty());
    expectReported();
}

TEST_F(ScanRefusal, AFileThatCannotBeCreatedAtItsOpeningStopsTheRun) {
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("points.ncc"));
    // The name is taken by a folder while the probe moves clear.
    host->duringPost = [&](const QString& command) {
        if (command == QLatin1String("IM"))
            QDir().mkpath(file);
    };
    prepare({0, 0, 0}, {10, 0, 0}, {10, 4, 0}, 2);
    m.NewMeasureRectangle(file);
    EXPECT_EQ(host->commands.mid(host->commands.size() - 2),
              (QStringList{"BP INTERNAL", "B1"})); // the pattern plane, then the stopped exit
    EXPECT_EQ(eventsOf(16).size(), 1);
    expectReported();
}

TEST_F(ScanRefusal, APointThatCannotBeWrittenStopsTheRunAfterItsEvent) {
    // /dev/full opens for writing but refuses every write, so the file fails at its first point
    // rather than at its opening.
    if (!QFile::exists(QStringLiteral("/dev/full")))
        GTEST_SKIP() << "no /dev/full on this system";
    prepare({0, 0, 0}, {10, 0, 0}, {10, 4, 0}, 2);
    m.NewMeasureRectangle(QStringLiteral("/dev/full"));
    const QStringList& c = host->commands;
    ASSERT_GE(c.size(), 3);
    EXPECT_TRUE(c[c.size() - 2].startsWith(QLatin1String("TC "))) << c[c.size() - 2].toStdString();
    EXPECT_EQ(c.back(), QStringLiteral("B1"));
    // A single touch at this command shows the failed point is not retried.
    EXPECT_EQ(c.count(QStringLiteral("TC XI0,YI0,ZI-5.0")), 1);
    EXPECT_EQ(eventsOf(16).size(), 2); // begin and the first point
    expectReported();
}
