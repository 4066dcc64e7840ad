/*
 * Finds the working plane of a scan pattern and teaches the pattern's three points with the probe.
 * ComputeWorkingPlane has the host build a plane through the start, direction and end points, then
 * picks the plane from the normal it reads back. GetStartingPoints prompts three times and reads
 * each taught point back. Once the starting point is known, it takes a plane and a first normal
 * from the probe direction text. Both return at once when the host reports a stop, leaving
 * whatever was set before.
 */
#include "scan/WorkingPlane.h"

#include "platform/AgentError.h"
#include "scan/RegistryAccess.h"
#include "scan/ScanCommands.h"
#include "scan/ScanTexts.h"

#include <cmath>

// E.g. (1, 1, 0.5): Z does not win, and X does not beat Y strictly, so the answer is "ZX".
QString ChooseWorkingPlane(double nx, double ny, double nz) {
    if (nz > nx && nz > ny)
        return QStringLiteral("XY");
    if (nx > ny && nx > nz)
        return QStringLiteral("YZ");
    return QStringLiteral("ZX");
}

QString ComputeWorkingPlane(ScanHost& host, PatternFields& pattern) {
    // Each command is checked for a stop before the next is sent, so a stop leaves sActivePlane as
    // it was.
    host.InternalSendCommand(Cmd::CBInternal());
    if (host.Stopped())
        return QString();
    for (const Vector* p : {&pattern.vStart, &pattern.vDirection, &pattern.vEnd}) {
        host.InternalSendCommand(Cmd::BMInternal(*p));
        if (host.Stopped())
            return QString();
    }
    host.InternalSendCommand(Cmd::BPInternal());
    if (host.Stopped())
        return QString();
    // Only magnitudes count, so a normal and its reverse give the same plane.
    const double nx = std::fabs(host.s(14));
    const double ny = std::fabs(host.s(15));
    const double nz = std::fabs(host.s(16));
    pattern.sActivePlane = ChooseWorkingPlane(nx, ny, nz);
    return pattern.sActivePlane;
}

bool GetQualify(ScanHost& host) {
    const QString sUserKey = host.UserKey();
    std::unique_ptr<RegistryAccess> reg = NewRegistryAccess();
    // A registry access that cannot be had also counts as not qualified.
    if (!reg)
        return false;
    try {
        reg->OpenKey(sUserKey);
    } catch (const AgentError&) {
        // As a missing value: the teaching goes on with unqualified touches.
        return false;
    }
    return reg->GetString(QStringLiteral("TouchMode")) == QLatin1String("Qualify");
}

bool ProbeDirectionSetting(const QString& s0D, QString& sPlane, Vector& vNormal) {
    struct Row {
        const char* text;
        const char* plane;
        Vector normal;
    };
    static const Row rows[] = {
        {"0,0,PR", "XY", {0, 0, -1}}, {"0,0,NPR", "XY", {0, 0, 1}}, {"0,PR,0", "ZX", {0, -1, 0}},
        {"0,NPR,0", "ZX", {0, 1, 0}}, {"PR,0,0", "YZ", {-1, 0, 0}}, {"NPR,0,0", "YZ", {1, 0, 0}},
    };
    // Upper-casing lets "0,0,pr" match the first row.
    const QString upper = s0D.toUpper();
    for (const Row& row : rows) {
        if (upper == QLatin1String(row.text)) {
            sPlane = QString::fromLatin1(row.plane);
            vNormal = row.normal;
            return true;
        }
    }
    return false;
}

namespace {
// One teaching prompt; answers False on a stop. The taught point is read
// through ZARN.
bool teach(ScanHost& host, qint32 lTextNumber, bool bQualify, Vector& taught) {
    host.InternalSendCommand(Cmd::QU(lTextNumber, bQualify));
    if (host.Stopped())
        return false;
    taught = {host.ZarnS(2), host.ZarnS(3), host.ZarnS(4)};
    return true;
}
} // namespace

void GetStartingPoints(ScanHost& host, PatternFields& pattern, ScanState& scan) {
    const bool bQualify = GetQualify(host);
    Vector taught;

    if (!teach(host, ScanText::StartingPoint, bQualify, taught))
        return;
    host.SetStartingPoint(taught.X, taught.Y, taught.Z);

    host.InternalSendCommand(Cmd::CP());
    if (host.Stopped())
        return;
    QString sPlane;
    Vector vNormal;
    // Text that matches no row leaves sActivePlane and vLastVector as they were.
    if (ProbeDirectionSetting(host.s0D(), sPlane, vNormal)) {
        pattern.sActivePlane = sPlane;
        scan.vLastVector = vNormal;
    }

    if (!teach(host, ScanText::DirectionPoint, bQualify, taught))
        return;
    host.SetDirectionPoint(taught.X, taught.Y, taught.Z);

    if (!teach(host, ScanText::EndingPoint, bQualify, taught))
        return;
    host.SetEndingPoint(taught.X, taught.Y, taught.Z);
}
