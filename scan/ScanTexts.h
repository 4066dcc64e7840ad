#pragma once

#include <QtGlobal>

// Numbers of the operator texts the contour scan uses (language libraries).
namespace ScanText {
enum : qint32 {
    StartingPoint = 71002,  // names the starting point
    DirectionPoint = 71003, // names the direction point
    EndingPoint = 71004,    // names the ending point
    PointsCoincide = 71020, // %0% and %1%: two pattern points are the same
    ScanPrompt = 71021,     // first prompt of a scan ("PM")
    ScanWait = 71022,       // second prompt of a scan ("OW")

    // Refusals and failures of the rectangle scan.
    DirectionEqualsStart = 71029,
    EndOnStartLine = 71030,
    TooManyScans = 71031,
    NotANumber = 71032,
    NoPointDistance = 71033,
    NoScanPlane = 71034,
    DataFileNotCreated = 71035, // %0%: the file name
    DataFileNotWritten = 71036, // %0%: the file name
};
} // namespace ScanText
