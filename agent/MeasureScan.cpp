// The measuring members: working plane, teaching, the rectangle scans and the
// command number format. The work is done by the scan routines; the agent
// lends them its channel, machine data, context and windows.
#include "agent/Measure.h"

#include "agent/MeasureScanHost.h"
#include "scan/RectangleScan.h"
#include "scan/ScanCommands.h"
#include "scan/TracedRectangleScan.h"
#include "scan/WorkingPlane.h"

QString Measure::ComputeWorkingPlane() {
    MeasureScanHost host(*this);
    return ::ComputeWorkingPlane(host, pattern);
}

bool Measure::GetQualify() {
    MeasureScanHost host(*this);
    return ::GetQualify(host);
}

void Measure::GetStartingPoints() {
    MeasureScanHost host(*this);
    ::GetStartingPoints(host, pattern, scan);
}

bool Measure::NewMeasureRectangle(const QVariant& vFileName) {
    MeasureScanHost host(*this);
    return ::NewMeasureRectangle(host, pattern, scan, vFileName);
}

bool Measure::MeasureRectangle() {
    MeasureScanHost host(*this);
    return ::MeasureRectangle(host, pattern, scan);
}

QString Measure::DblToString(double x) const {
    return ::DblToString(x);
}
