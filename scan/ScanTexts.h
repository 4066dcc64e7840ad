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

    // Refusals and failures of the rectangle scan, shown to the operator and
    // reported to the host as error event 9.
    DirectionEqualsStart = 71029, // the direction point is the starting point
    EndOnStartLine = 71030,       // the ending point lies on the line start-direction
    TooManyScans = 71031,         // more than 32767 scans
    NotANumber = 71032,           // a pattern value is not a finite number
    NoPointDistance = 71033,      // the point distance is not above zero
    NoScanPlane = 71034,          // the surface normal is zero or along the scan direction
    DataFileNotCreated = 71035,   // %0%: the file name
    DataFileNotWritten = 71036,   // %0%: the file name
    SurfaceLost = 71037,          // the touches no longer give a direction
    TooManyPoints = 71038,        // more than 32767 points per scan (traced scan)
    BadMachineSetting = 71045,    // the probe diameter or the clearance cannot be used
    BadMachineValue = 71046,      // a measured point or a normal is not a finite number
};
} // namespace ScanText
