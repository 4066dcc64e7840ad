// Contour scans over curved parts, pinned command by command. On a plane the
// prediction's extrapolation term (last normal minus previous normal) is
// always zero; here it is not, so a wrong sign or a swapped term in the
// prediction, the approach or the touch changes the stream. The expected
// commands and points come from curved_scan.py beside this file, which works
// them out from the scan's rules without the agent's code, against the same
// machine as below.
#include "CurvedScanExpected.h"
#include "ScanFixture.h"
#include "support/modStringRes.h"

#include <cmath>
#include <functional>

namespace {
constexpr double kBallDiameter = 2, kClearance = 5;
const Vector kParked{0, 0, 50};

// Where the ball centre moving from s along the unit vector u first meets the part.
using Contact = std::function<Vector(const Vector& s, const Vector& u)>;

// A cylinder of radius 20 around the Y axis: ball centres at distance 21 from it.
Vector cylinderContact(const Vector& s, const Vector& u) {
    const double reach = 20 + kBallDiameter / 2;
    const double a = u.X * u.X + u.Z * u.Z;
    const double b = 2 * (s.X * u.X + s.Z * u.Z);
    const double c = s.X * s.X + s.Z * s.Z - reach * reach;
    if (c <= 0)
        return s;
    const double d = b * b - 4 * a * c;
    if (d < 0 || b >= 0)
        return s; // a miss: no such touch in these scans
    return VecAdd(s, VecScale(u, 2 * c / (-b + std::sqrt(d))));
}

// A trough whose ball centres lie on z = x^2 / 40 + y / 10.
Vector troughContact(const Vector& s, const Vector& u) {
    const double k = 1.0 / 40, m = 0.1;
    const double a = k * u.X * u.X;
    const double b = 2 * k * s.X * u.X + m * u.Y - u.Z;
    const double c = k * s.X * s.X + m * s.Y - s.Z;
    if (c >= 0)
        return s;
    const double root = -b - std::sqrt(b * b - 4 * a * c);
    if (!(root < 0))
        return s;
    return VecAdd(s, VecScale(u, 2 * c / root));
}

Vector unit(Vector v) {
    double len = 0;
    VecNormalize(v, len);
    return v;
}

// The machine of curved_scan.py: every number is read back from the command's text.
class CurvedMachine {
public:
    explicit CurvedMachine(Contact contact) : contact(std::move(contact)) {}

    void Answer(const QString& command, MachineValues& v) {
        const QList<double> n = CommandNumbers(command);
        auto setPoint = [&](const Vector& p) {
            v.s[2] = p.X;
            v.s[3] = p.Y;
            v.s[4] = p.Z;
        };
        auto setVector = [&](const Vector& p) {
            v.s[14] = p.X;
            v.s[15] = p.Y;
            v.s[16] = p.Z;
        };
        if (command == QLatin1String("PR")) {
            v.s7 = kBallDiameter;
        } else if (command == QLatin1String("CL")) {
            v.s7 = kClearance;
        } else if (command == QLatin1String("IM")) {
            setPoint(kParked);
        } else if (command == QLatin1String("CB INTERNAL")) {
            construction.clear();
        } else if (command.startsWith(QLatin1String("BM INTERNAL,"))) {
            construction << Vector{n[0], n[1], n[2]};
        } else if (command.startsWith(QLatin1String("VT "))) {
            const Vector u = unit({-n[3], -n[4], -n[5]});
            const Vector centre = contact(VecSub({n[0], n[1], n[2]}, VecScale(u, kClearance)), u);
            setPoint(centre);
            if (command.endsWith(QLatin1String(",NV")))
                construction << centre;
        } else if (command == QLatin1String("BP INTERNAL") && construction.size() >= 3) {
            double len = 0;
            VecCrossUnit(VecSub(construction[2], construction[0]),
                         VecSub(construction[1], construction[0]), normal, len);
            setPoint(construction[0]);
            setVector(normal);
        } else if (command.startsWith(QLatin1String("CV "))) {
            if (VecDot(normal, Vector{n[0], n[1], n[2]}) < 0)
                normal = VecScale(normal, -1);
            setVector(normal);
        } else if (command.startsWith(QLatin1String("WM "))) {
            position = {n[0], n[1], n[2]};
        } else if (command.startsWith(QLatin1String("TC "))) {
            setPoint(contact(position, unit({n[0], n[1], n[2]})));
        }
    }

private:
    Contact contact;
    Vector position;
    Vector normal;
    QList<Vector> construction;
};

class CurvedScan : public ScanFixture {
protected:
    void useMachine(Contact contact) {
        curved = std::make_shared<CurvedMachine>(std::move(contact));
        host->onCommand = [machine = curved](const QString& command, MachineValues& values) {
            machine->Answer(command, values);
        };
    }

    template <size_t N> void expectCommands(const char* const (&expected)[N]) {
        QStringList texts;
        for (const char* c : expected)
            texts << QString::fromLatin1(c)
                         .replace(QStringLiteral("@71021@"), u'@' + ResString(71021) + u'@')
                         .replace(QStringLiteral("@71022@"), u'@' + ResString(71022) + u'@');
        const QStringList& sent = host->commands;
        for (qsizetype i = 0; i < std::min(sent.size(), texts.size()); ++i) {
            // The first difference tells; what follows it differs as a consequence.
            ASSERT_EQ(sent[i], texts[i]) << "command " << i;
        }
        EXPECT_EQ(sent.size(), texts.size());
    }

    template <size_t N>
    void expectPoints(const CurvedScanExpected::Point (&expected)[N], bool compensated) {
        QList<QVariantList> points = eventsOf(16);
        ASSERT_EQ(points.size(), qsizetype(N) + 2); // a begin and an end event around them
        EXPECT_EQ(points.front()[0].toInt(), 0);
        EXPECT_EQ(points.back()[0].toInt(), 1);
        for (size_t p = 0; p < N; ++p) {
            const QVariantList& e = points[qsizetype(p) + 1];
            const CurvedScanExpected::Point& x = expected[p];
            EXPECT_EQ(e[0].toInt(), 2) << p;
            const double values[6] = {x.x, x.y, x.z, x.i, x.j, x.k};
            for (int i = 0; i < 6; ++i)
                EXPECT_NEAR(e[i + 1].toDouble(), values[i], 1e-9) << "point " << p << ", " << i;
            EXPECT_EQ(e[7].toBool(), compensated) << p;
        }
    }

    std::shared_ptr<CurvedMachine> curved;
};
} // namespace

TEST_F(CurvedScan, ACylinderAcrossItsAxisWithTheEndingPointOnTheOtherSide) {
    // The ending point lies at -Y, against the scan plane's normal (+Y): the
    // second scan steps the other way. Compensation on.
    useMachine(cylinderContact);
    startScan({-6, 0, 20}, {6, 0, 20}, {6, -4, 20}, 3, 2, true);
    expectCommands(CurvedScanExpected::kCylinderCommands);
    expectPoints(CurvedScanExpected::kCylinderPoints, true);
    EXPECT_TRUE(messages.isEmpty());
}

TEST_F(CurvedScan, ATroughAlongAChordOfItInThreeScans) {
    // A pattern tilted along the trough and across it: scan planes, touches and
    // the normals measured at each start all leave the axes. Compensation off.
    useMachine(troughContact);
    startScan({2, 0, 0.1}, {14, 0, 4.9}, {14, 4, 5.3}, 2.5, 3, false);
    expectCommands(CurvedScanExpected::kTroughCommands);
    expectPoints(CurvedScanExpected::kTroughPoints, false);
    EXPECT_TRUE(messages.isEmpty());
}
