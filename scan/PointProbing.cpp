/*
 * Drives the host through command sequences that build a plane from three points, then reads the
 * plane's normal back from s(14..16). After every command a stop check returns a zero vector at
 * once, so callers must test Stopped before trusting the result. PatternPlaneNormal builds the
 * plane from the pattern points, and MeasureNeighborPoints from three touches around a scan point.
 */
#include "scan/PointProbing.h"

#include "scan/ScanCommands.h"

Vector PatternPlaneNormal(ScanHost& host, const PatternFields& pattern, const ScanState& scan) {
    host.InternalSendCommand(Cmd::CBInternal());
    if (host.Stopped())
        return Vector();
    for (const Vector* p : {&pattern.vStart, &pattern.vDirection, &pattern.vEnd}) {
        host.InternalSendCommand(Cmd::BMInternal(*p));
        if (host.Stopped())
            return Vector();
    }
    host.InternalSendCommand(Cmd::BPInternal());
    if (host.Stopped())
        return Vector();

    Vector vNormal{host.s(14), host.s(15), host.s(16)};
    const Vector vPlanePoint{host.s(2), host.s(3), host.s(4)};
    // A negative distance of vClearPoint along the normal means the normal points away from it, so
    // the normal is flipped. A distance of zero leaves it as the host gave it.
    const double d = VecDot(VecSub(scan.vClearPoint, vPlanePoint), vNormal);
    if (d < 0)
        vNormal = VecScale(vNormal, -1);
    return vNormal;
}

NeighborTouches NeighborTouchPoints(const Vector& vPoint, const ScanState& scan,
                                    double dblNeighborOffset) {
    NeighborTouches t;
    t.vAcross1 = VecAdd(vPoint, VecScale(scan.vDb, dblNeighborOffset));
    t.vAhead =
        VecAdd(vPoint, VecScale(scan.vPointDirection, dblNeighborOffset * scan.dblScanDirection));
    t.vAcross2 = VecSub(vPoint, VecScale(scan.vDb, dblNeighborOffset));
    return t;
}

Vector MeasureNeighborPoints(ScanHost& host, const ScanState& scan, const Vector& vPoint,
                             const Vector& vProbeVector) {
    // 1 / 25.4 inch is 1 mm, so the touches sit 1 mm away in either unit.
    const double dblNeighborOffset = host.Units() ? 0.03937007874015748 : 1.0;
    const NeighborTouches t = NeighborTouchPoints(vPoint, scan, dblNeighborOffset);

    host.InternalSendCommand(Cmd::CBInternal());
    if (host.Stopped())
        return Vector();
    for (const Vector* p : {&t.vAcross1, &t.vAhead, &t.vAcross2}) {
        host.InternalSendCommand(Cmd::VT(*p, vProbeVector, QStringLiteral("NV")));
        if (host.Stopped())
            return Vector();
    }
    host.InternalSendCommand(Cmd::BPInternal());
    if (host.Stopped())
        return Vector();

    if (host.TraceOn()) {
        host.Trace().NeighborHeader();
        host.Trace().LastVector(scan.vLastVector);
    }
    host.InternalSendCommand(Cmd::CV(scan.vLastVector));
    if (host.Stopped())
        return Vector();
    return {host.s(14), host.s(15), host.s(16)};
}
