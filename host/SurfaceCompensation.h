#pragma once

// The host's surface compensation: the surface points of a scan found from
// the ball centres the machine measured, not from the agent's points.
//
// The ball centres of a smooth surface lie on the surface offset by the ball
// radius, whose normal at a centre is the surface normal at the contact. So
// the normal at each centre is estimated from the centres around it, along
// its own scan line and on the lines beside it (a local cubic, HeightFit),
// and the contact lies one ball radius from the centre against that normal.
// A centre without lines beside it (a single scan, the end of a line whose
// neighbours stopped short) has no slope across its line: the normal is then
// the approach direction of its touch made perpendicular to the line; a
// centre alone on its line keeps the approach direction.

#include "host/RecordingHost.h"
#include "host/Vec3.h"

#include <QList>
#include <optional>

// One touch of a scan line: the ball centre in contact, and the direction the
// probe approached from (unit, from the surface towards the probe side).
struct LineTouch {
    Vec3 centre;
    Vec3 approach;
};

// What the normal at a centre was found from.
enum class NormalSource {
    Surface,  // centres along the line and on lines beside it
    Line,     // centres along the line only; across it the approach direction
    Approach, // the approach direction alone
};

struct SurfacePoint {
    Vec3 point;  // the contact: the centre one ball radius against the normal
    Vec3 normal; // unit, towards the probe side
    NormalSource source = NormalSource::Approach;
};

// The surface point at every touch of `lines` (the scan lines in the order
// measured, each its touches in the order made), in the same shape. Lines
// may be empty, short or ragged.
QList<QList<SurfacePoint>> CompensateSurface(const QList<QList<LineTouch>>& lines, double radius);

// "surface", "line" or "approach".
const char* NormalSourceName(NormalSource source);

// The surface point of each point `host` recorded, in the same order, from the
// touches of its scan lines (a plane's touches left out); empty where the
// point's touch is unknown.
QList<std::optional<SurfacePoint>> CompensateReported(const RecordingHost& host, double radius);
