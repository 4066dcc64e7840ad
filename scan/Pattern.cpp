/*
 * Helpers a scan pattern passes through before a run: the clearance axis from the working plane, a
 * coincident-point check that only warns, the point-distance floor and a vector turned into a
 * variant array.
 */
#include "scan/Pattern.h"

#include "scan/ScanTexts.h"
#include "support/modMessageBox.h"
#include "support/modStringRes.h"

#include <QVariantList>

QString ClearDirectionOf(const QString& sActivePlane) {
    if (sActivePlane == QLatin1String("XY"))
        return QStringLiteral("Z");
    if (sActivePlane == QLatin1String("YZ"))
        return QStringLiteral("X");
    if (sActivePlane == QLatin1String("ZX"))
        return QStringLiteral("Y");
    return QString();
}

qint32 CoincidentPointText(const PatternFields& pattern) {
    // The comparison is exact, and the direction point is tested first, so when both points
    // coincide with the start only it is named.
    if (pattern.vStart == pattern.vDirection)
        return ScanText::DirectionPoint;
    if (pattern.vStart == pattern.vEnd)
        return ScanText::EndingPoint;
    return 0;
}

void ValidateVectors(const PatternFields& pattern) {
    const qint32 second = CoincidentPointText(pattern);
    if (second == 0)
        return;
    ShowMessageBox(ResStringFormat(ScanText::PointsCoincide,
                                   {ResString(ScanText::StartingPoint), ResString(second)}));
}

void StorePointDistance(PatternFields& pattern, double dblDistance, bool bInches) {
    const double dblMinDistance = bInches ? 0.5 / 25.4 : 0.5;
    // A distance equal to or below the minimum, or NaN, stores the minimum: 0.3 mm becomes 0.5.
    pattern.dblPointDistance = dblDistance > dblMinDistance ? dblDistance : dblMinDistance;
}

QVariant VectorArray(const Vector& v) {
    return QVariant(QVariantList{v.X, v.Y, v.Z});
}
