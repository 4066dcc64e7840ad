// Ball contact on every kind of part: the ball centre at contact lies on the
// surface offset by the ball radius, the contact point on the surface, and no
// earlier point of the path reaches the surface.
#include "sim/CylinderPart.h"
#include "sim/PlanePart.h"
#include "sim/SpherePart.h"
#include "sim/WavePart.h"

#include <gtest/gtest.h>
#include <random>

namespace {

struct PartCase {
    const char* name;
    std::shared_ptr<Part> part;
    Vec3 aim;     // a point near the surface that the rays aim at
    double reach; // how far from `aim` the rays start
};

std::vector<PartCase> parts() {
    return {
        {"plane", std::make_shared<PlanePart>(Vec3{1, 2, 3}, Vec3{0.3, -0.2, 0.9}), Vec3{1, 2, 3},
         10},
        {"sphere", std::make_shared<SpherePart>(Vec3{5, -3, 2}, 25), Vec3{5, -3, 27}, 10},
        {"cylinder", std::make_shared<CylinderPart>(Vec3{0, 0, 0}, Vec3{1, 1, 0}, 20),
         Vec3{0, 0, 20}, 10},
        {"wave", std::make_shared<WavePart>(Vec3{0, 0, 0}, Vec3{0, 0, 1}, Vec3{1, 0, 0}, 3, 40, 60),
         Vec3{7, 3, 0}, 8},
        {"tilted wave",
         std::make_shared<WavePart>(Vec3{10, 0, 5}, Vec3{0.2, 0.9, 0.1}, Vec3{0, 0, 1}, 2, 30, 0),
         Vec3{10, 0, 5}, 8},
        {"wave in inches",
         std::shared_ptr<Part>(
             WavePart(Vec3{0, 0, 0}, Vec3{0, 0, 1}, Vec3{1, 0, 0}, 3, 40, 60).scaled(1 / 25.4)),
         Vec3{7 / 25.4, 3 / 25.4, 0}, 8 / 25.4},
    };
}

TEST(PartContact, BallCentreOnOffsetSurfaceAndNothingEarlier) {
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> unitDist(-1, 1);
    for (const PartCase& c : parts()) {
        SCOPED_TRACE(c.name);
        const double r = c.reach / 10;
        int contacts = 0;
        for (int i = 0; i < 300; ++i) {
            Vec3 normal;
            c.part->signedDistance(c.aim, nullptr, &normal);
            // Rays start on the probe side, somewhat off the normal, and aim at a
            // point scattered around `aim`.
            const Vec3 jitter{unitDist(rng), unitDist(rng), unitDist(rng)};
            const Vec3 from = c.aim + unit(normal + jitter * 0.6) * c.reach;
            const Vec3 target =
                c.aim + Vec3{unitDist(rng), unitDist(rng), unitDist(rng)} * (c.reach / 3);
            const Vec3 dir = unit(target - from);
            if (c.part->signedDistance(from, nullptr, nullptr) <= r)
                continue;
            const auto contact = c.part->contact(from, dir, 3 * c.reach, r);
            if (!contact)
                continue;
            ++contacts;
            EXPECT_NEAR(c.part->signedDistance(contact->centre, nullptr, nullptr), r, 1e-9);
            EXPECT_NEAR(c.part->signedDistance(contact->point, nullptr, nullptr), 0, 1e-9);
            EXPECT_NEAR(norm(contact->centre - contact->point), r, 1e-9);
            EXPECT_NEAR(norm(contact->centre - (from + dir * contact->travel)), 0,
                        1e-12 * (1 + c.reach));
            EXPECT_NEAR(dot(contact->normal, unit(contact->centre - contact->point)), 1, 1e-9);
            // No point of the path before the contact reaches the surface.
            for (int k = 0; k < 200; ++k) {
                const double t = contact->travel * k / 200.0;
                ASSERT_GT(c.part->signedDistance(from + dir * t, nullptr, nullptr), r - 1e-12)
                    << "at " << t;
            }
        }
        EXPECT_GT(contacts, 100);
    }
}

TEST(PartContact, FreePathStartInContactAndShortTravel) {
    for (const PartCase& c : parts()) {
        SCOPED_TRACE(c.name);
        const double r = 1;
        Vec3 foot, normal;
        c.part->signedDistance(c.aim, &foot, &normal);
        const Vec3 above = foot + normal * 5;
        // Moving away from the part finds nothing.
        EXPECT_FALSE(c.part->contact(above, normal, 100, r));
        // A ball already touching touches at once, where it is.
        const Vec3 touching = foot + normal * 0.5;
        const auto now = c.part->contact(touching, -normal, 10, r);
        ASSERT_TRUE(now);
        EXPECT_EQ(now->travel, 0);
        EXPECT_EQ(now->centre, touching);
        // The travel limits the search: the surface is about 4 away.
        EXPECT_FALSE(c.part->contact(above, -normal, 3.5, r));
        EXPECT_TRUE(c.part->contact(above, -normal, 4.5, r));
    }
}

TEST(PartContact, ClosedFormsAgainstHandComputedContacts) {
    // Plane z = 0, ball of radius 1 falling from z = 10: centre at z = 1 after 9.
    PlanePart plane({0, 0, 0}, {0, 0, 2});
    auto c = plane.contact({3, 4, 10}, {0, 0, -1}, 20, 1);
    ASSERT_TRUE(c);
    EXPECT_DOUBLE_EQ(c->travel, 9);
    EXPECT_EQ(c->point, (Vec3{3, 4, 0}));
    // Sphere radius 25 at the origin, ball radius 2 along -x from x = 40: centre at 27.
    SpherePart sphere({0, 0, 0}, 25);
    c = sphere.contact({40, 0, 0}, {-1, 0, 0}, 20, 2);
    ASSERT_TRUE(c);
    EXPECT_DOUBLE_EQ(c->travel, 13);
    EXPECT_EQ(c->point, (Vec3{25, 0, 0}));
    // A ray passing 26.5 from the centre misses a ball-centre sphere of radius 26.
    EXPECT_FALSE(sphere.contact({-40, 26.5, 0}, {1, 0, 0}, 100, 1));
    // Cylinder radius 20 along y: moving along the axis never touches.
    CylinderPart cylinder({0, 0, 0}, {0, 1, 0}, 20);
    EXPECT_FALSE(cylinder.contact({0, -50, 30}, {0, 1, 0}, 100, 1));
    c = cylinder.contact({0, 7, 30}, {0, 0, -1}, 100, 1);
    ASSERT_TRUE(c);
    EXPECT_DOUBLE_EQ(c->travel, 9);
    EXPECT_EQ(c->point, (Vec3{0, 7, 20}));
}

TEST(PartContact, WaveClosestPointMatchesDenseSearch) {
    const WavePart wave({0, 0, 0}, {0, 0, 1}, {1, 0, 0}, 3, 40, 60);
    std::mt19937 rng(3);
    std::uniform_real_distribution<double> along(-50, 50), height(-2, 6);
    for (int i = 0; i < 40; ++i) {
        const Vec3 p{along(rng), along(rng), 0};
        const Vec3 q = wave.surfacePoint(p.x, p.y) + Vec3{0, 0, height(rng)};
        Vec3 foot;
        const double d = wave.signedDistance(q, &foot, nullptr);
        // The best of a dense grid of surface points, refined twice.
        double bu = p.x, bv = p.y, best = 1e300;
        for (double span : {8.0, 0.2, 0.005}) {
            const double cu = bu, cv = bv;
            for (int a = -40; a <= 40; ++a)
                for (int b = -40; b <= 40; ++b) {
                    const double u = cu + span * a / 40, v = cv + span * b / 40;
                    const double dist = norm(q - wave.surfacePoint(u, v));
                    if (dist < best) {
                        best = dist;
                        bu = u;
                        bv = v;
                    }
                }
        }
        EXPECT_LE(std::fabs(d), best + 1e-12);
        EXPECT_NEAR(std::fabs(d), best, 1e-6);
        EXPECT_NEAR(norm(foot - wave.surfacePoint(bu, bv)), 0, 1e-3);
        EXPECT_EQ(d > 0, q.z > wave.surfacePoint(q.x, q.y).z);
    }
}

TEST(PartContact, ScaledPartIsTheSameShapeInAnotherUnit) {
    const WavePart wave({1, 2, 3}, {0, 0.1, 1}, {1, 0, 0}, 3, 40, 0);
    const auto inch = wave.scaled(1 / 25.4);
    for (const Vec3& p : {Vec3{5, 5, 9}, Vec3{-20, 3, 1}, Vec3{13, -8, 6}})
        EXPECT_NEAR(inch->signedDistance(p * (1 / 25.4), nullptr, nullptr) * 25.4,
                    wave.signedDistance(p, nullptr, nullptr), 1e-9);
}

} // namespace
