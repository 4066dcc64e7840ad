/*
 * Checks the free vector helpers against exact expected values. It covers component-wise
 * arithmetic in argument order, dot product and length, in-place normalising that reports the
 * length, the unit cross product that also reports the raw cross product's length, and projection
 * onto a plane.
 */
#include "scan/Vector.h"

#include <gtest/gtest.h>

namespace {
// EXPECT_DOUBLE_EQ allows a few units in the last place, so results such as 3/5 compare equal to
// the literal 0.6.
void expectVector(const Vector& v, double x, double y, double z) {
    EXPECT_DOUBLE_EQ(v.X, x);
    EXPECT_DOUBLE_EQ(v.Y, y);
    EXPECT_DOUBLE_EQ(v.Z, z);
}
} // namespace

TEST(Vector, ArithmeticKeepsArgumentOrder) {
    expectVector(VecSub({1, 2, 3}, {1, 1, 1}), 0, 1, 2);
    expectVector(VecAdd({1, 2, 3}, {-1, 0.5, 4}), 0, 2.5, 7);
    expectVector(VecScale({1, -2, 3}, -2), -2, 4, -6);
    expectVector(VecCopy({7, 8, 9}), 7, 8, 9);
    // 1*4 + 2*(-5) + 3*6 = 4 - 10 + 18 = 12.
    EXPECT_DOUBLE_EQ(VecDot({1, 2, 3}, {4, -5, 6}), 12);
    EXPECT_DOUBLE_EQ(VecLength({1, 2, 2}), 3);
}

// The zero vector is expected to report length 0 and keep its components, rather than being
// divided by zero.
TEST(Vector, NormalizeLeavesTheZeroVectorAlone) {
    Vector v{3, 0, 4};
    double len = -1;
    VecNormalize(v, len);
    EXPECT_DOUBLE_EQ(len, 5);
    expectVector(v, 0.6, 0, 0.8);

    Vector zero;
    len = -1;
    VecNormalize(zero, len);
    EXPECT_EQ(len, 0);
    expectVector(zero, 0, 0, 0);
}

TEST(Vector, CrossUnitIsRightHandedAndWritesItsLength) {
    struct Case {
        Vector a, b, out;
        double len;
    };
    // (2,0,0) x (0,3,0) = (0,0,6), so out is (0,0,1) and len is 6; parallel or zero operands give
    // a zero cross product, written as out = 0 and len = 0.
    const Case cases[] = {
        {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, 1}, {{0, 1, 0}, {1, 0, 0}, {0, 0, -1}, 1},
        {{2, 0, 0}, {0, 3, 0}, {0, 0, 1}, 6}, {{1, 2, 3}, {2, 4, 6}, {0, 0, 0}, 0}, // parallel
        {{0, 0, 0}, {1, 0, 0}, {0, 0, 0}, 0},
    };
    for (const Case& c : cases) {
        // out starts at 9s so that each case proves it was overwritten.
        Vector out{9, 9, 9};
        double len = -1;
        VecCrossUnit(c.a, c.b, out, len);
        EXPECT_DOUBLE_EQ(len, c.len);
        expectVector(out, c.out.X, c.out.Y, c.out.Z);
    }
}

// The same variable is passed as input and output, and the expected result shows the aliasing does
// not corrupt it.
TEST(Vector, CrossUnitMayWriteIntoAnOperand) {
    Vector a{1, 0, 0};
    double len = 0;
    VecCrossUnit(a, Vector{0, 1, 0}, a, len);
    expectVector(a, 0, 0, 1);
    Vector b{0, 1, 0};
    VecCrossUnit(Vector{1, 0, 0}, b, b, len);
    expectVector(b, 0, 0, 1);
}

// First case: n.(p - p0) = (0,0,1).(1,2,-2) = -2, so p + 2n = (1,2,5). Non-unit case: n.(p - p0) =
// 2, so p - 2*(0,0,2) = (0,0,-3).
TEST(Vector, ProjectToPlaneDropsTheNormalComponent) {
    expectVector(ProjectToPlane({0, 0, 5}, {0, 0, 1}, {1, 2, 3}), 1, 2, 5);
    expectVector(ProjectToPlane({0, 0, 5}, {0, 0, 1}, {4, -2, 5}), 4, -2, 5);
    // A non-unit normal is used as written: p - (n.(p - p0)) n.
    expectVector(ProjectToPlane({0, 0, 0}, {0, 0, 2}, {0, 0, 1}), 0, 0, -3);
}
