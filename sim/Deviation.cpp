/*
 * Measures reported points against a part's surface. Each point gets a signed distance, less the
 * ball radius for uncompensated centres; a list gets the count, the largest absolute value and the
 * root mean square.
 */
#include "sim/Deviation.h"

#include "host/VectorState.h"

#include <cmath>

double PointDeviation(const Part& part, const ReportedPoint& point, double ballRadius) {
    const double d = part.signedDistance(point.point, nullptr, nullptr);
    return point.compensated ? d : d - ballRadius;
}

Deviation ComputeDeviation(const Part& part, const QList<ReportedPoint>& points,
                           double ballRadius) {
    ClearUpperVectorState();
    Deviation out;
    double sum = 0;
    for (const ReportedPoint& p : points) {
        const double d = std::fabs(PointDeviation(part, p, ballRadius));
        out.max = std::max(out.max, d);
        sum += d * d;
        ++out.count;
    }
    // An empty list gives 0.
    out.rms = out.count ? std::sqrt(sum / out.count) : 0;
    return out;
}
