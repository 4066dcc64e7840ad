// The traced rectangle scan against a machine over a plane, with the agent
// stood in by a fake: its commands, its points, its stops and its refusals.
#include "scan/TracedRectangleScan.h"

#include "FakeScanHost.h"
#include "scan/ScanCommands.h"
#include "scan/ScanTexts.h"
#include "support/modMessageBox.h"
#include "support/modStringRes.h"

#include <QRegularExpression>
#include <gtest/gtest.h>
#include <limits>

namespace {
// The nominal points of the scan's own touches ("VT" ending in the flag, not
// the neighbour touches ending in ",NV").
QList<Vector> touchedNominals(const QStringList& commands) {
    QList<Vector> points;
    for (const QString& c : commands)
        if (c.startsWith(QLatin1String("VT ")) && !c.endsWith(QLatin1String(",NV"))) {
            const QList<double> n = CommandNumbers(c);
            points << Vector{n[0], n[1], n[2]};
        }
    return points;
}

struct TracedScan : ::testing::Test {
    void SetUp() override {
        // The shipped English texts, so that a refusal shows which text it is.
        ResetStringResources();
        qint32 english = 1033;
        SetResourceLanguage(english);
        host.machine.surfacePoint = {0, 0, -1};
        previousBox = SetMessageBoxHandler([this](const QString& text, qint16, const QString&) {
            messages << text;
            return qint16(MessageBoxButtons::OK);
        });
    }
    void TearDown() override {
        SetMessageBoxHandler(previousBox);
        CloseStringResources();
    }

    bool run() { return MeasureRectangle(host, pattern, scan); }
    // The points of the point events (code 16, element 0 = 2), checking that
    // each carries a zero normal and False.
    QList<Vector> pointEvents() const {
        QList<Vector> points;
        for (const QVariantList& e : host.scanEvents)
            if (e[0].toInt() == 2) {
                EXPECT_EQ(e[4].toDouble(), 0);
                EXPECT_EQ(e[5].toDouble(), 0);
                EXPECT_EQ(e[6].toDouble(), 0);
                EXPECT_EQ(e[7].typeId(), QMetaType::Bool);
                EXPECT_FALSE(e[7].toBool());
                points << Vector{e[1].toDouble(), e[2].toDouble(), e[3].toDouble()};
            }
        return points;
    }
    bool endEventPosted() const {
        return !host.scanEvents.isEmpty() && host.scanEvents.back()[0].toInt() == 1;
    }

    FakeScanHost host;
    PatternFields pattern = FlatPattern({8, 4, 0});
    ScanState scan;
    QStringList messages;
    MessageBoxHandler previousBox;
};

Vector v(double x, double y, double z) {
    return {x, y, z};
}
} // namespace

TEST_F(TracedScan, CommandsAndEventsOfASmallRunOnAPlane) {
    EXPECT_FALSE(run());
    auto neighbours = [](const char* across1, const char* ahead, const char* across2) {
        const QString tail = QStringLiteral(",0,0,1.0,NV");
        const QString vt = QStringLiteral("VT ");
        return QStringList{"CB INTERNAL",
                           vt + QLatin1String(across1) + tail,
                           vt + QLatin1String(ahead) + tail,
                           vt + QLatin1String(across2) + tail,
                           "BP INTERNAL",
                           "CV 0,0,1.0"};
    };
    QStringList expected{Cmd::PM(),
                         Cmd::OW(),
                         "AM X0,Y0",
                         "IM",
                         "CB INTERNAL",
                         "BM INTERNAL,0,0,0",
                         "BM INTERNAL,10.0,0,0",
                         "BM INTERNAL,8.0,4.0,0",
                         "BP INTERNAL"};
    // First scan forward from the start; the ahead touch goes along the pattern.
    expected << neighbours("0,1.0,0", "1.0,0,0", "0,-1.0,0") << "VT 0,0,0,0,0,1.0,NO"
             << neighbours("4.0,1.0,0", "5.0,0,0", "4.0,-1.0,0") << "VT 4.0,0,0,0,0,1.0,NO"
             << "VT 8.0,0,0,0,0,1.0,NO";
    // Second scan backward from the end side, one spacing (4) across.
    expected << neighbours("8.0,5.0,0", "7.0,4.0,0", "8.0,3.0,0") << "VT 8.0,4.0,0,0,0,1.0,NO"
             << neighbours("4.0,5.0,0", "3.0,4.0,0", "4.0,3.0,0") << "VT 4.0,4.0,0,0,0,1.0,NO"
             << "VT 0,4.0,0,0,0,1.0,NO";
    EXPECT_EQ(host.commands, expected);

    // Every measured point, the scan starts included, between the begin and end events.
    ASSERT_EQ(host.scanEvents.size(), 8);
    EXPECT_EQ(host.scanEvents.front()[0].toInt(), 0);
    EXPECT_EQ(pointEvents(), (QList<Vector>{v(0, 0, 0), v(4, 0, 0), v(8, 0, 0), v(8, 4, 0),
                                            v(4, 4, 0), v(0, 4, 0)}));
    const QVariantList& end = host.scanEvents.back();
    EXPECT_EQ(end[0].toInt(), 1);
    EXPECT_EQ(end[1].toDouble(), 0); // the last point's X, left in place
    for (int i = 2; i <= 6; ++i)
        EXPECT_EQ(end[i].toDouble(), 0);
    EXPECT_FALSE(end[7].toBool());
    EXPECT_FALSE(host.bScanning);
    EXPECT_EQ(host.calls.filter(QStringLiteral("Window")),
              (QStringList{"ShowCancelWindow", "CloseCancelWindow"}));
    EXPECT_TRUE(messages.isEmpty());

    // The run leaves its normal and the scan offset for the next one, and the
    // pattern's vPointDirection as it found it.
    EXPECT_EQ(scan.vLastVector, v(0, 0, 1));
    EXPECT_EQ(scan.vScanInc, v(0, 4, 0));
    EXPECT_EQ(scan.vPointDirection, Vector());
}

TEST_F(TracedScan, TheHostCompensatesWithTheFlagAsGiven) {
    pattern.sProbeCompensation = QStringLiteral("CO");
    pattern.dblNumScans = 1;
    run();
    const QStringList touches =
        host.commands.filter(QRegularExpression(QStringLiteral("^VT .*,CO$")));
    EXPECT_EQ(touches.size(), 3);
    EXPECT_TRUE(host.commands.filter(QStringLiteral(",NO")).isEmpty());
    pointEvents(); // still a zero normal and False: the agent compensates nothing
}

TEST_F(TracedScan, PointsPerScanFollowTheDistanceAlongTheDirection) {
    struct Case {
        Vector end;
        qint16 points;
        QList<double> x; // X of the touched nominal points of the one scan
    };
    const Case cases[] = {
        {{-10, 4, 0}, 4, {0, 4, 8, 12}}, // dblDa = -2.5 distances, along vDu regardless
        {{10, 4, 0}, 3, {0, 4, 8}},      // +2.5 distances
        {{6, 4, 0}, 2, {0, 4}},          // 1.5 distances
        {{0, 4, 0}, 1, {0, 4}},          // 0 distances: one point, still vP1 and vP2 touched
        {{-2, 4, 0}, 2, {0, 4}},         // -0.5 distances: rounded down to -1
    };
    for (const Case& c : cases) {
        FakeScanHost h;
        h.machine = host.machine;
        PatternFields p = FlatPattern({8, 4, 0});
        p.vEnd = c.end;
        p.dblNumScans = 1;
        ScanState s;
        MeasureRectangle(h, p, s);
        QList<double> x;
        for (const Vector& t : touchedNominals(h.commands))
            x << t.X;
        EXPECT_EQ(x, c.x) << c.end.X;
        EXPECT_EQ(s.nPointsPerScan, c.points) << c.end.X;
        EXPECT_TRUE(h.scanEvents.back()[0].toInt() == 1) << c.end.X;
    }
    EXPECT_EQ(PointsPerScan(-10, 4), 4);
    EXPECT_EQ(PointsPerScan(10, 4), 3);
    EXPECT_EQ(PointsPerScan(2, 4), 1);
}

TEST_F(TracedScan, AShortFirstScanEndsOnTheLastPointItMeasured) {
    // Two points per scan: the next scan starts across from vP2 as measured,
    // never from a third point this run has not touched.
    pattern.vEnd = {4, 4, 0};
    scan.vP3 = {100, 100, 100}; // left by an earlier run
    scan.vActP3 = {100, 100, 100};
    run();
    EXPECT_EQ(touchedNominals(host.commands),
              (QList<Vector>{v(0, 0, 0), v(4, 0, 0), v(4, 4, 0), v(0, 4, 0)}));
    EXPECT_TRUE(endEventPosted());
}

TEST_F(TracedScan, ScanSpacingIsRoundedDownToWholeUnits) {
    struct Case {
        double dblDb, dblNumScans, spacing;
    };
    const Case cases[] = {{4, 2, 4}, {4, 3, 2},   {4, 4, 1},  {1, 5, 0},
                          {4, 1, 0}, {4, 0.5, 0}, {-4, 3, 2}, {4, 3.5, 1}};
    for (const Case& c : cases)
        EXPECT_EQ(TracedScanSpacing(c.dblDb, c.dblNumScans), c.spacing)
            << c.dblDb << " " << c.dblNumScans;

    // Below one unit between scans: every scan lies on the first, in turn
    // from the end side and from the start side.
    pattern.vEnd = {8, 0.75, 0};
    pattern.dblNumScans = 4;
    run();
    QList<double> x, y;
    for (const Vector& t : touchedNominals(host.commands)) {
        x << t.X;
        y << t.Y;
    }
    EXPECT_EQ(x, (QList<double>{0, 4, 8, 8, 4, 0, 0, 4, 8, 8, 4, 0}));
    EXPECT_EQ(y, QList<double>(12, 0));
    EXPECT_TRUE(endEventPosted());
}

TEST_F(TracedScan, TheThirdPointFollowsTheSlopeOnTheClearanceAxis) {
    // A surface rising along X: z = 0.5 x - 1.
    struct Case {
        const char* plane;
        bool extrapolated;
    };
    for (const Case c : {Case{"XY", true}, Case{"", false}}) {
        FakeScanHost h;
        h.machine.surfacePoint = {0, 0, -1};
        h.machine.surfaceNormal = {-0.447213595499958, 0, 0.894427190999916};
        PatternFields p = FlatPattern({8, 4, 0});
        p.sActivePlane = QString::fromLatin1(c.plane);
        p.dblNumScans = 1;
        ScanState s;
        MeasureRectangle(h, p, s);
        const QList<Vector> nominal = touchedNominals(h.commands);
        const QList<Vector> measured = [&] {
            QList<Vector> points;
            for (const QVariantList& e : h.scanEvents)
                if (e[0].toInt() == 2)
                    points << Vector{e[1].toDouble(), e[2].toDouble(), e[3].toDouble()};
            return points;
        }();
        ASSERT_EQ(nominal.size(), 3) << c.plane;
        ASSERT_EQ(measured.size(), 3) << c.plane;
        // Each nominal point after the first carries the Z measured at the one
        // before (commands carry six decimals).
        EXPECT_NEAR(nominal[1].Z, measured[0].Z, 1e-6) << c.plane;
        const double slope = measured[1].Z - measured[0].Z;
        ASSERT_GT(slope, 1) << c.plane;
        EXPECT_DOUBLE_EQ(nominal[2].X, 8) << c.plane;
        EXPECT_NEAR(nominal[2].Z, measured[1].Z + (c.extrapolated ? slope : 0), 1e-6) << c.plane;
        // The third touch goes along the normal at P2 freed of its part along vD,
        // the step from the first nominal point to the second.
        const QList<double> t = CommandNumbers(h.commands.back());
        const Vector n{t[3], t[4], t[5]};
        const Vector vD{4, 0, slope};
        EXPECT_NEAR(VecLength(n), 1, 1e-6) << c.plane;
        EXPECT_NEAR(VecDot(n, vD), 0, 1e-5) << c.plane;
        EXPECT_GT(n.Z, 0) << c.plane;
    }
}

// A stop after command k of the small run: the run ends there, without the
// end event or the closing trace, and closes the cancel window once it was
// shown; only "IM" has no test after it, and the next command clears the cancel.
class TracedScanStop : public TracedScan, public ::testing::WithParamInterface<int> {};

TEST_P(TracedScanStop, ReturnsAtOnce) {
    FakeScanHost reference;
    reference.machine = host.machine;
    PatternFields p = FlatPattern({8, 4, 0});
    ScanState s;
    MeasureRectangle(reference, p, s);
    const int k = GetParam();
    ASSERT_LT(k, reference.commands.size());

    host.bDebug = true;
    int sent = 0;
    host.afterCommand = [&](const QString&) {
        if (sent++ == k)
            host.bCancel = true;
    };
    run();
    const QString stopped = reference.commands[k];
    if (stopped == QLatin1String("IM")) {
        EXPECT_EQ(host.commands, reference.commands);
        EXPECT_TRUE(endEventPosted());
        return;
    }
    EXPECT_EQ(host.commands, reference.commands.mid(0, k + 1)) << stopped.toStdString();
    EXPECT_FALSE(endEventPosted());
    EXPECT_TRUE(host.bScanning);
    EXPECT_EQ(host.calls.contains(QStringLiteral("CloseCancelWindow")),
              host.calls.contains(QStringLiteral("ShowCancelWindow")));
    EXPECT_FALSE(host.trace.lines.contains(QStringLiteral("closing")));
    // A touch that was stopped is not reported; every touch before it is.
    const int touchesBefore =
        static_cast<int>(touchedNominals(reference.commands.mid(0, k)).size());
    EXPECT_EQ(pointEvents().size(), touchesBefore) << stopped.toStdString();
}

// Every command of the run: "PM" to the last "VT".
INSTANTIATE_TEST_SUITE_P(EveryCommand, TracedScanStop, ::testing::Range(0, 39));

TEST_F(TracedScan, RefusalsBeforeTheFirstCommand) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        const char* what;
        Vector direction, end;
        double distance;
        qint32 text;
    };
    const Case cases[] = {
        {"direction on start", {0, 0, 0}, {8, 4, 0}, 4, ScanText::DirectionEqualsStart},
        {"end on the line", {10, 0, 0}, {5, 0, 0}, 4, ScanText::EndOnStartLine},
        {"not a number", {10, 0, 0}, {8, nan, 0}, 4, ScanText::NotANumber},
        {"no distance", {10, 0, 0}, {8, 4, 0}, 0, ScanText::NoPointDistance},
        {"32768 points", {10, 0, 0}, {32767, 4, 0}, 1, ScanText::TooManyPoints},
        {"32768 points backwards", {10, 0, 0}, {-32766.5, 4, 0}, 1, ScanText::TooManyPoints},
        {"an endless number of points", {10, 0, 0}, {8, 4, 0}, 1e-320, ScanText::TooManyPoints},
    };
    for (const Case& c : cases) {
        PatternFields p = FlatPattern({8, 4, 0});
        p.vDirection = c.direction;
        p.vEnd = c.end;
        p.dblPointDistance = c.distance;
        EXPECT_EQ(TracedPatternRefusal(p, Vector()), c.text) << c.what;
    }
    // The largest counts that fit.
    for (const double endX : {32766.0, -32765.5}) {
        PatternFields p = FlatPattern({8, 4, 0});
        p.vEnd = {endX, 4, 0};
        p.dblPointDistance = 1;
        EXPECT_EQ(TracedPatternRefusal(p, Vector()), 0) << endX;
    }

    pattern.vEnd = {40000, 4, 0};
    pattern.dblPointDistance = 1;
    EXPECT_FALSE(run());
    EXPECT_TRUE(host.commands.isEmpty());
    EXPECT_TRUE(host.scanEvents.isEmpty());
    EXPECT_EQ(messages, QStringList{ResString(ScanText::TooManyPoints)});
    EXPECT_TRUE(messages[0].contains(QLatin1String("points per scan")));
    EXPECT_EQ(host.calls, QStringList{"PostErrorEvent 5000 MeasureRectangle"});
    EXPECT_FALSE(host.bScanning);
}

TEST_F(TracedScan, NoTouchAlongNothingAndNoDirectionFromOneSpot) {
    // Touches answered at their nominal point, whatever the normal.
    const auto atNominal = [](FakeScanHost& h, const QString& c) {
        if (c.endsWith(QLatin1String(",NO"))) {
            const QList<double> n = CommandNumbers(c);
            h.values.s[2] = n[0];
            h.values.s[3] = n[1];
            h.values.s[4] = n[2];
        }
    };
    struct Case {
        const char* what;
        std::function<void(FakeScanHost&, PatternFields&)> prepare;
        QString lastCommand; // empty: the second touch of the scan
        qint32 text;
    };
    const Case cases[] = {
        {"the host gives no pattern normal",
         [](FakeScanHost& h, PatternFields&) {
             h.afterCommand = [&h](const QString& c) {
                 if (c == QLatin1String("BP INTERNAL"))
                     h.values.s[14] = h.values.s[15] = h.values.s[16] = 0;
             };
         },
         "BP INTERNAL", ScanText::NoScanPlane},
        {"the host gives no surface normal",
         [](FakeScanHost& h, PatternFields&) {
             h.afterCommand = [&h](const QString& c) {
                 if (c.startsWith(QLatin1String("CV ")))
                     h.values.s[14] = h.values.s[15] = h.values.s[16] = 0;
             };
         },
         "CV 0,0,1.0", ScanText::NoScanPlane},
        {"the normal at P2 lies along the scan",
         [atNominal](FakeScanHost& h, PatternFields&) {
             int cv = 0;
             h.afterCommand = [&h, cv, atNominal](const QString& c) mutable {
                 atNominal(h, c);
                 if (c.startsWith(QLatin1String("CV ")) && ++cv == 2) {
                     h.values.s[14] = 1;
                     h.values.s[15] = h.values.s[16] = 0;
                 }
             };
         },
         "VT 4.0,0,0,1.0,0,0,NO", ScanText::NoScanPlane},
        {"two nominal points fall on one spot",
         // Scanning straight down a wall: every touch answers one point, and
         // its Z replaces the whole step between the nominal points.
         [](FakeScanHost& h, PatternFields& p) {
             p.vDirection = {0, 0, -10};
             p.vEnd = {0, 4, -8};
             p.sActivePlane.clear();
             h.machine.surfacePoint = {2, 0, 0};
             h.machine.surfaceNormal = {-1, 0, 0};
             h.afterCommand = [&h](const QString& c) {
                 if (c.endsWith(QLatin1String(",NO"))) {
                     h.values.s[2] = 1;
                     h.values.s[3] = 2;
                     h.values.s[4] = 3;
                 }
             };
         },
         "", ScanText::SurfaceLost},
    };
    for (const Case& c : cases) {
        FakeScanHost h;
        h.machine = host.machine;
        PatternFields p = FlatPattern({8, 4, 0});
        c.prepare(h, p);
        ScanState s;
        messages.clear();
        MeasureRectangle(h, p, s);
        ASSERT_FALSE(h.commands.isEmpty()) << c.what;
        if (c.lastCommand.isEmpty()) {
            EXPECT_TRUE(h.commands.back().endsWith(QLatin1String(",NO"))) << c.what;
            EXPECT_EQ(touchedNominals(h.commands).size(), 2) << c.what;
        } else {
            EXPECT_EQ(h.commands.back(), c.lastCommand) << c.what;
        }
        EXPECT_EQ(messages, QStringList{ResString(c.text)}) << c.what;
        EXPECT_EQ(h.calls.filter(QStringLiteral("PostErrorEvent")),
                  QStringList{"PostErrorEvent 5000 MeasureRectangle"})
            << c.what;
        EXPECT_TRUE(h.bScanning) << c.what; // left for the tear-down
        EXPECT_FALSE(h.scanEvents.back()[0].toInt() == 1) << c.what;
    }
}
