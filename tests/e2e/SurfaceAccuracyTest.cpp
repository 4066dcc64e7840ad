// The host's surface compensation of real scans: the agent scans parts on the
// simulator, the host compensates from the ball centres the machine measured,
// and the simulator's own deviation judges both the agent's points and the
// host's.
#include "E2E.h"
#include "hostapp/ScanOptions.h"
#include "TestHost.h"

#include "host/SurfaceCompensation.h"
#include "sim/Deviation.h"
#include "sim/PartFile.h"
#include "sim/PlanePart.h"

#include <cmath>

namespace {

struct Scanned {
    ScanResult result;
    std::shared_ptr<TestHost> host;
    Deviation agent, surface;
    qsizetype surfacePoints = 0;
};

std::shared_ptr<Part> builtin(const char* name) {
    return std::shared_ptr<Part>(
        PartFromJson(BuiltinPartText(QString::fromLatin1(name)), QString::fromLatin1(name)));
}

// Scans the part's own pattern, changed by `adjust`.
Scanned scan(const std::shared_ptr<Part>& part, const std::function<void(ScanRequest&)>& adjust) {
    const SimConfig config = SimConfig::forUnits(false);
    const double r = 0.5 * config.probeDiameter;
    ScanRequest request;
    request.pattern = SuggestedPattern(*part, config);
    request.timeoutMs = 120000;
    if (adjust)
        adjust(request);
    Scanned s;
    s.host = std::make_shared<TestHost>(part, config);
    s.result = RunScan(s.host, request);
    s.agent = ComputeDeviation(*part, s.host->points, r);
    QList<ReportedPoint> surface;
    const auto found = CompensateReported(*s.host, r);
    for (qsizetype i = 0; i < found.size(); ++i)
        if (found[i]) {
            ReportedPoint q = s.host->points[i];
            q.point = found[i]->point;
            q.compensated = true;
            surface << q;
        }
    s.surfacePoints = surface.size();
    s.surface = ComputeDeviation(*part, surface, r);
    return s;
}

struct AccuracyCase {
    const char* name;
    std::shared_ptr<Part> part;
    std::function<void(ScanRequest&)> adjust;
    double max;  // the surface points' worst deviation at most, mm
    double rms;  // and their RMS
    bool finish; // the scan runs to its normal finish
    // No worse than the agent's own points (beyond the goal's precision); the
    // traced scan's points are the machine's, which compensates exactly.
    bool asGoodAsTheAgent = true;
};

TEST(SurfaceAccuracy, TheHostsPointsLieOnTheTrueSurface) {
    auto scans = [](double n) { return [n](ScanRequest& r) { r.pattern.scans = n; }; };
    const AccuracyCase cases[] = {
        // The goals: the demo wave and the built-in sphere within 0.001 mm
        // (RMS 0.0002 mm); the cylinder and planes of any orientation as close
        // as the agent's points or closer (1e-6 mm).
        {"demo wave", builtin("wave"), {}, 0.001, 0.0002, true},
        {"built-in sphere", builtin("sphere"), {}, 0.001, 0.0002, true},
        {"built-in cylinder", builtin("cylinder"), {}, 1e-6, 1e-6, true},
        {"built-in plane", builtin("plane"), {}, 1e-6, 1e-6, true},
        {"built-in tilted plane", builtin("tilted-plane"), {}, 1e-6, 1e-6, true},
        {"plane facing x", std::make_shared<PlanePart>(Vec3{4, 0, 0}, Vec3{1, 0, 0}), scans(4),
         1e-6, 1e-6, true},
        {"plane facing -y, tilted", std::make_shared<PlanePart>(Vec3{0, -3, 1}, Vec3{0.2, -1, 0.5}),
         scans(4), 1e-6, 1e-6, true},
        {"plane facing down", std::make_shared<PlanePart>(Vec3{0, 0, 5}, Vec3{0.1, 0.1, -1}),
         scans(4), 1e-6, 1e-6, true},
        // One scan: nothing beside it, the slope across from the approach.
        {"one scan over the wave", builtin("wave"), scans(1), 1e-6, 1e-6, true},
        {"one scan through the sphere's centre", builtin("sphere"), scans(1), 1e-6, 1e-6, true},
        // Few points: three scans of a dozen points at 3 mm.
        {"few points on the sphere", builtin("sphere"),
         [](ScanRequest& r) {
             r.pattern.distance = 3;
             r.pattern.scans = 3;
         },
         0.003, 0.001, true},
        // A scan cancelled in its fifth line: the points at the end of the
        // fourth, beside nothing, are edge points.
        {"a scan of the sphere cancelled", builtin("sphere"),
         [](ScanRequest& r) { r.cancelAfterPoints = 250; }, 0.001, 0.0002, false},
        {"traced scan of the wave", builtin("wave"), [](ScanRequest& r) { r.traced = true; }, 0.001,
         0.0002, true, false},
    };
    for (const AccuracyCase& c : cases) {
        SCOPED_TRACE(c.name);
        const Scanned s = scan(c.part, c.adjust);
        EXPECT_EQ(s.result.finished, c.finish) << Explain(s.result);
        ASSERT_GT(s.host->points.size(), 10);
        EXPECT_EQ(s.surfacePoints, s.host->points.size()); // every point has its touch
        EXPECT_LE(s.surface.max, c.max) << "agent's worst " << s.agent.max;
        EXPECT_LE(s.surface.rms, c.rms);
        if (c.asGoodAsTheAgent) {
            EXPECT_LE(s.surface.max, std::max(s.agent.max, 1e-6)) << "agent's " << s.agent.max;
        }
    }
}

// Each reported point belongs to the touch it was measured at: on a flat
// part without compensation the agent reports the ball centre itself (the
// contour scan one touch late, the traced scan at once), in its scan.
TEST(SurfaceAccuracy, EveryPointBelongsToItsOwnTouch) {
    for (bool traced : {false, true}) {
        SCOPED_TRACE(traced ? "traced scan" : "contour scan");
        const Scanned s = scan(builtin("plane"), [traced](ScanRequest& r) {
            r.pattern.compensate = false;
            r.pattern.scans = 3;
            r.traced = traced;
        });
        ASSERT_TRUE(s.result.finished) << Explain(s.result);
        EXPECT_EQ(s.host->scanLines, 3);
        for (const ReportedPoint& p : s.host->points) {
            ASSERT_GE(p.touch, 0);
            const MeasuredTouch& t = s.host->touches[p.touch];
            EXPECT_FALSE(t.construction);
            EXPECT_EQ(t.scan, p.scan);
            EXPECT_LE(norm(t.centre - p.point), 1e-9) << p.point.x << ", " << p.point.y;
        }
    }
}

} // namespace
