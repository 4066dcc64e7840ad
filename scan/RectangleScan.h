#pragma once

// The contour scan of a rectangle: parallel scan lines over the part surface,
// each followed point by point by predicting the next surface point from the
// last two chords, approaching it along the predicted normal and touching back.

#include "scan/ScanHost.h"
#include "scan/ScanState.h"

#include <QVariant>

// All three components are finite numbers.
bool FiniteVector(const Vector& v);
// A direction that can go out in a command: finite, and not written as the
// zero vector (some component is at least 0.0000005, so that six decimals
// keep it).
bool SendableDirection(const Vector& v);

// The pattern geometry of the scan: vD, dblLengthD, vDu, dblDa, vA, vB, dblDb
// and vDb, computed from the pattern's three points.
void ComputePatternGeometry(const PatternFields& pattern, ScanState& scan);

// The text that refuses a pattern before the scan sends anything, or 0: a
// value that is not finite, the direction point on the starting point, the
// ending point on the line through both, no point distance, more than 32767
// scans, or a known surface normal along the scan direction.
qint32 PatternRefusal(const PatternFields& pattern, const Vector& vLastVector);

// The measured point vCur moved by dblRadius against the mean of the normals
// of its two chords (vPrev to vCur, vCur to vNext) in the plane with normal
// vPlaneNormal; that unit normal is written to vNormalOut. Chord normals
// that cancel give the zero vector and vCur unchanged.
Vector CompensatePoint(const Vector& vPrev, const Vector& vCur, const Vector& vNext,
                       const Vector& vPlaneNormal, double dblRadius, Vector& vNormalOut);

// Shows text lTextNumber (with sArgument as %0% when given) to the operator in
// one OK box with the exclamation icon and reports it to the host as error
// event 9: number 5000, source sSource, the text as description. Once the host
// has terminated the agent nothing is shown or reported.
void ReportScanRefusal(ScanHost& host, const QString& sSource, qint32 lTextNumber,
                       const QString& sArgument = QString());

// The operator's side of a starting scan: shows the cancel window and, when the
// machine key lists a monitor registered as the prompt monitor, names it to the
// host (monitor message 2). Once the host has terminated the agent nothing is
// opened and no call is made on the host.
void ShowScanWindows(ScanHost& host);

// Runs the whole scan. vFileName, when valid, names the ball-centre data file.
// Answers False always; progress and end show in monitor events 16 and in the
// commands, and scan.bRunStopped tells whether the run reached its normal
// finish. A refused pattern or data file is reported to the operator and as
// error event 9, and nothing is sent. The host's values are checked before a
// move is built from them; a value that cannot be used, or touches that give
// no direction, stop the run with a message and error event 9. On every exit
// the cancel window is closed and the data file is closed; "B1" closes every
// run that sent "B0" except one stopped during its "AM" step. A raised error
// passes on to the caller after that.
bool NewMeasureRectangle(ScanHost& host, PatternFields& pattern, ScanState& scan,
                         const QVariant& vFileName);
