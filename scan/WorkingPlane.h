#pragma once

// The working plane and the taught pattern points: derived from the typed
// points by a plane the host builds, or taught with the probe.

#include "scan/ScanHost.h"
#include "scan/ScanState.h"

// The plane whose normal axis carries the largest of |nx|, |ny|, |nz|, by strict
// comparison: "XY" when Z wins, else "YZ" when X wins, else "ZX" (ties, zero).
QString ChooseWorkingPlane(double nx, double ny, double nz);

// Has the host build the plane through vStart, vDirection, vEnd and stores the
// chosen plane in sActivePlane. A stop answers the empty text and changes nothing.
QString ComputeWorkingPlane(ScanHost& host, PatternFields& pattern);

// True when the user key's "TouchMode" is exactly "Qualify". A user key that
// cannot be opened counts as not qualified.
bool GetQualify(ScanHost& host);

// The working plane and first surface normal that the probe direction text s0D
// (compared in upper case) gives; False when the text is none of the six.
bool ProbeDirectionSetting(const QString& s0D, QString& sPlane, Vector& vNormal);

// Three teaching prompts; each taught point goes to the pattern dialog. The
// probe direction after the first sets sActivePlane and vLastVector. A stop
// ends it at once.
void GetStartingPoints(ScanHost& host, PatternFields& pattern, ScanState& scan);
