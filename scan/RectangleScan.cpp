#include "scan/RectangleScan.h"

#include "scan/BallCentreFile.h"
#include "scan/Pattern.h"
#include "scan/PointProbing.h"
#include "scan/RegistryAccess.h"
#include "scan/ScanCommands.h"
#include "scan/ScanTexts.h"
#include "scan/TraceLabels.h"
#include "support/modMessageBox.h"
#include "support/modStringRes.h"

#include <algorithm>
#include <cmath>

namespace {
constexpr qint16 kScanEvent = 16;
constexpr qint32 kScanErrorNumber = 5000;
constexpr qint16 kExclamation = 48; // OK button, exclamation icon
const char* const kPromptMonitorProgID = "Ventrisca.PromptMonitor";

// The smallest clearance whose approach offsets still write as a non-zero
// vector (every component below 0.0000005 would be written as zero).
constexpr double kMinClearance = 1e-5;

bool finite(const Vector& v) {
    return FiniteVector(v);
}

// A length that makes a direction: positive and finite.
bool usable(double len) {
    return len > 0 && std::isfinite(len);
}

// unit(b - a) times the scan direction, turned into the scan plane by a cross
// product with its normal: the outward normal of the chord from a to b. len
// gets the length of the cross product: 0 when a and b coincide.
Vector chordNormal(const Vector& a, const Vector& b, double dblScanDirection,
                   const Vector& vScanNormal, double& len) {
    Vector chord = VecSub(b, a);
    VecNormalize(chord, len);
    Vector normal;
    VecCrossUnit(VecScale(chord, dblScanDirection), vScanNormal, normal, len);
    return normal;
}

class RectangleRun {
public:
    RectangleRun(ScanHost& host, PatternFields& pattern, ScanState& st)
        : host(host), pattern(pattern), st(st) {}

    void Execute(const QVariant& vFileName);

private:
    enum class Exit { Normal, Stopped, Early, Immediate };

    Exit scan(const QVariant& vFileName);
    Exit scanLines();
    void leave(Exit exit);
    void finishNormally();
    // After a raised error: the cancel window and the data file closed, and
    // "B1" when "B0" went out; a second failure here is dropped.
    void leaveOnError();

    // Shows the text to the operator and reports it to the host as error event 9.
    void refuse(qint32 lTextNumber, const QString& sArgument = QString());
    void send(const QString& command) {
        host.InternalSendCommand(command);
        if (command == Cmd::B0())
            bOpened = true;
        else if (command == Cmd::B1())
            bClosed = true;
    }
    // s(2..4) after a touch, mapped onto the current scan plane; False, after
    // telling the operator, when the machine answered no finite point.
    bool measured(Vector& point);
    // A surface normal from the host that the next touches go along; False,
    // after telling the operator, when it is not finite or zero.
    bool usableNormal(const Vector& n);
    // The normal of the chord from a to b; False, after telling the operator,
    // when the points coincide and the chord gives no direction, or when the
    // normal turns against the normal before it (previous, when given).
    bool chord(const Vector& a, const Vector& b, Vector& normal, const Vector* previous = nullptr);
    void postScanEvent() { host.MonitorEventPost(kScanEvent, vData); }

    ScanHost& host;
    PatternFields& pattern;
    ScanState& st;

    double dblProbeRadius = 0;
    double dblClearance = 0;
    double dblScanSpacing = 0;
    BallCentreFile dataFile;
    QString sFileName;
    bool bOpened = false; // "B0" went out
    bool bClosed = false; // "B1" went out
    // Kept for the whole run: an element not rewritten keeps its last value.
    QVariantList vData = QVariantList(8);
};

void RectangleRun::refuse(qint32 lTextNumber, const QString& sArgument) {
    ReportScanRefusal(host, QStringLiteral("NewMeasureRectangle"), lTextNumber, sArgument);
}

bool RectangleRun::measured(Vector& point) {
    const Vector answer{host.s(2), host.s(3), host.s(4)};
    if (!finite(answer)) {
        refuse(ScanText::BadMachineValue);
        return false;
    }
    point = ProjectToPlane(st.vP1, st.vScanNormal, answer);
    return true;
}

bool RectangleRun::usableNormal(const Vector& n) {
    if (!finite(n)) {
        refuse(ScanText::BadMachineValue);
        return false;
    }
    if (!SendableDirection(n)) {
        refuse(ScanText::NoScanPlane);
        return false;
    }
    return true;
}

bool RectangleRun::chord(const Vector& a, const Vector& b, Vector& normal, const Vector* previous) {
    double len = 0;
    normal = chordNormal(a, b, st.dblScanDirection, st.vScanNormal, len);
    // A touch that repeats the point before it gives no new direction, and
    // one that lands back behind it turns the surface around; taken as they
    // are, either would turn the next prediction around and drive the
    // approach a clearance distance into the part.
    if (usable(len) && !(previous && VecDot(normal, *previous) < 0))
        return true;
    refuse(ScanText::SurfaceLost);
    return false;
}

void RectangleRun::Execute(const QVariant& vFileName) {
    st.bRunStopped = true; // until the normal finish
    try {
        leave(scan(vFileName));
    } catch (...) {
        leaveOnError();
        throw;
    }
}

void RectangleRun::leave(Exit exit) {
    switch (exit) {
    case Exit::Normal:
        finishNormally();
        st.bRunStopped = false;
        break;
    case Exit::Stopped:
        host.CloseCancelWindow();
        send(Cmd::B1());
        dataFile.Close();
        break;
    case Exit::Early: // before the cancel window is shown
        send(Cmd::B1());
        break;
    case Exit::Immediate:
        break;
    }
}

void RectangleRun::leaveOnError() {
    dataFile.Close();
    try {
        host.CloseCancelWindow();
    } catch (...) {
    }
    if (bOpened && !bClosed && !host.Terminated()) {
        try {
            send(Cmd::B1());
        } catch (...) {
        }
    }
}

RectangleRun::Exit RectangleRun::scan(const QVariant& vFileName) {
    // A pattern the geometry cannot scan, or a data file that cannot be
    // created, never reaches the machine.
    if (const qint32 refusal = PatternRefusal(pattern, st.vLastVector)) {
        refuse(refusal);
        return Exit::Immediate;
    }
    const bool bDataFile = vFileName.isValid();
    if (bDataFile) {
        sFileName = vFileName.toString();
        if (!BallCentreFile::LooksCreatable(sFileName)) {
            refuse(ScanText::DataFileNotCreated, sFileName);
            return Exit::Immediate;
        }
    }

    // Set-up. A probe size or clearance that no move can be built from stops
    // the run before anything moves.
    send(Cmd::PR());
    const double dblDiameter = host.s7();
    dblProbeRadius = 0.5 * dblDiameter;
    send(Cmd::CL());
    dblClearance = host.s7();
    if (!(std::isfinite(dblDiameter) && dblDiameter >= 0) ||
        !(std::isfinite(dblClearance) && dblClearance >= kMinClearance)) {
        refuse(ScanText::BadMachineSetting);
        return Exit::Immediate;
    }
    send(Cmd::B0());
    ComputePatternGeometry(pattern, st);

    vData[0] = 0;
    postScanEvent();
    host.SetScanning(true);

    send(Cmd::PM());
    if (host.Stopped())
        return Exit::Early;
    send(Cmd::OW());
    if (host.Stopped())
        return Exit::Early;

    st.vP1 = pattern.vStart;
    st.bNextScanFromEnd = true;
    st.bFirstScan = true;

    const QString amCommand = Cmd::AM(ClearDirectionOf(pattern.sActivePlane), st.vP1);
    if (!amCommand.isEmpty())
        send(amCommand);
    if (host.Stopped())
        return Exit::Immediate;

    send(Cmd::IM());
    const Vector vClearPoint{host.s(2), host.s(3), host.s(4)};
    if (!finite(vClearPoint)) {
        refuse(ScanText::BadMachineValue);
        return Exit::Stopped;
    }
    st.vClearPoint = vClearPoint;

    // Once the host has terminated the agent the next stop test leaves.
    ShowScanWindows(host);

    if (st.vLastVector == Vector()) {
        const Vector vNormal = PatternPlaneNormal(host, pattern, st);
        // A stop inside it leaves a zero normal that must not steer a scan.
        if (host.Stopped()) {
            st.vLastVector = vNormal;
            return Exit::Stopped;
        }
        if (!finite(vNormal)) {
            refuse(ScanText::BadMachineValue);
            return Exit::Stopped;
        }
        st.vLastVector = vNormal;
    }

    double len = 0;
    VecCrossUnit(st.vLastVector, st.vDu, st.vScanNormal, len);
    if (!usable(len)) {
        refuse(ScanText::NoScanPlane);
        return Exit::Stopped;
    }
    const Vector vEndFoot = ProjectToPlane(pattern.vStart, st.vScanNormal, pattern.vEnd);
    st.dblDb = VecLength(VecSub(pattern.vEnd, vEndFoot));

    if (pattern.dblNumScans <= 1) {
        st.nScans = 1;
        dblScanSpacing = 0;
    } else {
        st.nScans = static_cast<qint16>(std::floor(pattern.dblNumScans));
        dblScanSpacing = std::fabs(st.dblDb / (pattern.dblNumScans - 1));
    }

    if (bDataFile && !dataFile.Open(sFileName)) {
        refuse(ScanText::DataFileNotCreated, sFileName);
        return Exit::Stopped;
    }

    st.dblScanDirection = 1;
    st.vPointDirection = st.vDu;
    st.nScan = 1;
    return scanLines();
}

RectangleRun::Exit RectangleRun::scanLines() {
    const QString* labels[3] = {&TraceLabel::kEchoP0, &TraceLabel::kEchoP1, &TraceLabel::kEchoP3};
    for (;;) {
        // Start of the scan: its normal, then three touches around its start.
        // The neighbour touches go along the last normal, and the starting
        // touches along the new one: neither may be zero or unknown. A normal
        // that cannot be used is not kept, so a later run starts from the
        // last good one.
        if (!SendableDirection(st.vLastVector)) {
            refuse(ScanText::NoScanPlane);
            return Exit::Stopped;
        }
        const Vector vNormal = MeasureNeighborPoints(host, st, st.vP1, st.vLastVector);
        if (host.Stopped()) {
            st.vNormalP1 = st.vLastVector = vNormal;
            return Exit::Stopped;
        }
        if (!usableNormal(vNormal))
            return Exit::Stopped;
        st.vNormalP1 = st.vLastVector = vNormal;

        st.vP0 = VecSub(st.vP1, VecScale(st.vPointDirection, pattern.dblPointDistance));
        st.vP2 = VecAdd(st.vP1, VecScale(st.vPointDirection, pattern.dblPointDistance));
        const Vector* nominal[3] = {&st.vP0, &st.vP1, &st.vP2};
        Vector* actual[3] = {&st.vActP0, &st.vActP1, &st.vActP2};
        for (int i = 0; i < 3; ++i) {
            const QString command = Cmd::VT(*nominal[i], st.vNormalP1, QStringLiteral("NO"));
            if (host.TraceOn())
                host.Trace().CommandEcho(*labels[i], command);
            if (host.Stopped())
                return Exit::Stopped;
            send(command);
            if (!measured(*actual[i]))
                return Exit::Stopped;
        }

        Vector vNormalPrev, vNormalLast, vNormalNew;
        if (!chord(st.vActP0, st.vActP1, vNormalPrev) ||
            !chord(st.vActP1, st.vActP2, vNormalLast, &vNormalPrev))
            return Exit::Stopped;
        if (st.bFirstScan)
            st.vStartSide = st.vP1;

        // Each point: predict, approach, touch, report the point before.
        bool bPastEnd = false;
        do {
            Vector vNormalNext = VecAdd(vNormalLast, VecSub(vNormalLast, vNormalPrev));
            double len = 0;
            VecNormalize(vNormalNext, len);
            VecCrossUnit(st.vScanNormal, vNormalNext, st.vPointDirection, len);
            if (!usable(len)) {
                // Touches that no longer give a chord (the machine answering
                // one point again and again) leave no direction: the scan would
                // touch the same spot for ever.
                refuse(ScanText::SurfaceLost);
                return Exit::Stopped;
            }
            st.vP3 = VecAdd(st.vActP2, VecScale(st.vPointDirection,
                                                st.dblScanDirection * pattern.dblPointDistance));
            if (st.dblScanDirection > 0)
                bPastEnd = VecDot(st.vPointDirection, VecSub(st.vP3, pattern.vEnd)) > 0;
            else
                bPastEnd = VecDot(st.vPointDirection, VecSub(st.vP3, pattern.vStart)) < 0;

            const Vector a = VecScale(vNormalNext, dblClearance);
            const Vector vApproach = VecAdd(st.vP3, a);
            if (host.Stopped())
                return Exit::Stopped;
            send(Cmd::WM(vApproach));
            if (host.Stopped())
                return Exit::Stopped;
            send(Cmd::TC(VecScale(a, -1)));
            if (!measured(st.vActP3) || !chord(st.vActP2, st.vActP3, vNormalNew, &vNormalLast))
                return Exit::Stopped;

            const bool bWritten = !dataFile.IsOpen() || dataFile.WritePoint(st.vActP2);
            Vector vReported = st.vActP2;
            Vector vNormal;
            bool bCompensate = pattern.sProbeCompensation.toUpper() == QLatin1String("CO");
            if (bCompensate) {
                vReported = CompensatePoint(st.vActP1, st.vActP2, st.vActP3,
                                            VecScale(st.vScanNormal, st.dblScanDirection),
                                            dblProbeRadius, vNormal);
                // Chords turned exactly against each other give no normal:
                // the ball centre is reported as what it is, uncompensated.
                bCompensate = !(vNormal == Vector());
            }
            vData[0] = 2;
            vData[1] = vReported.X;
            vData[2] = vReported.Y;
            vData[3] = vReported.Z;
            vData[4] = vNormal.X;
            vData[5] = vNormal.Y;
            vData[6] = vNormal.Z;
            vData[7] = bCompensate;
            postScanEvent();
            if (!bWritten) {
                refuse(ScanText::DataFileNotWritten, sFileName);
                return Exit::Stopped;
            }

            st.vActP1 = st.vActP2;
            vNormalPrev = vNormalLast;
            st.vActP2 = st.vActP3;
            vNormalLast = vNormalNew;
        } while (!bPastEnd);

        // End of the scan: the point touched last, beyond the end, is not reported.
        if (st.bFirstScan) {
            st.vEndSide = st.vP3;
            st.bFirstScan = false;
            st.vB = VecSub(pattern.vEnd, st.vEndSide);
            st.dblDb = VecLength(st.vB);
            // A predicted end landing exactly on vEnd gives no direction; the
            // unit vector across the pattern stays as it was.
            if (usable(st.dblDb))
                st.vDb = VecScale(st.vB, 1 / st.dblDb);
            st.vScanInc = VecDot(st.vScanNormal, st.vDb) > 0
                              ? VecScale(st.vScanNormal, dblScanSpacing)
                              : VecScale(st.vScanNormal, -dblScanSpacing);
        }
        st.vStartSide = VecAdd(st.vStartSide, st.vScanInc);
        st.vEndSide = VecAdd(st.vEndSide, st.vScanInc);
        st.vP1 = st.bNextScanFromEnd ? st.vEndSide : st.vStartSide;
        st.bNextScanFromEnd = !st.bNextScanFromEnd;
        st.dblScanDirection = -st.dblScanDirection;
        st.vPointDirection = VecScale(st.vPointDirection, st.dblScanDirection);
        st.vLastVector = vNormalNew;
        if (host.TraceOn())
            host.Trace().ScanDirection(st.dblScanDirection);

        // The count stops at nScans: one more would not fit the 16-bit
        // counter when nScans is 32767, and the run would never end.
        if (st.nScan >= st.nScans)
            return Exit::Normal;
        st.nScan = static_cast<qint16>(st.nScan + 1);
        // A cancel during the scan's last touch would otherwise be cleared by
        // the next scan's first command and lost.
        if (host.Stopped())
            return Exit::Stopped;
    }
}

void RectangleRun::finishNormally() {
    dataFile.Close();
    host.CloseCancelWindow();
    vData[0] = 1;
    for (int i = 2; i <= 6; ++i)
        vData[i] = 0;
    vData[7] = false;
    postScanEvent();
    host.SetScanning(false);
    if (host.TraceOn())
        host.Trace().ClosingBlock();
    send(Cmd::B1());
}

} // namespace

void ReportScanRefusal(ScanHost& host, const QString& sSource, qint32 lTextNumber,
                       const QString& sArgument) {
    if (host.Terminated())
        return; // the host and the operator's session are gone
    const QString text =
        sArgument.isNull() ? ResString(lTextNumber) : ResStringFormat(lTextNumber, {sArgument});
    ShowMessageBox(text, kExclamation);
    host.PostErrorEvent(kScanErrorNumber, sSource, text);
}

bool FiniteVector(const Vector& v) {
    return std::isfinite(v.X) && std::isfinite(v.Y) && std::isfinite(v.Z);
}

bool SendableDirection(const Vector& v) {
    return FiniteVector(v) &&
           std::max({std::fabs(v.X), std::fabs(v.Y), std::fabs(v.Z)}) >= 0.0000005;
}

void ShowScanWindows(ScanHost& host) {
    if (host.Terminated())
        return;
    host.ShowCancelWindow();
    const QString sMachineKey = host.MachineKey();
    const QString sName = FindSubkeyByProgID(sMachineKey + QStringLiteral("\\Monitors"),
                                             QString::fromLatin1(kPromptMonitorProgID));
    if (!sName.isEmpty()) {
        QString sMonitorKey = sMachineKey + QStringLiteral("\\Monitors\\") + sName;
        host.MonitorMessagePost(sMonitorKey, 2, QString());
    }
}

void ComputePatternGeometry(const PatternFields& pattern, ScanState& st) {
    st.vD = VecSub(pattern.vDirection, pattern.vStart);
    st.dblLengthD = VecLength(st.vD);
    st.vDu = VecScale(st.vD, 1 / st.dblLengthD);
    st.dblDa = VecDot(st.vDu, VecSub(pattern.vEnd, pattern.vStart));
    st.vA = VecScale(st.vDu, st.dblDa);
    st.vB = VecSub(pattern.vEnd, VecAdd(pattern.vStart, st.vA));
    st.dblDb = VecLength(st.vB);
    st.vDb = VecScale(st.vB, 1 / st.dblDb);
}

qint32 PatternRefusal(const PatternFields& pattern, const Vector& vLastVector) {
    if (!finite(pattern.vStart) || !finite(pattern.vDirection) || !finite(pattern.vEnd) ||
        !std::isfinite(pattern.dblPointDistance) || !std::isfinite(pattern.dblNumScans) ||
        !finite(vLastVector))
        return ScanText::NotANumber;

    ScanState geometry;
    ComputePatternGeometry(pattern, geometry);
    if (geometry.dblLengthD == 0)
        return ScanText::DirectionEqualsStart;
    if (!std::isfinite(geometry.dblLengthD) || !finite(geometry.vDu) ||
        !std::isfinite(geometry.dblDb))
        return ScanText::NotANumber; // the points are too far apart to compute with
    if (geometry.dblDb == 0)
        return ScanText::EndOnStartLine;
    if (!(pattern.dblPointDistance > 0))
        return ScanText::NoPointDistance;
    if (std::floor(pattern.dblNumScans) > 32767)
        return ScanText::TooManyScans;
    if (!(vLastVector == Vector())) {
        Vector vScanNormal;
        double len = 0;
        VecCrossUnit(vLastVector, geometry.vDu, vScanNormal, len);
        if (!usable(len))
            return ScanText::NoScanPlane;
    }
    return 0;
}

Vector CompensatePoint(const Vector& vPrev, const Vector& vCur, const Vector& vNext,
                       const Vector& vPlaneNormal, double dblRadius, Vector& vNormalOut) {
    Vector c1, c2;
    double len = 0;
    VecCrossUnit(VecSub(vCur, vPrev), vPlaneNormal, c1, len);
    VecCrossUnit(VecSub(vNext, vCur), vPlaneNormal, c2, len);
    vNormalOut = VecAdd(c1, VecScale(VecSub(c2, c1), 0.5));
    VecNormalize(vNormalOut, len);
    // Opposite chord normals cancel: no normal, and vCur as it was measured.
    return VecSub(vCur, VecScale(vNormalOut, dblRadius));
}

bool NewMeasureRectangle(ScanHost& host, PatternFields& pattern, ScanState& scan,
                         const QVariant& vFileName) {
    RectangleRun(host, pattern, scan).Execute(vFileName);
    return false;
}
