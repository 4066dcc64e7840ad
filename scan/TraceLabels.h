#pragma once

// The fixed texts of the debug trace: the labels the scans pass to its lines.
// They are part of the file's layout (point lines rely on the seven-column
// labels to put the first value at column 8), so they are spelled once, here.

#include <QString>

namespace TraceLabel {
// Vector lines of the traced scan's set-up.
inline const QString kStartVector = QStringLiteral("Start Vector:     ");
inline const QString kDirectionVector = QStringLiteral("Direction Vector: ");
inline const QString kEndVector = QStringLiteral("End Vector:       ");
inline const QString kDVector = QStringLiteral("D Vector:         ");
inline const QString kDUnitVector = QStringLiteral("D Vector (unit):  ");
inline const QString kAVector = QStringLiteral("A Vector:         ");
inline const QString kBVector = QStringLiteral("B Vector:         ");
inline const QString kDbVector = QStringLiteral("Db Vector:        ");
inline const QString kPointIncVector = QStringLiteral("Point inc. Vector ");
inline const QString kScanIncVector = QStringLiteral("Scan inc. Vector  ");

// Scalar lines of the set-up.
inline const QString kLengthD = QStringLiteral("Length  of vD:    ");
inline const QString kScalerDa = QStringLiteral("Scaler Da:        ");
inline const QString kScalerDb = QStringLiteral("Scaler Db:        ");
inline const QString kPointsPerScan = QStringLiteral("# Points / Scan   ");
inline const QString kScans = QStringLiteral("# scans           ");

// Nominal, measured and direction lines of the point loop.
inline const QString kP1 = QStringLiteral("* P1   ");
inline const QString kP2 = QStringLiteral("* P2   ");
inline const QString kP3 = QStringLiteral("* P3   ");
inline const QString kActP1 = QStringLiteral("ActP1  ");
inline const QString kActP2 = QStringLiteral("ActP2  ");
inline const QString kActP3 = QStringLiteral("ActP3  ");
inline const QString kVD = QStringLiteral("  vD   ");
inline const QString kVDu = QStringLiteral("  vDu  ");

// Command echoes of the three starting touches of a scan.
inline const QString kEchoP0 = QStringLiteral("P0: ");
inline const QString kEchoP1 = QStringLiteral("P1: ");
inline const QString kEchoP3 = QStringLiteral("P3: ");
} // namespace TraceLabel
