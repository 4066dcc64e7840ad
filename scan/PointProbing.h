#pragma once

// The surface normals that steer the contour scan, each from a plane the host
// builds: the pattern plane through the three pattern points, and the local
// plane through three touches around a scan point.

#include "scan/ScanHost.h"
#include "scan/ScanState.h"

// The unit normal of the plane through vStart, vDirection, vEnd, turned to the
// side of vClearPoint (kept as the host gave it when vClearPoint lies on the
// plane). (0, 0, 0) when stopped before it was read.
Vector PatternPlaneNormal(ScanHost& host, const PatternFields& pattern, const ScanState& scan);

// The three nominal touch points around vPoint, in touch order: across (+vDb),
// ahead (vPointDirection times the scan direction), across (-vDb), each at
// dblNeighborOffset.
struct NeighborTouches {
    Vector vAcross1, vAhead, vAcross2;
};
NeighborTouches NeighborTouchPoints(const Vector& vPoint, const ScanState& scan,
                                    double dblNeighborOffset);

// Touches three points 1 mm around vPoint along vProbeVector, has the host fit
// a plane through them and orient its normal by vLastVector ("CV"), and answers
// that normal as the host leaves it. (0, 0, 0) when stopped before it was read.
Vector MeasureNeighborPoints(ScanHost& host, const ScanState& scan, const Vector& vPoint,
                             const Vector& vProbeVector);
