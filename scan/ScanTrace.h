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
};
