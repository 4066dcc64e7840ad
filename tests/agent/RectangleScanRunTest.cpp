// A whole contour scan through the agent's public members, against a host
// whose machine answers like a plane.
#include "ScanFixture.h"
#include "support/modStringRes.h"

#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

namespace {
QByteArray fileContents(const QString& name) {
    QFile f(name);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// Start (2, 0, 0), direction (12, 0, 0), end (12, 4, 0); the surface lies at
// z = -1, so the ball (diameter 2) reports its centre at z = 0. Point distance
// 4, two scans, clearance 5, the probe parked at (0, 0, 50).
const Vector kStart{2, 0, 0}, kDirection{12, 0, 0}, kEnd{12, 4, 0};

QStringList expectedScanCommands() {
    const QString noFlag = QStringLiteral(",0,0,1.0,NO");
    const QString nvFlag = QStringLiteral(",0,0,1.0,NV");
    const QString touch = QStringLiteral("TC XI0,YI0,ZI-5.0");
    return {
        "PR",
        "CL",
        "B0",
        "PM @" + ResString(71021) + "@",
        "OW @" + ResString(71022) + "@",
        "AM X2.0,Y0",
        "IM",
        // The pattern plane.
        "CB INTERNAL",
        "BM INTERNAL,2.0,0,0",
        "BM INTERNAL,12.0,0,0",
        "BM INTERNAL,12.0,4.0,0",
        "BP INTERNAL",
        // Scan 1, forward: the normal at its start, three starting touches, two points.
        "CB INTERNAL",
        "VT 2.0,1.0,0" + nvFlag,
        "VT 3.0,0,0" + nvFlag,
        "VT 2.0,-1.0,0" + nvFlag,
        "BP INTERNAL",
        "CV 0,0,1.0",
        "VT -2.0,0,0" + noFlag,
        "VT 2.0,0,0" + noFlag,
        "VT 6.0,0,0" + noFlag,
        "WM X10.0,Y0,Z5.0",
        touch,
        "WM X14.0,Y0,Z5.0",
        touch,
        // Scan 2, reverse, from the end side; across is now towards the end point.
        "CB INTERNAL",
        "VT 13.552786,4.894427,0" + nvFlag,
        "VT 15.0,4.0,0" + nvFlag,
        "VT 14.447214,3.105573,0" + nvFlag,
        "BP INTERNAL",
        "CV 0,0,1.0",
        "VT 18.0,4.0,0" + noFlag,
        "VT 14.0,4.0,0" + noFlag,
        "VT 10.0,4.0,0" + noFlag,
        "WM X6.0,Y4.0,Z5.0",
        touch,
        "WM X2.0,Y4.0,Z5.0",
        touch,
        "WM X-2.0,Y4.0,Z5.0",
        touch,
        "B1",
    };
}

const QByteArray kDotFile = "X6.Y0.Z0.\r\nX10.Y0.Z0.\r\nX10.Y4.Z0.\r\nX6.Y4.Z0.\r\nX2.Y4.Z0.\r\n";
} // namespace

class RectangleScanRun : public ScanFixture {};

TEST_F(RectangleScanRun, TheDialogsOrderGivesTheWholeCommandSequence) {
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("centres.ncc"));
    startScan(kStart, kDirection, kEnd, 4, 2, false, file);

    // The working plane comes first, as the dialog asks for it while none is known.
    const QStringList plane{"CB INTERNAL", "BM INTERNAL,2.0,0,0", "BM INTERNAL,12.0,0,0",
                            "BM INTERNAL,12.0,4.0,0", "BP INTERNAL"};
    EXPECT_EQ(host->commands, plane + expectedScanCommands());
    EXPECT_EQ(m.ActivePlane(), QStringLiteral("XY"));
    for (const QString& call : host->calls) {
        if (call.startsWith(QLatin1String("CommandPost "))) {
            EXPECT_TRUE(call.endsWith(QLatin1String(" 1 1"))) << call.toStdString();
        }
    }

    EXPECT_EQ(fileContents(file), kDotFile);
    EXPECT_TRUE(messages.isEmpty());
    EXPECT_TRUE(eventsOf(9).isEmpty());
    EXPECT_FALSE(m.Scanning());
    EXPECT_FALSE(m.CancelWindow());
    ASSERT_EQ(windows.cancelWindows.size(), 1);
    EXPECT_FALSE(windows.cancelWindows[0]->bShown);
}

TEST_F(RectangleScanRun, MonitorEventsKeepTheElementsNotRewritten) {
    startScan(kStart, kDirection, kEnd, 4, 2, false);
    const QVariant empty;
    const QList<QVariantList> expected{
        {0, empty, empty, empty, empty, empty, empty, empty},
        {2, 6.0, 0.0, 0.0, 0.0, 0.0, 0.0, false},
        {2, 10.0, 0.0, 0.0, 0.0, 0.0, 0.0, false},
        {2, 10.0, 4.0, 0.0, 0.0, 0.0, 0.0, false},
        {2, 6.0, 4.0, 0.0, 0.0, 0.0, 0.0, false},
        {2, 2.0, 4.0, 0.0, 0.0, 0.0, 0.0, false},
        {1, 2.0, 0, 0, 0, 0, 0, false}, // element 1 as the last point left it
    };
    const QList<QVariantList> events = eventsOf(16);
    ASSERT_EQ(events.size(), expected.size());
    for (int i = 0; i < events.size(); ++i) {
        ASSERT_EQ(events[i].size(), 8);
        for (int j = 0; j < 8; ++j) {
            EXPECT_EQ(events[i][j].isValid(), expected[i][j].isValid()) << i << "," << j;
            if (expected[i][j].isValid()) {
                EXPECT_EQ(events[i][j].toDouble(), expected[i][j].toDouble()) << i << "," << j;
            }
        }
    }
    // The begin event comes after "B0" and before "PM"; the end event before "B1".
    const int pm = host->calls.indexOf(QRegularExpression(QStringLiteral("CommandPost PM .*")));
    EXPECT_EQ(host->calls[pm - 1], QStringLiteral("MonitorEventPost 16"));
    EXPECT_EQ(host->calls[host->calls.size() - 2], QStringLiteral("MonitorEventPost 16"));
    EXPECT_TRUE(host->calls.back().startsWith(QLatin1String("CommandPost B1 ")));
}

TEST_F(RectangleScanRun, TheDataFileUsesTheUsersDecimalCommaAndNeverTheCompensatedPoint) {
    AgentLocale::Pin(QLocale(QLocale::German, QLocale::Germany));
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("centres.txt"));
    startScan(kStart, kDirection, kEnd, 4, 2, true, file);
    EXPECT_EQ(fileContents(file),
              QByteArray("X6,Y0,Z0,\r\nX10,Y0,Z0,\r\nX10,Y4,Z0,\r\nX6,Y4,Z0,\r\nX2,Y4,Z0,\r\n"));
    // Commands keep their "." whatever the locale.
    EXPECT_EQ(host->commands.mid(5), expectedScanCommands());
    // The host gets the compensated surface point with its normal.
    const QList<QVariantList> events = eventsOf(16);
    ASSERT_EQ(events.size(), 7);
    EXPECT_EQ(events[1][3].toDouble(), -1);
    EXPECT_EQ(events[1][6].toDouble(), 1);
    EXPECT_TRUE(events[1][7].toBool());
}

TEST_F(RectangleScanRun, ATiltedSurfaceIsFollowedScanByScan) {
    const double r = 1;
    machine.surfaceNormal = {-0.2, 0.1, 1};
    double len = 0;
    VecNormalize(machine.surfaceNormal, len);
    machine.clearPoint = {0, 0, 80};
    auto onSurface = [](double x, double y) { return Vector{x, y, 0.2 * x - 0.1 * y - 1}; };
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("tilted.nc"));
    startScan(onSurface(0, 0), onSurface(20, 0), onSurface(20, 6), 2.5, 3, true, file);

    EXPECT_EQ(host->commands.back(), QStringLiteral("B1"));
    const QList<QVariantList> events = eventsOf(16);
    ASSERT_GE(events.size(), 3);
    EXPECT_EQ(events.back()[0].toInt(), 1);

    // Every reported point lies on the surface, with the surface normal.
    QList<Vector> points;
    for (const QVariantList& e : events) {
        if (e[0].toInt() != 2)
            continue;
        const Vector p{e[1].toDouble(), e[2].toDouble(), e[3].toDouble()};
        EXPECT_NEAR(machine.Height(p), 0, 1e-9);
        EXPECT_NEAR(e[4].toDouble(), machine.surfaceNormal.X, 1e-9);
        EXPECT_NEAR(e[6].toDouble(), machine.surfaceNormal.Z, 1e-9);
        points << p;
    }
    // Three scan lines, alternating in direction, spread over the pattern.
    QList<QList<double>> lines;
    for (int i = 0; i < points.size(); ++i) {
        if (i == 0 || std::abs(points[i].Y - points[i - 1].Y) > 0.1)
            lines.append(QList<double>());
        lines.back() << points[i].X;
    }
    ASSERT_EQ(lines.size(), 3);
    for (int s = 0; s < 3; ++s) {
        ASSERT_GE(lines[s].size(), 5);
        const bool forward = s % 2 == 0;
        EXPECT_EQ(lines[s].front() < lines[s].back(), forward) << s;
    }
    EXPECT_NEAR(points.front().Y, 0, 1e-9);
    EXPECT_NEAR(points.back().Y, 6, 0.5);

    // The file holds the ball centres, one radius off the surface.
    const QStringList lineTexts =
        QString::fromLatin1(fileContents(file)).split(QStringLiteral("\r\n"));
    ASSERT_EQ(lineTexts.size(), points.size() + 1);
    const QRegularExpression layout(
        QStringLiteral("^X(-?\\d+\\.\\d*)Y(-?\\d+\\.\\d*)Z(-?\\d+\\.\\d*)$"));
    for (int i = 0; i < points.size(); ++i) {
        const auto match = layout.match(lineTexts[i]);
        ASSERT_TRUE(match.hasMatch()) << lineTexts[i].toStdString();
        const Vector centre{match.captured(1).toDouble(), match.captured(2).toDouble(),
                            match.captured(3).toDouble()};
        EXPECT_NEAR(machine.Height(centre), r, 2e-4);
    }
}
