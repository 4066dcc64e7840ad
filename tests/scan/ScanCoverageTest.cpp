// Cases of the two scans that the other tests leave out: the traced scan's
// extrapolation along the X and Y clearance axes, and a data file named
// without a folder.
#include "scan/RectangleScan.h"
#include "scan/TracedRectangleScan.h"

#include "FakeScanHost.h"
#include "platform/Locale.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {
// The axes turned so that the clearance axis Z of the canonical set-up becomes
// X (turn 1) or Y (turn 2).
Vector turned(const Vector& v, int turn) {
    if (turn == 1)
        return {v.Z, v.X, v.Y};
    if (turn == 2)
        return {v.Y, v.Z, v.X};
    return v;
}
double along(const Vector& v, int axis) {
    return axis == 0 ? v.X : axis == 1 ? v.Y : v.Z;
}
} // namespace

TEST(TracedScanCoverage, TheThirdPointFollowsTheSlopeOnTheXAndYClearanceAxes) {
    struct Case {
        const char* plane;
        int turn;
        int clearanceAxis;
        int scanAxis;
    };
    for (const Case c : {Case{"YZ", 1, 0, 1}, Case{"ZX", 2, 1, 2}}) {
        SCOPED_TRACE(c.plane);
        // The canonical surface rises along the scan: z = 0.5 x - 1.
        FakeScanHost h;
        h.machine.surfacePoint = turned({0, 0, -1}, c.turn);
        h.machine.surfaceNormal = turned({-0.447213595499958, 0, 0.894427190999916}, c.turn);
        h.machine.clearPoint = turned({0, 0, 50}, c.turn);
        PatternFields p;
        p.vStart = turned({0, 0, 0}, c.turn);
        p.vDirection = turned({10, 0, 0}, c.turn);
        p.vEnd = turned({8, 4, 0}, c.turn);
        p.dblPointDistance = 4;
        p.dblNumScans = 1;
        p.sActivePlane = QString::fromLatin1(c.plane);
        p.sProbeCompensation = QStringLiteral("NO");
        ScanState s;
        MeasureRectangle(h, p, s);

        QList<Vector> nominal, measured;
        for (const QString& command : h.commands)
            if (command.startsWith(QLatin1String("VT ")) &&
                command.endsWith(QLatin1String(",NO"))) {
                const QList<double> n = CommandNumbers(command);
                nominal << Vector{n[0], n[1], n[2]};
            }
        for (const QVariantList& e : h.scanEvents)
            if (e[0].toInt() == 2)
                measured << Vector{e[1].toDouble(), e[2].toDouble(), e[3].toDouble()};
        ASSERT_EQ(nominal.size(), 3);
        ASSERT_EQ(measured.size(), 3);
        // The third nominal point is one step on from the second, whose Z (Z
        // whatever the clearance axis) is the one measured there; on the
        // clearance axis it rises as the last two measured points did.
        Vector vP2 = nominal[1];
        vP2.Z = measured[1].Z;
        const double rise =
            along(measured[1], c.clearanceAxis) - along(measured[0], c.clearanceAxis);
        ASSERT_GT(rise, 1);
        EXPECT_NEAR(along(nominal[2], c.scanAxis), along(vP2, c.scanAxis) + 4, 1e-6);
        EXPECT_NEAR(along(nominal[2], c.clearanceAxis), along(vP2, c.clearanceAxis) + rise, 1e-6);
        EXPECT_TRUE(h.scanEvents.back()[0].toInt() == 1); // the normal finish
    }
}

TEST(RectangleScanCoverage, ADataFileNamedWithoutAFolderIsWrittenInTheCurrentFolder) {
    AgentLocale::Pin(QLocale::c());
    QTemporaryDir dir;
    const QString previous = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(dir.path()));
    FakeScanHost h;
    h.machine.surfacePoint = {0, 0, -1};
    PatternFields p;
    p.vStart = {0, 0, 0};
    p.vDirection = {10, 0, 0};
    p.vEnd = {10, 4, 0};
    p.dblPointDistance = 4;
    p.dblNumScans = 1;
    p.sActivePlane = QStringLiteral("XY");
    p.sProbeCompensation = QStringLiteral("CO");
    ScanState s;
    NewMeasureRectangle(h, p, s, QStringLiteral("centres.ncc"));
    QDir::setCurrent(previous);
    AgentLocale::Unpin();

    QFile f(dir.filePath(QStringLiteral("centres.ncc")));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // The ball centres, not the compensated points the events carry.
    EXPECT_EQ(f.readAll(), QByteArray("X4.Y0.Z0.\r\nX8.Y0.Z0.\r\n"));
}
