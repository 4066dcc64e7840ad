/*
 * Tests the geometry behind the rectangle scan. CompensatePoint moves a ball centre by the radius
 * against the normalised mean of the unit normals of the chords to its two neighbours, and returns
 * that mean through its last argument. ComputePatternGeometry splits the pattern into parts along
 * and across the direction and stores them in ScanState. PatternRefusal returns the text for a
 * pattern that cannot be scanned, or 0.
 */
#include "scan/RectangleScan.h"
#include "scan/ScanTexts.h"

#include <cmath>
#include <gtest/gtest.h>
#include <limits>

TEST(CompensatePoint, MovesAgainstTheMeanChordNormal) {
    struct Case {
        Vector prev, cur, next, planeNormal;
        double radius;
        Vector point, normal;
    };
    // √0.5 is each component of the normalised mean of two perpendicular unit normals.
    const double h = std::sqrt(0.5);
    // Each chord normal is the chord's direction crossed with the plane normal: (1,0,0) × (0,1,0)
    // = (0,0,1) and (0,0,-1) × (0,1,0) = (1,0,0).
    const Case cases[] = {
        // A flat stretch: the normal of the chords, the ball radius below the centre.
        {{0, 0, 1}, {1, 0, 1}, {2, 0, 1}, {0, 1, 0}, 1, {1, 0, 0}, {0, 0, 1}},
        // The plane normal turned over turns the chord normals over.
        {{0, 0, 1}, {1, 0, 1}, {2, 0, 1}, {0, -1, 0}, 1, {1, 0, 2}, {0, 0, -1}},
        // Chord lengths do not weigh: only their directions count.
        {{-10, 0, 0}, {0, 0, 0}, {0.001, 0, 0}, {0, 1, 0}, 0.5, {0, 0, -0.5}, {0, 0, 1}},
        // A corner: the mean of (0, 0, 1) and (1, 0, 0).
        {{0, 0, 0}, {1, 0, 0}, {1, 0, -1}, {0, 1, 0}, 2, {1 - 2 * h, 0, -2 * h}, {h, 0, h}},
    };
    for (const Case& c : cases) {
        // Preset to nines so that every component is seen to be overwritten.
        Vector normal{9, 9, 9};
        const Vector p = CompensatePoint(c.prev, c.cur, c.next, c.planeNormal, c.radius, normal);
        EXPECT_NEAR(p.X, c.point.X, 1e-12);
        EXPECT_NEAR(p.Y, c.point.Y, 1e-12);
        EXPECT_NEAR(p.Z, c.point.Z, 1e-12);
        EXPECT_NEAR(normal.X, c.normal.X, 1e-12);
        EXPECT_NEAR(normal.Y, c.normal.Y, 1e-12);
        EXPECT_NEAR(normal.Z, c.normal.Z, 1e-12);
    }
}

TEST(PatternGeometry, SplitsTheEndPointAlongAndAcrossTheDirection) {
    PatternFields p;
    p.vStart = {1, 1, 0};
    // vD = (0,5,0), with unit vDu = (0,1,0). Start to end is (-4,3,0): its projection on vDu gives
    // dblDa 3 and vA = (0,3,0), and the rest gives vB = (-4,0,0), dblDb 4 and vDb = (-1,0,0).
    p.vDirection = {1, 6, 0}; // direction +Y, length 5
    p.vEnd = {-3, 4, 0};
    ScanState s;
    ComputePatternGeometry(p, s);
    EXPECT_EQ(s.vD, (Vector{0, 5, 0}));
    EXPECT_EQ(s.dblLengthD, 5);
    EXPECT_EQ(s.vDu, (Vector{0, 1, 0}));
    EXPECT_EQ(s.dblDa, 3);
    EXPECT_EQ(s.vA, (Vector{0, 3, 0}));
    EXPECT_EQ(s.vB, (Vector{-4, 0, 0}));
    EXPECT_EQ(s.dblDb, 4);
    EXPECT_EQ(s.vDb, (Vector{-1, 0, 0}));
}

TEST(PatternRefusal, DegeneratePatternsAreRefusedBeforeTheScan) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        const char* what;
        Vector start, direction, end;
        double distance, scans;
        Vector lastVector;
        qint32 text;
    };
    const Vector s{0, 0, 0}, d{10, 0, 0}, e{10, 4, 0}, none;
    // Direction on start is checked first, so all points equal gives DirectionEqualsStart. A
    // non-finite value, or a length overflowing from 1e200, gives NotANumber. The scan count is
    // truncated, so 32767.9 passes, 32768 is refused and negatives pass. A known normal parallel
    // to the direction leaves no scan plane.
    const Case cases[] = {
        {"valid", s, d, e, 2, 3, none, 0},
        {"valid with a known normal", s, d, e, 2, 3, {0, 0, 1}, 0},
        {"direction on start", s, s, e, 2, 3, none, ScanText::DirectionEqualsStart},
        {"all points equal", s, s, s, 2, 3, none, ScanText::DirectionEqualsStart},
        {"end on the line", s, d, {25, 0, 0}, 2, 3, none, ScanText::EndOnStartLine},
        {"end on start", s, d, s, 2, 3, none, ScanText::EndOnStartLine},
        {"NaN point", s, d, {10, nan, 0}, 2, 3, none, ScanText::NotANumber},
        {"infinite scans", s, d, e, 2, inf, none, ScanText::NotANumber},
        {"NaN distance", s, d, e, nan, 3, none, ScanText::NotANumber},
        {"NaN normal", s, d, e, 2, 3, {nan, 0, 1}, ScanText::NotANumber},
        {"overflowing length", s, {1e200, 1e200, 0}, e, 2, 3, none, ScanText::NotANumber},
        {"no distance set", s, d, e, 0, 3, none, ScanText::NoPointDistance},
        {"32767 scans", s, d, e, 2, 32767.9, none, 0},
        {"32768 scans", s, d, e, 2, 32768, none, ScanText::TooManyScans},
        {"negative scans", s, d, e, 2, -40000, none, 0},
        {"normal along the direction", s, d, e, 2, 3, {-3, 0, 0}, ScanText::NoScanPlane},
    };
    for (const Case& c : cases) {
        PatternFields p;
        p.vStart = c.start;
        p.vDirection = c.direction;
        p.vEnd = c.end;
        p.dblPointDistance = c.distance;
        p.dblNumScans = c.scans;
        EXPECT_EQ(PatternRefusal(p, c.lastVector), c.text) << c.what;
    }
}
