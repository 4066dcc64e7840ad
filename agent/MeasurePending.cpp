// Members of _Measure whose work is not in this build yet. Each raises an
// error instead of answering a made-up result.
#include "agent/Measure.h"

#include "platform/AgentError.h"

QVariant Measure::SetPointDistance(double) { throw NotAvailable(QStringLiteral("SetPointDistance")); }
QVariant Measure::SetNumScans(double) { throw NotAvailable(QStringLiteral("SetNumScans")); }
bool Measure::ProbeComp() const { throw NotAvailable(QStringLiteral("ProbeComp")); }
void Measure::setProbeComp(bool) { throw NotAvailable(QStringLiteral("ProbeComp")); }
QString Measure::ClearDirection() const { throw NotAvailable(QStringLiteral("ClearDirection")); }
QString Measure::ActivePlane() const { throw NotAvailable(QStringLiteral("ActivePlane")); }
void Measure::setActivePlane(const QString&) { throw NotAvailable(QStringLiteral("ActivePlane")); }
QVariant Measure::SetProbeCompensation(const QString&) {
    throw NotAvailable(QStringLiteral("SetProbeCompensation"));
}
QVariant Measure::GetStartVector() const { throw NotAvailable(QStringLiteral("GetStartVector")); }
QVariant Measure::SetStartVector(double, double, double) {
    throw NotAvailable(QStringLiteral("SetStartVector"));
}
QVariant Measure::GetDirectionVector() const { throw NotAvailable(QStringLiteral("GetDirectionVector")); }
QVariant Measure::SetDirectionVector(double, double, double) {
    throw NotAvailable(QStringLiteral("SetDirectionVector"));
}
QVariant Measure::GetEndVector() const { throw NotAvailable(QStringLiteral("GetEndVector")); }
QVariant Measure::SetEndVector(double, double, double) { throw NotAvailable(QStringLiteral("SetEndVector")); }
QVariant Measure::ValidateVectors() { throw NotAvailable(QStringLiteral("ValidateVectors")); }
bool Measure::MeasureRectangle() { throw NotAvailable(QStringLiteral("MeasureRectangle")); }
bool Measure::NewMeasureRectangle(const QVariant&) { throw NotAvailable(QStringLiteral("NewMeasureRectangle")); }
QString Measure::ComputeWorkingPlane() { throw NotAvailable(QStringLiteral("ComputeWorkingPlane")); }
bool Measure::GetQualify() { throw NotAvailable(QStringLiteral("GetQualify")); }
void Measure::GetStartingPoints() { throw NotAvailable(QStringLiteral("GetStartingPoints")); }
QString Measure::DblToString(double) const { throw NotAvailable(QStringLiteral("DblToString")); }

void Measure::OpenTraceFile() { throw NotAvailable(QStringLiteral("The debug trace file")); }
void Measure::CloseTraceFile() {}
