// The simulated machine as a crash detector: the whole path of a move is
// checked against the part, and a path into the material stops the machine
// where the ball met the surface, or is noted when collisions only warn.
#include "sim/Collision.h"
#include "SimExecutor.h"
#include "sim/MeshPart.h"
#include "sim/PlanePart.h"
#include "sim/SpherePart.h"

#include <gtest/gtest.h>

namespace {
std::string str(const std::optional<Vec3>& v) {
    return v ? "(" + std::to_string(v->x) + ", " + std::to_string(v->y) + ", " +
                   std::to_string(v->z) + ")"
             : "none";
}

// A plate 100 x 50 x 10 with a block 20 wide and 20 high across its middle:
// the profile (x, z) below, counter-clockwise, extruded along y from 0 to 50.
//
//              (40,30) +--+ (60,30)
//                      |  |
//     (0,10) +---------+  +---------+ (100,10)
//            |                      |
//      (0,0) +----------------------+ (100,0)
std::shared_ptr<MeshPart> plateWithBlock() {
    const double profile[8][2] = {{0, 0},   {100, 0}, {100, 10}, {60, 10},
                                  {60, 30}, {40, 30}, {40, 10},  {0, 10}};
    auto at = [&](int i, double y) { return Vec3{profile[i][0], y, profile[i][1]}; };
    std::vector<MeshPart::Triangle> tris;
    for (int i = 0; i < 8; ++i) {
        const int j = (i + 1) % 8;
        tris.push_back({{at(i, 0), at(j, 50), at(j, 0)}});
        tris.push_back({{at(i, 0), at(i, 50), at(j, 50)}});
    }
    // The ends: the base in two quadrilaterals, the block in one.
    const int quads[3][4] = {{0, 1, 2, 3}, {0, 3, 6, 7}, {6, 3, 4, 5}};
    for (const auto& q : quads)
        for (const auto& [b, c] : {std::pair{1, 2}, std::pair{2, 3}}) {
            tris.push_back({{at(q[0], 0), at(q[b], 0), at(q[c], 0)}});
            tris.push_back({{at(q[0], 50), at(q[c], 50), at(q[b], 50)}});
        }
    return std::make_shared<MeshPart>(std::move(tris), QStringLiteral("plate-with-block"));
}
} // namespace

TEST(PathCollision, APathCollidesWhereTheBallFirstEntersThePart) {
    // The plane z = 0, a ball of radius 1: its centre touches at z = 1.
    const PlanePart plane({0, 0, 0}, {0, 0, 1});
    struct Case {
        const char* what;
        Vec3 from, to;
        std::optional<Vec3> collision;
    };
    const Case cases[] = {
        {"high above", {0, 0, 5}, {10, 0, 5}, std::nullopt},
        {"down through the part", {0, 0, 5}, {10, 0, -5}, Vec3{4, 0, 1}},
        {"away from a touch", {0, 0, 1}, {3, 0, 6}, std::nullopt},
        {"from a touch into the part", {0, 0, 1}, {3, 0, -2}, Vec3{0, 0, 1}},
        {"along the surface in contact", {0, 0, 1}, {10, 0, 1}, std::nullopt},
        {"from inside the part", {0, 0, 0.5}, {0, 0, 9}, Vec3{0, 0, 0.5}},
        {"down onto the surface", {0, 0, 5}, {0, 0, 1}, std::nullopt},
        {"down just past the surface", {0, 0, 5}, {0, 0, 0.99}, Vec3{0, 0, 1}},
        {"no move inside the part", {0, 0, 0.5}, {0, 0, 0.5}, Vec3{0, 0, 0.5}},
    };
    for (const Case& c : cases) {
        const auto hit = PathCollision(plane, c.from, c.to, 1, 1e-6);
        ASSERT_EQ(hit.has_value(), c.collision.has_value()) << c.what << ": " << str(hit);
        if (hit) {
            EXPECT_LT(norm(*hit - *c.collision), 1e-9) << c.what << ": " << str(hit);
        }
    }

    // A sphere of radius 10: a straight line between two points beside it
    // misses it or cuts through it, whatever its end points.
    const SpherePart sphere({0, 0, 0}, 10);
    EXPECT_FALSE(PathCollision(sphere, {20, 0, 0}, {0, 20, 0}, 1, 1e-6));
    const auto chord = PathCollision(sphere, {20, 0, 0.5}, {-20, 0, 0.5}, 1, 1e-6);
    ASSERT_TRUE(chord);
    EXPECT_NEAR(norm(*chord), 11, 1e-9);
    EXPECT_GT(chord->x, 0);
    // From one touched point to the next across the top: the chord sags
    // into the sphere.
    EXPECT_TRUE(PathCollision(sphere, {11, 0, 0}, {0, 0, 11}, 1, 1e-6));
}

TEST(PathCollision, TheMachineStopsThereOrGoesOnAsConfigured) {
    for (bool stop : {true, false}) {
        SCOPED_TRACE(stop ? "stop" : "warn");
        SimConfig config = SimConfig::forUnits(false);
        config.stopOnCollision = stop;
        SimExecutor machine(std::make_shared<PlanePart>(Vec3{0, 0, 0}, Vec3{0, 0, 1}), config);
        EXPECT_FALSE(machine.execute(QStringLiteral("AM X10.0,Y0")).collision);
        const CommandOutcome wm = machine.execute(QStringLiteral("WM X10.0,Y0,Z-5.0"));
        ASSERT_TRUE(wm.collision);
        EXPECT_EQ(*wm.collision, (Vec3{10, 0, 1}));
        EXPECT_EQ(wm.error.has_value(), stop);
        if (stop) {
            EXPECT_EQ(wm.error->number, kHostCollision);
            EXPECT_EQ(wm.error->description, QStringLiteral("collision at (10, 0, 1)"));
            EXPECT_EQ(machine.position(), (Vec3{10, 0, 1}));
        } else {
            EXPECT_EQ(wm.warnings, QStringList{"collision at (10, 0, 1)"});
            EXPECT_EQ(machine.position(), (Vec3{10, 0, -5}));
        }
        // A touch that starts in the material is a collision too.
        SimExecutor inside(std::make_shared<PlanePart>(Vec3{0, 0, 0}, Vec3{0, 0, 1}), config);
        inside.execute(QStringLiteral("AM X0,Y0"));
        EXPECT_FALSE(inside.execute(QStringLiteral("TC XI0,YI0,ZI-60.0")).collision);
        EXPECT_TRUE(inside.execute(QStringLiteral("VT 0,0,-10.0,0,0,1.0,NO")).collision);
    }
}

// A ball that starts in contact is checked over its whole path like any other:
// sliding along the plate into the block, down the block's side into the
// plate, or along a face it never leaves.
TEST(PathCollision, ABallSlidingInContactMeetsWhatStandsInItsWay) {
    const auto part = plateWithBlock();
    // The ball of radius 1 rests on the plate at z = 11, on the block's top at 31.
    ASSERT_NEAR(part->signedDistance({20, 25, 11}, nullptr, nullptr), 1, 1e-12);
    ASSERT_NEAR(part->signedDistance({50, 25, 31}, nullptr, nullptr), 1, 1e-12);
    ASSERT_LT(part->signedDistance({50, 25, 20}, nullptr, nullptr), 0);
    struct Case {
        const char* what;
        Vec3 from, to;
        std::optional<Vec3> collision;
    };
    const Case cases[] = {
        {"along the plate through the block", {10, 25, 11}, {90, 25, 11}, Vec3{39, 25, 11}},
        {"along the plate from just above it",
         {10, 25, 11 + 4e-7},
         {90, 25, 11 + 4e-7},
         Vec3{39, 25, 11 + 4e-7}},
        {"along the plate, slightly rising, through the block",
         {5, 25, 11},
         {95, 25, 12},
         Vec3{39, 25, 11 + 34.0 / 90}},
        {"along the plate just past the block's side",
         {10, 25, 11},
         {39.5, 25, 11},
         Vec3{39, 25, 11}},
        {"along the plate up to the block's side", {10, 25, 11}, {39, 25, 11}, std::nullopt},
        {"along the plate away from the block", {38, 25, 11}, {1, 5, 11}, std::nullopt},
        {"down the block's side into the plate", {39, 25, 25}, {39, 25, 5}, Vec3{39, 25, 11}},
        {"along the block's top and off its edge", {45, 10, 31}, {80, 40, 31}, std::nullopt},
        {"off the plate into the block's side", {70, 25, 11}, {30, 25, 21}, Vec3{61, 25, 13.25}},
    };
    for (const Case& c : cases) {
        const auto hit = PathCollision(*part, c.from, c.to, 1, 1e-6);
        EXPECT_EQ(hit.has_value(), c.collision.has_value()) << c.what << ": " << str(hit);
        if (hit && c.collision) {
            EXPECT_LT(norm(*hit - *c.collision), 1e-6) << c.what << ": " << str(hit);
            // Where it stops the ball is outside the material, so it can move off again.
            EXPECT_GE(part->signedDistance(*hit, nullptr, nullptr) - 1, -1e-6) << c.what;
        }
    }

    // The simulated machine stops at the block's side instead of passing through it.
    SimExecutor machine(part, SimConfig::forUnits(false));
    EXPECT_FALSE(machine.execute(QStringLiteral("WM X10.0,Y25.0,Z11.0")).collision);
    const CommandOutcome slide = machine.execute(QStringLiteral("WM X90.0,Y25.0,Z11.0"));
    ASSERT_TRUE(slide.collision);
    EXPECT_TRUE(slide.error);
    EXPECT_LT(norm(machine.position() - Vec3{39, 25, 11}), 1e-6) << str(machine.position());
}
