// The agent scanning known surfaces on the simulator: on a tilted plane, on a
// cylinder scanned across its axis and on a sphere scanned through its centre,
// every compensated point lies on the true surface and every ball centre on
// the surface offset by the ball radius, within 1e-6 mm, in millimetres and
// in inches, in each working plane.
#include "TestHost.h"
#include "E2E.h"

#include "sim/CylinderPart.h"
#include "sim/Deviation.h"
#include "sim/PlanePart.h"
#include "sim/SpherePart.h"

#include <cmath>

namespace {

// The working planes reached by turning the axes: the canonical set-up has its
// clearance axis along Z; (x,y,z) -> (z,x,y) puts it along X, (y,z,x) along Y.
struct Plane {
    const char* name;
    int turn;
};
Vec3 turned(const Vec3& v, int turn) {
    switch (turn) {
    case 1:
        return {v.z, v.x, v.y};
    case 2:
        return {v.y, v.z, v.x};
    default:
        return v;
    }
}

// A part and its pattern in the canonical set-up, in millimetres (f scales to
// the machine's unit, r is the ball radius in it).
struct PartSetup {
    const char* name;
    std::function<std::shared_ptr<Part>(int turn, double f)> part;
    std::function<PartPattern(double f, double r)> pattern;
};

// The first scan's three starting touches lie on the line towards the
// direction point, not on the surface's tangent; on a curved surface the
// first point's compensation then errs by about d^4 sin^2(a), a the start's
// angle from the apex. The curved patterns keep a = 25 degrees at d = 0.5 mm.
constexpr double kHalfAngle = 25.0 * M_PI / 180.0;

std::vector<PartSetup> setups() {
    return {
        {"tilted plane",
         [](int t, double f) {
             return std::make_shared<PlanePart>(turned(Vec3{0, 0, 10}, t) * f,
                                                turned(Vec3{0.3, -0.2, 0.9}, t));
         },
         [](double f, double r) {
             PartPattern p = PlanePart(Vec3{0, 0, 10} * f, {0.3, -0.2, 0.9}).defaultPattern(r, f);
             p.scans = 7;
             return p;
         }},
        {"cylinder across its axis",
         [](int t, double f) {
             return std::make_shared<CylinderPart>(turned(Vec3{2, 0, -5}, t) * f,
                                                   turned(Vec3{0, 1, 0}, t), 20 * f);
         },
         [](double f, double r) {
             // Axis along y through (2, 0, -5): the cross sections are planes y = const.
             const double rho = 20 * f + r;
             PartPattern p;
             p.start =
                 Vec3{2, -15, -5} * f + Vec3{-std::sin(kHalfAngle), 0, std::cos(kHalfAngle)} * rho;
             p.direction =
                 Vec3{2, -15, -5} * f + Vec3{std::sin(kHalfAngle), 0, std::cos(kHalfAngle)} * rho;
             p.end = p.direction + Vec3{0, 30, 0} * f;
             p.distance = 0.5 * f;
             p.scans = 5;
             return p;
         }},
        {"sphere through its centre",
         [](int t, double f) {
             return std::make_shared<SpherePart>(turned(Vec3{5, -3, 2}, t) * f, 25 * f);
         },
         [](double f, double r) {
             // One scan in the plane y = -3, which holds the centre.
             const double rho = 25 * f + r;
             PartPattern p;
             p.start =
                 Vec3{5, -3, 2} * f + Vec3{-std::sin(kHalfAngle), 0, std::cos(kHalfAngle)} * rho;
             p.direction =
                 Vec3{5, -3, 2} * f + Vec3{std::sin(kHalfAngle), 0, std::cos(kHalfAngle)} * rho;
             p.end = p.direction + Vec3{0, 10, 0} * f;
             p.distance = 0.5 * f;
             p.scans = 1;
             return p;
         }},
    };
}

struct ScanRunOutcome {
    ScanResult result;
    std::shared_ptr<TestHost> host;
    std::shared_ptr<Part> part;
    double radius = 0;
};

ScanRunOutcome scan(const PartSetup& setup, const Plane& plane, bool inches, bool compensate) {
    const double f = inches ? 1 / 25.4 : 1.0;
    SimConfig config = SimConfig::forUnits(inches);
    // The pattern and the start position come from the canonical set-up, turned.
    const PartPattern suggested = setup.pattern(f, 0.5 * config.probeDiameter);
    config.home = turned(setup.part(0, f)->homePosition(config.mm()), plane.turn);
    ScanRunOutcome run;
    run.part = setup.part(plane.turn, f);
    run.radius = 0.5 * config.probeDiameter;
    run.host = std::make_shared<TestHost>(run.part, config);
    ScanRequest request;
    request.pattern.start = turned(suggested.start, plane.turn);
    request.pattern.direction = turned(suggested.direction, plane.turn);
    request.pattern.end = turned(suggested.end, plane.turn);
    request.pattern.distance = suggested.distance;
    request.pattern.scans = suggested.scans;
    request.pattern.compensate = compensate;
    request.timeoutMs = 120000;
    run.result = RunScan(run.host, request);
    return run;
}

TEST(ScanAccuracy, PointsLieOnTheTrueSurfaceInEveryUnitAndWorkingPlane) {
    const Plane planes[] = {{"XY", 0}, {"YZ", 1}, {"ZX", 2}};
    for (const PartSetup& setup : setups())
        for (const Plane& plane : planes)
            for (bool inches : {false, true})
                for (bool compensate : {true, false}) {
                    const std::string what =
                        std::string(setup.name) + ", plane " + plane.name +
                        (inches ? ", inch" : ", mm") +
                        (compensate ? ", compensated points" : ", ball centres");
                    SCOPED_TRACE(what);
                    const ScanRunOutcome run = scan(setup, plane, inches, compensate);
                    ASSERT_TRUE(run.result.finished) << Explain(run.result);
                    EXPECT_EQ(run.result.plane, QString::fromLatin1(plane.name));
                    ASSERT_GT(run.host->points.size(), 20);
                    EXPECT_TRUE(run.host->hostErrors.isEmpty());
                    const double tolerance = 1e-6 * (inches ? 1 / 25.4 : 1.0);
                    double worst = 0;
                    for (const ReportedPoint& p : run.host->points) {
                        EXPECT_EQ(p.compensated, compensate);
                        worst =
                            std::max(worst, std::fabs(PointDeviation(*run.part, p, run.radius)));
                    }
                    EXPECT_LE(worst, tolerance) << "worst deviation " << worst;
                }
}

} // namespace
