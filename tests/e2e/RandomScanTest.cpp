// Patterns drawn at random on planes of any orientation, spheres, cylinders
// and waves, in millimetres and inches, with the working plane computed by the
// agent or set to the one that fits the surface, compensation on and off, and
// random stops: the probe never collides with the part, no command carries a
// number that is not finite or a zero vector, every point lies where the
// method puts it, and the data file holds exactly the reported points.
// The seed of a run is printed when it fails; MORVANE_RANDOM_SEED replays one.
#include "TestHost.h"
#include "E2E.h"

#include "common/PlaneMachine.h"
#include "platform/Locale.h"
#include "sim/Collision.h"
#include "sim/CylinderPart.h"
#include "sim/Deviation.h"
#include "sim/PlanePart.h"
#include "sim/SpherePart.h"
#include "sim/WavePart.h"

#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <cmath>
#include <random>

namespace {

constexpr int kRuns = 48;
constexpr quint32 kFirstSeed = 20261213;

struct Draw {
    QString what;
    std::shared_ptr<Part> part;
    bool curved = false;
    double rho = 0; // the smallest radius of curvature of the surface, mm
    ScanPattern pattern;
    SimConfig config;
    int cancelAfter = -1;
};

class Random {
public:
    explicit Random(quint32 seed) : engine(seed) {}
    double uniform(double a, double b) {
        return std::uniform_real_distribution<double>(a, b)(engine);
    }
    int integer(int a, int b) { return std::uniform_int_distribution<int>(a, b)(engine); }
    bool coin() { return integer(0, 1) == 1; }
    Vec3 direction() {
        for (;;) {
            const Vec3 v{uniform(-1, 1), uniform(-1, 1), uniform(-1, 1)};
            if (norm(v) > 0.1 && norm(v) <= 1)
                return unit(v);
        }
    }

private:
    std::mt19937 engine;
};

int largestAxis(const Vec3& n) {
    const double ax = std::fabs(n.x), ay = std::fabs(n.y), az = std::fabs(n.z);
    return az > ax && az > ay ? 2 : (ax > ay && ax > az ? 0 : 1);
}
const char* planeOfAxis(int axis) {
    return axis == 2 ? "XY" : axis == 0 ? "YZ" : "ZX";
}
Vec3 axisVector(int axis, double s) {
    Vec3 v;
    v[axis] = s;
    return v;
}

// One pattern on one part, in millimetres; empty when the draw does not make
// a patch the operator could scan (the start's normal must face the
// clearance axis, so that the probe comes from the part's side).
std::optional<Draw> drawInMillimetres(Random& rnd) {
    const double r = 1; // a 2 mm ball
    Draw d;
    const int kind = rnd.integer(0, 3);
    const Vec3 u = rnd.direction(); // the patch faces this way
    const Vec3 t1 = anyPerpendicular(u);
    const Vec3 t2 = cross(u, t1);
    const double dist = rnd.uniform(0.8, 2);
    const Vec3 origin{rnd.uniform(-30, 30), rnd.uniform(-30, 30), rnd.uniform(-30, 30)};
    auto ball = [&](const Vec3& p) { return BallCentreOver(*d.part, p, r); };
    if (kind == 0) {
        d.what = QStringLiteral("plane");
        d.part = std::make_shared<PlanePart>(origin, u);
        const double a = rnd.uniform(5, 15), b = rnd.uniform(3, 10);
        d.pattern.start = ball(origin - t1 * a - t2 * b);
        d.pattern.direction = ball(origin + t1 * a - t2 * b);
        d.pattern.end = ball(origin + t1 * a + t2 * b);
    } else if (kind == 1) {
        d.what = QStringLiteral("sphere");
        d.curved = true;
        d.rho = rnd.uniform(20, 60);
        d.part = std::make_shared<SpherePart>(origin, d.rho);
        const double a = rnd.uniform(0.15, 0.35), b = rnd.uniform(0.1, 0.25);
        auto at = [&](double x, double y) {
            return origin + unit(u + t1 * x + t2 * y) * (d.rho + r);
        };
        d.pattern.start = at(-a, -b);
        d.pattern.direction = at(a, -b);
        d.pattern.end = at(a, b);
    } else if (kind == 2) {
        d.what = QStringLiteral("cylinder");
        d.curved = true;
        d.rho = rnd.uniform(20, 60);
        // The axis along t2: scans run across it.
        d.part = std::make_shared<CylinderPart>(origin, t2, d.rho);
        const double a = rnd.uniform(0.15, 0.35), b = rnd.uniform(3, 10);
        auto at = [&](double x, double y) {
            return origin + t2 * y + unit(u + t1 * x) * (d.rho + r);
        };
        d.pattern.start = at(-a, -b);
        d.pattern.direction = at(a, -b);
        d.pattern.end = at(a, b);
    } else {
        d.what = QStringLiteral("wave");
        d.curved = true;
        const double amplitude = rnd.uniform(0.5, 2);
        const double lu = rnd.uniform(40, 80), lv = rnd.uniform(50, 90);
        // The smallest radius of curvature of A sin(ku u) cos(kv v).
        const double ku = 2 * M_PI / lu, kv = 2 * M_PI / lv;
        d.rho = 1 / (amplitude * (ku * ku + kv * kv));
        auto wave = std::make_shared<WavePart>(origin, u, t1, amplitude, lu, lv);
        d.part = wave;
        const double a = rnd.uniform(5, 12), b = rnd.uniform(3, 8);
        const double u0 = rnd.uniform(-20, 20), v0 = rnd.uniform(-20, 20);
        auto at = [&](double x, double y) {
            return wave->surfacePoint(u0 + x, v0 + y) + wave->surfaceNormal(u0 + x, v0 + y) * r;
        };
        d.pattern.start = at(-a, -b);
        d.pattern.direction = at(a, -b);
        d.pattern.end = at(a, b);
    }
    d.pattern.distance = dist;
    d.pattern.scans = rnd.integer(1, 4) + (rnd.coin() ? 0.5 : 0);
    d.pattern.compensate = rnd.coin();

    // The working plane: the one the agent computes from the three points,
    // given or left to the agent; or the one that fits the surface at the start.
    const Vec3 planeNormal =
        cross(d.pattern.direction - d.pattern.start, d.pattern.end - d.pattern.start);
    Vec3 startNormal;
    d.part->signedDistance(d.pattern.start, nullptr, &startNormal);
    const bool fitting = rnd.coin();
    const int axis = largestAxis(fitting ? startNormal : planeNormal);
    d.pattern.plane = fitting || rnd.coin() ? QString::fromLatin1(planeOfAxis(axis)) : QString();
    const double side = startNormal[axis] >= 0 ? 1 : -1;
    if (std::fabs(startNormal[axis]) < 0.5 || largestAxis(planeNormal) != axis)
        return std::nullopt;

    // The probe waits 60 mm out along the clearance axis over the start, so
    // that the positioning move along the working plane is no move at all.
    d.config = SimConfig::forUnits(false);
    d.config.home = d.pattern.start + axisVector(axis, 60 * side);
    d.cancelAfter = rnd.integer(0, 2) == 0 ? rnd.integer(1, 40) : -1;
    // The way in must be free: from the waiting position to the first
    // neighbour touch's approach.
    const Vec3 approach = d.pattern.start + startNormal * 6;
    if (PathCollision(*d.part, *d.config.home, approach, r, 1e-6))
        return std::nullopt;
    return d;
}

Draw draw(quint32 seed) {
    Random rnd(seed);
    std::optional<Draw> d;
    while (!(d = drawInMillimetres(rnd))) {
    }
    if (rnd.coin()) {
        // The same set-up on an inch machine.
        const double f = 1 / 25.4;
        d->what += QStringLiteral(", inch");
        d->part = std::shared_ptr<Part>(d->part->scaled(f));
        for (Vec3* p : {&d->pattern.start, &d->pattern.direction, &d->pattern.end})
            *p = *p * f;
        d->pattern.distance *= f;
        const Vec3 home = *d->config.home * f;
        d->config = SimConfig::forUnits(true);
        d->config.home = home;
    }
    return *d;
}

std::string describe(quint32 seed, const Draw& d) {
    return QStringLiteral(
               "seed %1: %2, distance %3, %4 scans, plane %5, compensation %6, stop after %7")
        .arg(seed)
        .arg(d.what)
        .arg(d.pattern.distance)
        .arg(d.pattern.scans)
        .arg(d.pattern.plane.isEmpty() ? QStringLiteral("by the agent") : d.pattern.plane)
        .arg(d.pattern.compensate ? QStringLiteral("on") : QStringLiteral("off"))
        .arg(d.cancelAfter)
        .toStdString();
}

void checkCommands(const QStringList& commands) {
    static const QRegularExpression operatorText(QStringLiteral("@[^@]*@"));
    static const QRegularExpression notANumber(QStringLiteral("(?i)nan|inf|\\de[-+]?\\d"));
    for (const QString& c : commands) {
        EXPECT_FALSE(QString(c).remove(operatorText).contains(notANumber)) << c.toStdString();
        const QList<double> n = CommandNumbers(c);
        const int first =
            c.startsWith(QLatin1String("VT "))                                           ? 3
            : (c.startsWith(QLatin1String("CV ")) || c.startsWith(QLatin1String("TC "))) ? 0
                                                                                         : -1;
        if (first >= 0 && n.size() >= first + 3) {
            EXPECT_FALSE(n[first] == 0 && n[first + 1] == 0 && n[first + 2] == 0)
                << "a zero vector in " << c.toStdString();
        }
    }
}

QList<Vec3> dataFilePoints(const QString& path) {
    QList<Vec3> points;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return points;
    static const QRegularExpression line(
        QStringLiteral("^X(-?\\d+\\.\\d*)Y(-?\\d+\\.\\d*)Z(-?\\d+\\.\\d*)$"));
    for (const QString& text :
         QString::fromLatin1(file.readAll()).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts)) {
        const auto m = line.match(text);
        EXPECT_TRUE(m.hasMatch()) << text.toStdString();
        points << Vec3{m.captured(1).toDouble(), m.captured(2).toDouble(),
                       m.captured(3).toDouble()};
    }
    return points;
}

} // namespace

TEST(RandomScan, NeverACollisionNeverABadNumberAndEveryPointInPlace) {
    AgentLocale::Pin(QLocale::c());
    const QByteArray replay = qgetenv("MORVANE_RANDOM_SEED");
    QList<quint32> seeds;
    if (!replay.isEmpty())
        seeds << replay.toUInt();
    else
        for (int i = 0; i < kRuns; ++i)
            seeds << kFirstSeed + quint32(i);
    for (const quint32 seed : seeds) {
        const Draw d = draw(seed);
        SCOPED_TRACE(describe(seed, d));
        QTemporaryDir dir;
        const QString dataFile = dir.filePath(QStringLiteral("centres.ncc"));
        auto host = std::make_shared<TestHost>(d.part, d.config);
        ScanRequest request;
        request.pattern = d.pattern;
        request.dataFile = dataFile;
        request.cancelAfterPoints = d.cancelAfter;
        request.timeoutMs = 60000;
        const ScanResult result = RunScan(host, request);

        EXPECT_TRUE(host->collisions.isEmpty())
            << CollisionText(host->collisions.value(0)).toStdString();
        checkCommands(host->commands);
        const bool stopped =
            d.cancelAfter >= 0 && host->points.size() == d.cancelAfter && !host->scanEnded;
        if (stopped) {
            EXPECT_EQ(result.agentComplete, std::optional<bool>(true)) << Explain(result);
            EXPECT_EQ(host->commands.last(), QStringLiteral("B1"));
        } else {
            EXPECT_TRUE(result.finished) << Explain(result);
        }

        // Where the points lie: on a plane exactly; on a curved part the
        // touches are exact and the probe compensation errs as its normal,
        // taken from the chords in the scan plane, differs from the surface's.
        const double unit = d.config.mm();
        const double r = 0.5 * d.config.probeDiameter;
        const double sag = d.curved ? std::pow(d.pattern.distance, 2) / (d.rho * unit) : 0;
        for (const ReportedPoint& p : host->points) {
            const Vec3 centre = p.point + p.normal * r;
            Vec3 trueNormal;
            d.part->signedDistance(centre, nullptr, &trueNormal);
            const double deviation = std::fabs(PointDeviation(*d.part, p, r));
            const double methodError = p.compensated ? r * (1 - dot(trueNormal, p.normal)) : 0;
            EXPECT_LE(deviation, 1e-6 * unit + 2 * methodError + sag)
                << "point " << p.point.x << ", " << p.point.y << ", " << p.point.z;
            EXPECT_EQ(p.compensated, d.pattern.compensate);
        }

        // The data file: the ball centre of every reported point, in order.
        const QList<Vec3> lines = dataFilePoints(dataFile);
        ASSERT_EQ(lines.size(), host->points.size());
        for (qsizetype i = 0; i < lines.size(); ++i) {
            const ReportedPoint& p = host->points[i];
            const Vec3 centre = p.point + p.normal * r;
            EXPECT_LE(norm(lines[i] - centre), 1e-4) << "line " << i;
        }
    }
    AgentLocale::Unpin();
}
