// The simulated machine as a crash detector: the whole path of a move is
// checked against the part, and a path into the material stops the machine
// where the ball met the surface, or is noted when collisions only warn.
#include "sim/Collision.h"
#include "sim/PlanePart.h"
#include "SimExecutor.h"
#include "sim/SpherePart.h"

#include <gtest/gtest.h>

namespace {
std::string str(const std::optional<Vec3>& v) {
    return v ? "(" + std::to_string(v->x) + ", " + std::to_string(v->y) + ", " +
                   std::to_string(v->z) + ")"
             : "none";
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
