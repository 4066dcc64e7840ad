#pragma once

#include "sim/Part.h"
#include "host/RecordingHost.h"

// How far reported points lie from where they should: a compensated point
// from the true surface, a ball centre from the surface offset by the ball
// radius. In the machine's unit.
struct Deviation {
    int count = 0;
    double max = 0; // largest absolute deviation
    double rms = 0;
};

// The signed deviation of one reported point (positive on the probe side).
double PointDeviation(const Part& part, const ReportedPoint& point, double ballRadius);

Deviation ComputeDeviation(const Part& part, const QList<ReportedPoint>& points, double ballRadius);
