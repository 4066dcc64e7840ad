#pragma once

// The scan pattern as a client hands it over: the clearance axis derived from
// the working plane, the warning for coincident points and the point-distance
// minimum.

#include "scan/ScanState.h"

#include <QVariant>

// The axis normal to the working plane: "Z" for "XY", "X" for "YZ", "Y" for
// "ZX" (exact, case-sensitive); the empty text for anything else.
QString ClearDirectionOf(const QString& sActivePlane);

// The text naming the point that coincides exactly with the starting point:
// the direction point (71003) before the ending point (71004); 0 when neither does.
qint32 CoincidentPointText(const PatternFields& pattern);

// Warns the operator (one OK box, default title) when the starting point
// coincides with the direction or the ending point. Stops nothing.
void ValidateVectors(const PatternFields& pattern);

// Stores the distance, raised to the minimum of 0.5 mm (0.5 / 25.4 when the
// machine works in inches) when it is not above it.
void StorePointDistance(PatternFields& pattern, double dblDistance, bool bInches);

// A new array of three variants holding the doubles X, Y, Z of v.
QVariant VectorArray(const Vector& v);
