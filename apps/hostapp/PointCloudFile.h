#pragma once

// The host's surface points as a point cloud that common viewers and point
// libraries open: a PLY file, binary little-endian, one vertex per point with
// x, y, z and nx, ny, nz as doubles (the machine's unit; the normal towards
// the probe side) and the scan number as an int.

#include "host/SurfaceCompensation.h"

#include <QString>

// Writes the surface point of every reported point that has one, in the
// order reported; `unit` ("mm" or "inch") goes into a comment. Replaces the
// file as a whole or not at all. Raises std::runtime_error.
void WritePointCloud(const QString& path, const QList<ReportedPoint>& points,
                     const QList<std::optional<SurfacePoint>>& surface, const QString& unit);
