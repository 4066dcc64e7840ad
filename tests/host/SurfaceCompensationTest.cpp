// The host's surface compensation on ball centres of known surfaces: every
// centre one ball radius off the exact surface, as a machine touches it. The
// surface points found must lie on the surface; where the centres cannot tell
// the slope across a line, the rule for that case holds exactly.
#include "host/SurfaceCompensation.h"
#include "host/HeightFit.h"
#include "sim/CylinderPart.h"
#include "sim/PlanePart.h"
#include "sim/SpherePart.h"
#include "sim/WavePart.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

namespace {

constexpr double kRadius = 1; // the ball's

// A grid of lines over a part: line s, point i stands over
// origin + along * (i * step) + across * (s * spacing), its centre one ball
// radius off the surface there. The approach is the true normal tilted by 4
// degrees about `along`, as a probe that came close to the normal.
struct Grid {
    Vec3 origin, along{1, 0, 0}, across{0, 1, 0};
    double step = 1, spacing = 1;
    int lines = 5, points = 12;
};

QList<QList<LineTouch>> touches(const Part& part, const Grid& g) {
    QList<QList<LineTouch>> lines;
    for (int s = 0; s < g.lines; ++s) {
        QList<LineTouch> line;
        for (int i = 0; i < g.points; ++i) {
            const Vec3 over = g.origin + g.along * (i * g.step) + g.across * (s * g.spacing);
            Vec3 foot, normal;
            part.signedDistance(over, &foot, &normal);
            const double tilt = 4 * M_PI / 180;
            const Vec3 side = unit(cross(g.along, normal));
            line.append({foot + normal * kRadius, normal * std::cos(tilt) + side * std::sin(tilt)});
        }
        lines.append(line);
    }
    return lines;
}

double worstDeviation(const Part& part, const QList<QList<SurfacePoint>>& found) {
    double worst = 0;
    for (const QList<SurfacePoint>& line : found)
        for (const SurfacePoint& p : line)
            worst = std::max(worst, std::fabs(part.signedDistance(p.point)));
    return worst;
}

struct SurfaceCase {
    const char* name;
    std::shared_ptr<Part> part;
    Grid grid;
    double tolerance; // worst deviation, mm
    double inner;     // the same, of the points with neighbours on every side
};

std::shared_ptr<Part> plane(const Vec3& point, const Vec3& normal) {
    return std::make_shared<PlanePart>(point, normal);
}
std::shared_ptr<Part> cylinder(double radius) {
    return std::make_shared<CylinderPart>(Vec3{0, 0, 0}, Vec3{0, 1, 0}, radius);
}

TEST(SurfaceCompensation, PointsLieOnTheSurfaceOfPartsOfEveryKindAndOrientation) {
    const Vec3 x{1, 0, 0}, y{0, 1, 0}, z{0, 0, 1};
    const SurfaceCase cases[] = {
        {"plane facing up", plane({0, 0, 2}, z), {{-5, -2, 10}}, 1e-12, 1e-12},
        {"plane facing down", plane({0, 0, 2}, -z), {{-5, -2, -10}}, 1e-12, 1e-12},
        {"plane facing -x, lines along z",
         plane({3, 0, 0}, -x),
         {{-4, -2, -5}, z, y},
         1e-12,
         1e-12},
        {"tilted plane", plane({0, 0, 10}, {0.3, -0.2, 0.9}), {{-5, -2, 20}}, 1e-12, 1e-12},
        {"plane along the diagonal, lines across its slope",
         plane({1, 1, 1}, {1, 1, 1}),
         {{0, 0, 9}, unit(Vec3{1, -1, 0}), -z},
         1e-12,
         1e-12},
        {"sphere, a patch off its top",
         std::make_shared<SpherePart>(Vec3{5, -3, 2}, 25),
         {{-5, 4, 40}, x, y, 0.75, 1.5, 7, 15},
         1e-8,
         1e-10},
        {"cylinder, lines across its axis",
         cylinder(20),
         {{-12, -6, 30}, x, y, 0.6, 3, 5, 30},
         1e-8,
         1e-10},
        {"cylinder, lines along its axis",
         cylinder(20),
         {{-12, -6, 30}, y, x, 1, 1.5, 9, 12},
         1e-8,
         1e-10},
        // Its corners, fitted from one side only, lie farthest.
        {"wave",
         std::make_shared<WavePart>(Vec3{0, 0, 0}, z, x, 3, 40, 60),
         {{-20, -15, 0}, x, y, 1, 3, 11, 40},
         3e-4,
         2e-5},
        {"sphere, three lines of three points",
         std::make_shared<SpherePart>(Vec3{0, 0, 0}, 25),
         {{6, 4, 40}, x, y, 1, 1, 3, 3},
         1e-7,
         1e-8},
    };
    for (const SurfaceCase& c : cases) {
        SCOPED_TRACE(c.name);
        const auto& part = c.part;
        const auto found = CompensateSurface(touches(*part, c.grid), kRadius);
        ASSERT_EQ(found.size(), c.grid.lines);
        for (const QList<SurfacePoint>& line : found) {
            ASSERT_EQ(line.size(), c.grid.points);
            for (const SurfacePoint& p : line) {
                EXPECT_EQ(p.source, NormalSource::Surface);
                EXPECT_NEAR(norm(p.normal), 1, 1e-12);
            }
        }
        EXPECT_LE(worstDeviation(*part, found), c.tolerance);
        double inner = 0; // on the lines between others, between their ends
        for (int s = 1; s + 1 < found.size(); ++s)
            for (int i = 1; i + 1 < found[s].size(); ++i)
                inner = std::max(inner, std::fabs(part->signedDistance(found[s][i].point)));
        EXPECT_LE(inner, c.inner);
    }
}

// A single line carries no slope across it: the normal is the approach
// made perpendicular to the line, which is exact where the surface's normal
// lies in the plane of the line and the approach.
TEST(SurfaceCompensation, ASingleLineTakesItsSlopeAcrossFromTheApproach) {
    const SpherePart ball({0, 0, 0}, 25);
    const Part& sphere = ball;
    // Through the top, approached from within the line's own plane: exact.
    QList<LineTouch> line;
    for (int i = -8; i <= 8; ++i) {
        const Vec3 n = unit(Vec3{double(i), 0, 20});
        const Vec3 tangent{n.z, 0, -n.x};
        line.append({n * 26, unit(n + tangent * 0.1)});
    }
    const auto found = CompensateSurface({line}, kRadius);
    ASSERT_EQ(found.size(), 1);
    for (const SurfacePoint& p : found[0]) {
        EXPECT_EQ(p.source, NormalSource::Line);
        EXPECT_NEAR(sphere.signedDistance(p.point), 0, 1e-8);
    }

    // Along a plane that slopes across the line and along it, approached from
    // above: the normal is the approach made perpendicular to the line, in
    // the line's vertical plane.
    const Vec3 tilted = unit(Vec3{-0.3, 0.4, 1});
    const Vec3 tangent = unit(Vec3{1, 0, 0.3}); // the line's direction on that plane
    QList<LineTouch> across;
    for (int i = 0; i < 10; ++i)
        across.append({tangent * (1.2 * i) + tilted * kRadius, {0, 0, 1}});
    const Vec3 expected = unit(Vec3{0, 0, 1} - tangent * tangent.z);
    const auto sloped = CompensateSurface({across}, kRadius);
    for (const SurfacePoint& p : sloped[0]) {
        EXPECT_EQ(p.source, NormalSource::Line);
        EXPECT_NEAR(norm(p.normal - expected), 0, 1e-12);
    }
}

TEST(SurfaceCompensation, TooFewCentresFallBackStepByStep) {
    const Vec3 approach = unit(Vec3{0.1, 0, 1});
    // Alone: the approach itself.
    auto found = CompensateSurface({{{Vec3{1, 2, 3}, approach}}}, kRadius);
    ASSERT_EQ(found.size(), 1);
    ASSERT_EQ(found[0].size(), 1);
    EXPECT_EQ(found[0][0].source, NormalSource::Approach);
    EXPECT_NEAR(norm(found[0][0].normal - approach), 0, 1e-15);
    EXPECT_NEAR(norm(found[0][0].point - (Vec3{1, 2, 3} - approach * kRadius)), 0, 1e-15);

    // Two on a line: perpendicular to their chord, on the approach's side.
    found = CompensateSurface({{{Vec3{0, 0, 1}, approach}, {Vec3{1, 0, 1.5}, approach}}}, kRadius);
    for (const SurfacePoint& p : found[0]) {
        EXPECT_EQ(p.source, NormalSource::Line);
        EXPECT_NEAR(dot(p.normal, unit(Vec3{1, 0, 0.5})), 0, 1e-12);
        EXPECT_GT(dot(p.normal, approach), 0);
    }

    // Nothing, and an empty line among others: the same shape back.
    EXPECT_TRUE(CompensateSurface({}, kRadius).isEmpty());
    const PlanePart plane({0, 0, 0}, {0, 0, 1});
    auto lines = touches(plane, {{0, 0, 5}});
    lines[2].clear();
    found = CompensateSurface(lines, kRadius);
    ASSERT_EQ(found.size(), 5);
    EXPECT_TRUE(found[2].isEmpty());
    EXPECT_EQ(found[1].size(), 12);
    EXPECT_LE(worstDeviation(plane, found), 1e-12);
}

// A line that stopped short lends its centres to the points beside it only
// where it runs beside them: a raised stub of a line leaves the far points
// of its neighbours untouched.
TEST(SurfaceCompensation, ALineThatStoppedShortJoinsOnlyWhereItRuns) {
    const PlanePart plane({0, 0, 0}, {0, 0, 1});
    auto lines = touches(plane, {{0, 0, 5}, {1, 0, 0}, {0, 1, 0}, 1, 1, 5, 25});
    lines[2] = lines[2].mid(0, 5);
    for (LineTouch& t : lines[2])
        t.centre.z += 0.5;
    const auto found = CompensateSurface(lines, kRadius);
    for (int s : {1, 3})
        for (qsizetype i = 10; i < found[s].size(); ++i) {
            SCOPED_TRACE(testing::Message() << "line " << s << ", point " << i);
            EXPECT_NEAR(found[s][i].normal.z, 1, 1e-12);
            EXPECT_EQ(found[s][i].source, NormalSource::Surface);
        }
    // Where it runs, it bends its neighbours (as a step in a surface would).
    EXPECT_LT(found[1][1].normal.z, 0.999);
}

// The fit keeps a term only where the points spread enough to tell it.
TEST(HeightFit, AnswersTheSlopesThePointsCanTell) {
    // w = 0.3 u - 0.2 v + 0.1 u^2 - 0.05 u v + 0.02 v^2 + 0.01 u^3
    auto height = [](double u, double v) {
        return 0.3 * u - 0.2 * v + 0.1 * u * u - 0.05 * u * v + 0.02 * v * v + 0.01 * u * u * u;
    };
    auto samples = [&](std::initializer_list<double> vs) {
        std::vector<HeightSample> out;
        for (double v : vs)
            for (double u = -2; u <= 2; u += 1)
                out.push_back({u, v, height(u, v)});
        return out;
    };
    const struct {
        const char* name;
        std::vector<HeightSample> points;
        bool acrossKnown;
        int terms;
    } cases[] = {
        {"three lines", samples({-1, 0, 1}), true, 9},
        {"two lines", samples({0, 1}), true, 7},
        {"one line", samples({0}), false, 4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const HeightFit fit = FitHeight(c.points);
        EXPECT_EQ(fit.terms, c.terms);
        EXPECT_TRUE(fit.slopeUKnown);
        EXPECT_NEAR(fit.slopeU, 0.3, 1e-12);
        EXPECT_EQ(fit.slopeVKnown, c.acrossKnown);
        if (c.terms == 9) {
            EXPECT_NEAR(fit.slopeV, -0.2, 1e-12);
        }
    }
    EXPECT_EQ(FitHeight({{0, 0, 4}}).terms, 1);
    EXPECT_FALSE(FitHeight({{0, 0, 4}}).slopeUKnown);
}

} // namespace
