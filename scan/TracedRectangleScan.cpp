#include "scan/TracedRectangleScan.h"

#include "scan/Pattern.h"
#include "scan/PointProbing.h"
#include "scan/RectangleScan.h"
#include "scan/ScanCommands.h"
#include "scan/ScanTexts.h"
#include "scan/TraceLabels.h"

#include <cmath>

namespace {
constexpr qint16 kScanEvent = 16;
constexpr double kMaxPointsPerScan = 32767;

// A length that makes a direction: positive and finite.
bool usable(double len) {
    return len > 0 && std::isfinite(len);
}

Vector withZ(Vector p, double z) {
    p.Z = z;
    return p;
}

class TracedRun {
public:
    TracedRun(ScanHost& host, PatternFields& pattern, ScanState& st)
        : host(host), pattern(pattern), st(st) {}

    void Execute();

private:
    // Each answers False when the run ends there (a stop or a refusal).
    bool setUp();
    bool scanLine();
    // The nominal point line, the "VT" at p with normal n, and after it the
    // measured point (Z of p replaced by the measured Z), its line and its event.
    bool touch(const QString& label, Vector& p, const Vector& n, const QString& actLabel,
               Vector& measured);
    // The surface normal around p from the three neighbour touches.
    Vector neighborNormal(const Vector& p);
    // neighborNormal, checked, into vNormal and vLastVector; False when the
    // run ends there.
    bool nextNormal(const Vector& p, Vector& vNormal);
    // False, after telling the operator, for a zero normal: a touch along it
    // would approach along nothing.
    bool touchable(const Vector& n);
    void endScan();
    void finish();

    void refuse(qint32 lTextNumber) {
        ReportScanRefusal(host, QStringLiteral("MeasureRectangle"), lTextNumber);
    }
    void send(const QString& command) { host.InternalSendCommand(command); }
    // s(2..4); False, after telling the operator, when the machine answered
    // no finite point.
    bool measuredPoint(Vector& point);
    // The run until its finish; False when it ended before.
    bool run();
    void postPoint(const Vector& p);
    // Writes through the trace when the DEBUG switch is on.
    template <class Write> void trace(Write write) {
        if (host.TraceOn())
            write(host.Trace());
    }

    ScanHost& host;
    PatternFields& pattern;
    ScanState& st;

    double dblScanSpacing = 0;
    bool bWindowShown = false; // closed again on every exit
    QString sClearDirection;
    // The unit vector from vStart towards vDirection (vDu is overwritten point by point).
    Vector vPatternDirection;
    // Kept for the whole run: an element not rewritten keeps its last value.
    QVariantList vData = QVariantList(8);
};

void TracedRun::Execute() {
    st.bRunStopped = true; // until the normal finish
    try {
        if (run()) {
            finish();
            st.bRunStopped = false;
        } else if (bWindowShown) {
            host.CloseCancelWindow();
        }
    } catch (...) {
        try {
            if (bWindowShown)
                host.CloseCancelWindow();
        } catch (...) {
        }
        throw;
    }
}

bool TracedRun::run() {
    if (const qint32 refusal = TracedPatternRefusal(pattern, st.vLastVector)) {
        refuse(refusal);
        return false;
    }
    if (!setUp())
        return false;
    for (;;) {
        if (!scanLine())
            return false;
        endScan();
        // The count stops at nScans (32767 + 1 does not fit the 16-bit counter).
        if (st.nScan >= st.nScans)
            return true;
        st.nScan = static_cast<qint16>(st.nScan + 1);
    }
}

bool TracedRun::measuredPoint(Vector& point) {
    const Vector answer{host.s(2), host.s(3), host.s(4)};
    if (!FiniteVector(answer)) {
        refuse(ScanText::BadMachineValue);
        return false;
    }
    point = answer;
    return true;
}

bool TracedRun::setUp() {
    using namespace TraceLabel;
    trace([](ScanTrace& t) { t.OpeningBlock(); });
    ComputePatternGeometry(pattern, st);
    vPatternDirection = st.vDu;
    st.nPointsPerScan = static_cast<qint16>(PointsPerScan(st.dblDa, pattern.dblPointDistance));
    st.vPointInc = VecScale(st.vDu, pattern.dblPointDistance);
    st.nScans =
        pattern.dblNumScans <= 1 ? qint16(1) : static_cast<qint16>(std::floor(pattern.dblNumScans));
    dblScanSpacing = TracedScanSpacing(st.dblDb, pattern.dblNumScans);
    trace([&](ScanTrace& t) {
        t.VectorLine(kStartVector, pattern.vStart);
        t.VectorLine(kDirectionVector, pattern.vDirection);
        t.VectorLine(kEndVector, pattern.vEnd);
        t.VectorLine(kDVector, st.vD);
        t.ScalarLine(kLengthD, st.dblLengthD);
        t.VectorLine(kDUnitVector, st.vDu);
        t.ScalarLine(kScalerDa, st.dblDa);
        t.VectorLine(kAVector, st.vA);
        t.VectorLine(kBVector, st.vB);
        t.ScalarLine(kScalerDb, st.dblDb);
        t.VectorLine(kDbVector, st.vDb);
        t.ScalarLine(kPointsPerScan, st.nPointsPerScan);
        t.ScalarLine(kScans, st.nScans);
        t.VectorLine(kPointIncVector, st.vPointInc);
        t.VectorLine(kScanIncVector, st.vScanInc); // as an earlier run left it
    });

    vData[0] = 0;
    host.MonitorEventPost(kScanEvent, vData);
    host.SetScanning(true);

    send(Cmd::PM());
    if (host.Stopped())
        return false;
    send(Cmd::OW());
    if (host.Stopped())
        return false;

    st.vP1 = pattern.vStart;
    st.bNextScanFromEnd = true;
    st.bFirstScan = true;

    sClearDirection = ClearDirectionOf(pattern.sActivePlane);
    const QString amCommand = Cmd::AM(sClearDirection, st.vP1);
    if (!amCommand.isEmpty())
        send(amCommand);
    if (host.Stopped())
        return false;

    send(Cmd::IM());
    if (!measuredPoint(st.vClearPoint))
        return false;
    bWindowShown = true;
    ShowScanWindows(host);

    if (st.vLastVector == Vector()) {
        const Vector vNormal = PatternPlaneNormal(host, pattern, st);
        if (!host.Stopped() && !FiniteVector(vNormal)) {
            refuse(ScanText::BadMachineValue);
            return false;
        }
        st.vLastVector = vNormal;
        if (host.Stopped())
            return false;
        // A host answering no usable plane normal would have the neighbour
        // touches approach along nothing.
        Vector vCross;
        double len = 0;
        VecCrossUnit(st.vLastVector, st.vDu, vCross, len);
        if (!usable(len)) {
            refuse(ScanText::NoScanPlane);
            return false;
        }
    }

    st.dblScanDirection = 1;
    st.nScan = 1;
    return true;
}

void TracedRun::postPoint(const Vector& p) {
    vData[0] = 2;
    vData[1] = p.X;
    vData[2] = p.Y;
    vData[3] = p.Z;
    vData[4] = 0.0;
    vData[5] = 0.0;
    vData[6] = 0.0;
    vData[7] = false;
    host.MonitorEventPost(kScanEvent, vData);
}

Vector TracedRun::neighborNormal(const Vector& p) {
    // The neighbour touches go ahead along vPointDirection, which this scan
    // leaves as an earlier contour scan set it. In an agent that has run none
    // it is zero: the touch "ahead" would fall on p itself, between the two
    // touches across, and three points on one line give no plane. The
    // pattern's direction stands in then; the field itself stays untouched.
    if (!(st.vPointDirection == Vector()))
        return MeasureNeighborPoints(host, st, p, st.vLastVector);
    ScanState view = st;
    view.vPointDirection = vPatternDirection;
    return MeasureNeighborPoints(host, view, p, st.vLastVector);
}

bool TracedRun::touchable(const Vector& n) {
    if (!FiniteVector(n)) {
        refuse(ScanText::BadMachineValue);
        return false;
    }
    if (SendableDirection(n))
        return true;
    refuse(ScanText::NoScanPlane);
    return false;
}

bool TracedRun::touch(const QString& label, Vector& p, const Vector& n, const QString& actLabel,
                      Vector& measured) {
    if (!touchable(n))
        return false;
    trace([&](ScanTrace& t) { t.NominalPointLine(label, p, n, pattern.sProbeCompensation); });
    send(Cmd::VT(p, n, pattern.sProbeCompensation));
    if (host.Stopped() || !measuredPoint(measured))
        return false;
    p.Z = measured.Z;
    trace([&](ScanTrace& t) { t.MeasuredPointLine(actLabel, measured); });
    postPoint(measured);
    return true;
}

bool TracedRun::nextNormal(const Vector& p, Vector& vNormal) {
    // The neighbour touches go along the last normal, which must not be zero;
    // a normal that cannot be used is not kept, so a later run starts from
    // the last good one. A stop keeps the zero vector the routine answers.
    if (!SendableDirection(st.vLastVector)) {
        refuse(ScanText::NoScanPlane);
        return false;
    }
    const Vector n = neighborNormal(p);
    if (host.Stopped()) {
        vNormal = st.vLastVector = n;
        return false;
    }
    if (!touchable(n))
        return false;
    vNormal = st.vLastVector = n;
    return true;
}

bool TracedRun::scanLine() {
    using namespace TraceLabel;
    if (!nextNormal(st.vP1, st.vNormalP1))
        return false;
    if (!touch(kP1, st.vP1, st.vNormalP1, kActP1, st.vActP1))
        return false;
    if (st.bFirstScan)
        st.vStartSide = st.vP1;

    st.vP2 = VecAdd(st.vP1, VecScale(st.vPointInc, st.dblScanDirection));
    if (!nextNormal(st.vP2, st.vNormalP2))
        return false;
    if (!touch(kP2, st.vP2, st.vNormalP2, kActP2, st.vActP2))
        return false;

    // An int counter: the 16-bit field would overflow after point 32767.
    for (int n = 3; n <= st.nPointsPerScan; ++n) {
        st.nPoint = static_cast<qint16>(n);
        trace([&](ScanTrace& t) { t.PointNumberBlock(st.nPoint); });

        st.vP3 = VecAdd(st.vP2, VecScale(st.vPointInc, st.dblScanDirection));
        // The clearance axis follows the slope of the last two measured points.
        if (sClearDirection == QLatin1String("X"))
            st.vP3.X = st.vP2.X + (st.vActP2.X - st.vActP1.X);
        else if (sClearDirection == QLatin1String("Y"))
            st.vP3.Y = st.vP2.Y + (st.vActP2.Y - st.vActP1.Y);
        else if (sClearDirection == QLatin1String("Z"))
            st.vP3.Z = st.vP2.Z + (st.vActP2.Z - st.vActP1.Z);

        st.vD = VecSub(st.vP2, st.vP1);
        const double dblLength = VecLength(st.vD);
        if (!usable(dblLength)) {
            // Two successive nominal points on one spot give no local direction.
            refuse(ScanText::SurfaceLost);
            return false;
        }
        st.vDu = VecScale(st.vD, 1 / dblLength);
        trace([&](ScanTrace& t) {
            t.NominalPointLine(kP1, st.vP1, st.vNormalP1, pattern.sProbeCompensation);
            t.NominalPointLine(kP2, st.vP2, st.vNormalP2, pattern.sProbeCompensation);
            t.DirectionLine(kVD, st.vD);
            t.DirectionLine(kVDu, st.vDu);
        });

        // The normal at P2 without its component along the local direction.
        st.vNormalP3 = VecSub(st.vNormalP2, VecScale(st.vDu, VecDot(st.vNormalP2, st.vDu)));
        double len = 0;
        VecNormalize(st.vNormalP3, len); // a normal along vDu stays zero
        if (!touchable(st.vNormalP3))
            return false;

        trace([&](ScanTrace& t) {
            t.NominalPointLine(kP3, st.vP3, st.vNormalP3, pattern.sProbeCompensation);
        });
        send(Cmd::VT(st.vP3, st.vNormalP3, pattern.sProbeCompensation));
        if (host.Stopped() || !measuredPoint(st.vActP3))
            return false;
        trace([&](ScanTrace& t) {
            t.MeasuredPointLine(kActP3, st.vActP3);
            t.BlankLine();
        });
        postPoint(st.vActP3);

        st.vP1 = withZ(st.vP2, st.vActP2.Z);
        st.vActP1 = st.vActP2;
        st.vP2 = withZ(st.vP3, st.vActP3.Z);
        st.vActP2 = st.vActP3;
        st.vNormalP1 = st.vNormalP2;
        st.vNormalP2 = st.vNormalP3;
        st.vLastVector = st.vNormalP3;
    }
    return true;
}

void TracedRun::endScan() {
    if (st.bFirstScan) {
        // The last point measured, with the Z measured there: vP3 with the Z
        // of vActP3 after a third point, vP2 with the Z of vActP2 when the scan
        // has only two. vP2 holds exactly that in both cases.
        st.vEndSide = st.vP2;
        st.bFirstScan = false;
        st.vB = VecSub(pattern.vEnd, st.vEndSide);
        st.dblDb = VecLength(st.vB);
        // An end side landing exactly on vEnd gives no direction; the unit
        // vector across the pattern stays as it was.
        if (usable(st.dblDb))
            st.vDb = VecScale(st.vB, 1 / st.dblDb);
        st.vScanInc = VecScale(st.vDb, dblScanSpacing);
    }
    st.vStartSide = VecAdd(st.vStartSide, st.vScanInc);
    st.vEndSide = VecAdd(st.vEndSide, st.vScanInc);
    st.vP1 = st.bNextScanFromEnd ? st.vEndSide : st.vStartSide;
    st.bNextScanFromEnd = !st.bNextScanFromEnd;
    st.dblScanDirection = -st.dblScanDirection;
    trace([&](ScanTrace& t) { t.ScanDirection(st.dblScanDirection); });
}

void TracedRun::finish() {
    host.CloseCancelWindow();
    vData[0] = 1;
    for (int i = 2; i <= 6; ++i)
        vData[i] = 0;
    vData[7] = false;
    host.MonitorEventPost(kScanEvent, vData);
    host.SetScanning(false);
    trace([](ScanTrace& t) { t.ClosingBlock(); });
}
} // namespace

double PointsPerScan(double dblDa, double dblPointDistance) {
    return std::fabs(std::floor(dblDa / dblPointDistance)) + 1;
}

double TracedScanSpacing(double dblDb, double dblNumScans) {
    if (dblNumScans <= 1)
        return 0;
    return std::floor(std::fabs(dblDb / (dblNumScans - 1)));
}

qint32 TracedPatternRefusal(const PatternFields& pattern, const Vector& vLastVector) {
    if (const qint32 refusal = PatternRefusal(pattern, vLastVector))
        return refusal;
    ScanState geometry;
    ComputePatternGeometry(pattern, geometry);
    if (!(PointsPerScan(geometry.dblDa, pattern.dblPointDistance) <= kMaxPointsPerScan))
        return ScanText::TooManyPoints;
    if (!usable(VecLength(VecScale(geometry.vDu, pattern.dblPointDistance))))
        return ScanText::NoPointDistance;
    return 0;
}

bool MeasureRectangle(ScanHost& host, PatternFields& pattern, ScanState& scan) {
    TracedRun(host, pattern, scan).Execute();
    return false;
}
