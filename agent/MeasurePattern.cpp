// The pattern members: the three points, the point distance, the number of
// scans, the working plane and the probe-compensation switch.
#include "agent/Measure.h"

#include "scan/Pattern.h"

// Each setter stores the three coordinates exactly as given and checks nothing. Consistency of the
// points is left to ValidateVectors, and the empty variant is the member's only answer.
QVariant Measure::SetStartVector(double dblX, double dblY, double dblZ) {
    pattern.vStart = {dblX, dblY, dblZ};
    return QVariant();
}

QVariant Measure::SetDirectionVector(double dblX, double dblY, double dblZ) {
    pattern.vDirection = {dblX, dblY, dblZ};
    return QVariant();
}

QVariant Measure::SetEndVector(double dblX, double dblY, double dblZ) {
    pattern.vEnd = {dblX, dblY, dblZ};
    return QVariant();
}

// The getters hand out an array built by VectorArray from the stored point at each call, never the
// pattern field itself.
QVariant Measure::GetStartVector() const {
    return VectorArray(pattern.vStart);
}
QVariant Measure::GetDirectionVector() const {
    return VectorArray(pattern.vDirection);
}
QVariant Measure::GetEndVector() const {
    return VectorArray(pattern.vEnd);
}

// The global qualifier is what calls the free routine on the pattern; without it the call would
// resolve to this member and recurse.
QVariant Measure::ValidateVectors() {
    ::ValidateVectors(pattern);
    return QVariant();
}

// Units() is evaluated before StorePointDistance runs, and it raises error 91 when the
// machine-data object cannot be had, so in that case nothing is stored.
QVariant Measure::SetPointDistance(double dblDistance) {
    StorePointDistance(pattern, dblDistance, Units());
    return QVariant();
}

QVariant Measure::SetNumScans(double dbl) {
    pattern.dblNumScans = dbl;
    return QVariant();
}

QVariant Measure::SetProbeCompensation(const QString& sValue) {
    pattern.sProbeCompensation = sValue;
    return QVariant();
}

QString Measure::ActivePlane() const {
    return pattern.sActivePlane;
}
void Measure::setActivePlane(const QString& value) {
    pattern.sActivePlane = value;
}
// The clear direction is derived from the active plane at each read rather than stored, so it
// follows every setActivePlane.
QString Measure::ClearDirection() const {
    return ClearDirectionOf(pattern.sActivePlane);
}
bool Measure::ProbeComp() const {
    return pattern.bProbeComp;
}
void Measure::setProbeComp(bool value) {
    pattern.bProbeComp = value;
}
