/*
 * Drives PatternPlaneNormal and MeasureNeighborPoints against FakeScanHost, which records each
 * command sent and lets afterCommand set host.values.s as the machine's answer. PatternPlaneNormal
 * fits a plane through the three pattern points with CB, BM and BP and turns its normal towards
 * the clear point. MeasureNeighborPoints touches three neighbours of a point with VT, fits a plane
 * with BP and orients it with CV. A stop or cancel makes either one return the zero vector, and
 * host.commands shows how far it got.
 */
#include "scan/PointProbing.h"
#include "FakeScanHost.h"

#include <gtest/gtest.h>

namespace {
// A host whose "BP INTERNAL" answers the given normal and plane point.
void answerPlane(FakeScanHost& host, const Vector& normal, const Vector& point) {
    // Only after "BP INTERNAL" does this set s[14..16] to the normal and s[2..4] to the plane
    // point. The lambda holds host by reference, so host must outlive every command sent through
    // it.
    host.afterCommand = [&host, normal, point](const QString& command) {
        if (command == QLatin1String("BP INTERNAL")) {
            host.values.s[14] = normal.X;
            host.values.s[15] = normal.Y;
            host.values.s[16] = normal.Z;
            host.values.s[2] = point.X;
            host.values.s[3] = point.Y;
            host.values.s[4] = point.Z;
        }
    };
}
} // namespace

TEST(PatternPlaneNormal, TurnsTheNormalTowardsTheClearPoint) {
    struct Case {
        Vector clearPoint, result;
    };
    // The plane is z = 0 with normal +Z. A clear point at z = -10 lies on the negative side, so
    // the normal is turned to (0,0,-1); a clear point on the plane leaves the normal as given.
    const Case cases[] = {
        {{5, 5, -10}, {0, 0, -1}}, // below the plane: turned over
        {{5, 5, 10}, {0, 0, 1}},
        {{5, 5, 0}, {0, 0, 1}}, // on the plane: as the host gave it
    };
    for (const Case& c : cases) {
        FakeScanHost host;
        answerPlane(host, {0, 0, 1}, {0, 0, 0});
        PatternFields p;
        p.vStart = {0, 0, 0};
        p.vDirection = {0.5, 0, 0};
        p.vEnd = {1, 2, 0};
        ScanState s;
        s.vClearPoint = c.clearPoint;
        EXPECT_EQ(PatternPlaneNormal(host, p, s), c.result);
        // Coordinates follow DblToString: 0.5 as ".5", whole numbers as "1.0" and zero as "0".
        EXPECT_EQ(host.commands,
                  (QStringList{"CB INTERNAL", "BM INTERNAL,0,0,0", "BM INTERNAL,.5,0,0",
                               "BM INTERNAL,1.0,2.0,0", "BP INTERNAL"}));
    }
}

TEST(PatternPlaneNormal, AStopAnswersTheZeroVector) {
    // Termination is raised after the stopAt-th command. s[16] = 1 gives a nonzero normal, so only
    // the stop can explain the zero result, and the command count shows nothing is sent after it.
    for (int stopAt = 1; stopAt <= 5; ++stopAt) {
        FakeScanHost host;
        host.afterCommand = [&](const QString&) {
            if (host.commands.size() == stopAt)
                host.bTerminated = true;
            host.values.s[16] = 1;
        };
        PatternFields p;
        ScanState s;
        EXPECT_EQ(PatternPlaneNormal(host, p, s), Vector()) << stopAt;
        EXPECT_EQ(host.commands.size(), stopAt);
    }
}

TEST(MeasureNeighborPoints, TouchesOneMillimetreAroundThePointOnAnInchMachine) {
    FakeScanHost host;
    // On an inch machine, one millimetre is 1/25.4 ≈ 0.03937 inch, which gives the 1.03937 and
    // .96063 coordinates expected below.
    host.bInches = true;
    answerPlane(host, {0, 0, 1}, {0, 0, 0});
    ScanState s;
    s.vDb = {0, 1, 0};
    s.vPointDirection = {1, 0, 0};
    s.dblScanDirection = -1;
    s.vLastVector = {0, 0, 1};
    host.values.s[16] = 0;
    // The first touch is across at +vDb (Y up). The second is ahead along vPointDirection times
    // dblScanDirection = -1 (X down), and the third is across at -vDb. BP fits the plane and CV
    // orients it with vLastVector.
    const Vector normal = MeasureNeighborPoints(host, s, {1, 1, 0}, s.vLastVector);
    EXPECT_EQ(
        host.commands,
        (QStringList{"CB INTERNAL", "VT 1.0,1.03937,0,0,0,1.0,NV", "VT .96063,1.0,0,0,0,1.0,NV",
                     "VT 1.0,.96063,0,0,0,1.0,NV", "BP INTERNAL", "CV 0,0,1.0"}));
    EXPECT_EQ(normal, (Vector{0, 0, 1}));

    // NeighborTouchPoints gives the same three points without touching, taking the offset already
    // in machine units.
    const NeighborTouches t = NeighborTouchPoints({1, 1, 0}, s, 1 / 25.4);
    EXPECT_DOUBLE_EQ(t.vAcross1.Y, 1 + 1 / 25.4);
    EXPECT_DOUBLE_EQ(t.vAhead.X, 1 - 1 / 25.4);
    EXPECT_DOUBLE_EQ(t.vAcross2.Y, 1 - 1 / 25.4);
}

TEST(MeasureNeighborPoints, ANormalIsTakenAsTheHostLeavesIt) {
    // The machine's own plane fit, oriented by "CV": a metric machine, no vDb
    // (the first and third touches fall on the point itself).
    FakeScanHost host;
    host.machine.surfaceNormal = {0, 0.6, 0.8};
    ScanState s;
    s.vPointDirection = {1, 0, 0};
    s.dblScanDirection = 1;
    s.vLastVector = {0, 0, 1};
    // vDb is left zero, so the first and third touches fall on (2,0,0). dblScanDirection = 1 puts
    // the ahead touch one millimetre further along +X.
    const Vector normal = MeasureNeighborPoints(host, s, {2, 0, 0}, s.vLastVector);
    EXPECT_EQ(
        host.commands.mid(1, 3),
        (QStringList{"VT 2.0,0,0,0,0,1.0,NV", "VT 3.0,0,0,0,0,1.0,NV", "VT 2.0,0,0,0,0,1.0,NV"}));
    // Three touches with two on one spot fit no plane: the host's zero normal comes back.
    EXPECT_EQ(normal, Vector());

    // Nor is a normal turned or scaled: one opposed to vLastVector, one of length 5.
    for (const Vector& given : {Vector{0, 0, -1}, Vector{0, 3, 4}, Vector{0, -0.6, -1.6}}) {
        FakeScanHost h;
        // Whatever s[14..16] hold after "CV" is returned as it stands: neither flipped towards
        // vLastVector nor normalised to unit length.
        h.afterCommand = [&h, given](const QString& command) {
            if (command.startsWith(QLatin1String("CV "))) {
                h.values.s[14] = given.X;
                h.values.s[15] = given.Y;
                h.values.s[16] = given.Z;
            }
        };
        // A nonzero vDb makes the three touches distinct.
        s.vDb = {0, 1, 0};
        EXPECT_EQ(MeasureNeighborPoints(h, s, {2, 0, 0}, s.vLastVector), given);
        EXPECT_EQ(h.commands.back(), QStringLiteral("CV 0,0,1.0"));
    }
}

TEST(MeasureNeighborPoints, ACancelDuringATouchEndsItWithTheZeroVector) {
    FakeScanHost host;
    host.bDebug = true;
    // Cancel is raised after the third command, the second VT. No further command is sent, and no
    // trace line is written even though bDebug is set.
    host.afterCommand = [&](const QString&) {
        if (host.commands.size() == 3) // the second "VT"
            host.bCancel = true;
    };
    ScanState s;
    s.vDb = {0, 1, 0};
    s.vPointDirection = {1, 0, 0};
    s.dblScanDirection = 1;
    s.vLastVector = {0, 0, 1};
    host.values.s[16] = 1;
    EXPECT_EQ(MeasureNeighborPoints(host, s, {0, 0, 0}, s.vLastVector), Vector());
    EXPECT_EQ(host.commands.size(), 3);
    EXPECT_TRUE(host.trace.lines.isEmpty());
}

TEST(MeasureNeighborPoints, TraceLinesComeBetweenThePlaneAndTheOrientation) {
    FakeScanHost host;
    host.bDebug = true;
    QStringList order;
    host.afterCommand = [&](const QString& command) {
        // Each entry appends the trace lines written since the previous command, then the command
        // itself, so order shows how the two interleave.
        order << host.trace.lines << command; // lines written before the command
        host.trace.lines.clear();
    };
    ScanState s;
    s.vDb = {0, 1, 0};
    s.vPointDirection = {1, 0, 0};
    s.dblScanDirection = 1;
    s.vLastVector = {0, 0, 1};
    MeasureNeighborPoints(host, s, {0, 0, 0}, s.vLastVector);
    ASSERT_EQ(order.size(), 8);
    // The first four entries are CB and the three VT touches; "neighbour" and the last-vector line
    // are written after BP and before CV.
    EXPECT_EQ(order.mid(4), (QStringList{"BP INTERNAL", "neighbour", "last 0 0 1", "CV 0,0,1.0"}));
}
