#pragma once

// The debug trace as the scans see it: one call per trace line (or block) they
// write. The scans call it only when the DEBUG switch is on; this base writes
// nothing, the trace file implements it.

#include "scan/Vector.h"

#include <QString>

class ScanTrace {
public:
    virtual ~ScanTrace() = default;

    // ---- Lines of NewMeasureRectangle and MeasureNeighborPoints ----
    // label ("P0: ", "P1: " or "P3: ") followed directly by the full command text.
    virtual void CommandEcho(const QString& label, const QString& command) { (void)label, (void)command; }
    // "dblScanDirection  " ; the new scan direction.
    virtual void ScanDirection(double dblScanDirection) { (void)dblScanDirection; }
    // The five-line block at the normal finish.
    virtual void ClosingBlock() {}
    // "*****     From MeasureNeighborPoints ".
    virtual void NeighborHeader() {}
    // "   vLastVector:  " and the three components.
    virtual void LastVector(const Vector& v) { (void)v; }

    // ---- Lines of MeasureRectangle (labels in scan/TraceLabels.h) ----
    // The nine-line block written first: stars, the date and time, "Before the first point".
    virtual void OpeningBlock() {}
    // label , X , " " , Y , " " , Z.
    virtual void VectorLine(const QString& label, const Vector& v) { (void)label, (void)v; }
    // label , value.
    virtual void ScalarLine(const QString& label, double value) { (void)label, (void)value; }
    virtual void ScalarLine(const QString& label, qint16 value) { (void)label, (void)value; }
    // label ; X ; Tab(19) ; Y ; Tab(33) ; Z ; Tab(47) ; I ; Tab(61) ; J ; Tab(75) ; K ;
    // Tab(89) ; flag, every coordinate in the fixed six-decimal form.
    virtual void NominalPointLine(const QString& label, const Vector& point, const Vector& normal,
                                  const QString& sProbeCompensation) {
        (void)label, (void)point, (void)normal, (void)sProbeCompensation;
    }
    // label ; X ; Tab(19) ; Y ; Tab(33) ; Z, in the fixed six-decimal form.
    virtual void MeasuredPointLine(const QString& label, const Vector& point) { (void)label, (void)point; }
    // The measured point line's layout for a direction ("  vD   ", "  vDu  ").
    virtual void DirectionLine(const QString& label, const Vector& v) { (void)label, (void)v; }
    // The seven-line block at the top of each point from the third.
    virtual void PointNumberBlock(qint16 nPoint) { (void)nPoint; }
    // Spc(10), after each third measured point.
    virtual void BlankLine() {}
};
