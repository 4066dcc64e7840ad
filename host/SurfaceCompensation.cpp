#include "host/SurfaceCompensation.h"

#include "host/HeightFit.h"
#include "host/VectorState.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

const char* NormalSourceName(NormalSource source) {
    switch (source) {
    case NormalSource::Surface:
        return "surface";
    case NormalSource::Line:
        return "line";
    default:
        return "approach";
    }
}

namespace {

// Centres on each side of a centre that join its fit, along its line and along
// each line beside it: a patch of 5 by 3, enough for a cubic along the lines
// and a quadric across them.
constexpr int kReach = 2;

using Line = QList<LineTouch>;

// The places of a line's centres that join the fit around place i.
std::pair<qsizetype, qsizetype> window(qsizetype size, qsizetype i) {
    return {std::max<qsizetype>(i - kReach, 0), std::min(i + kReach, size - 1)};
}

double median(std::vector<double> values) {
    if (values.empty())
        return 0;
    const size_t mid = values.size() / 2;
    std::nth_element(values.begin(), values.begin() + mid, values.end());
    return values[mid];
}

// The index of the centre of `line` nearest to p, searched downhill from
// `hint` (the lines of a scan run side by side, so the distance along one of
// them from a point beside it has a single minimum), or over the whole line
// when there is no hint yet (-1).
qsizetype nearestOn(const Line& line, const Vec3& p, qsizetype hint) {
    if (hint < 0) {
        hint = 0;
        for (qsizetype j = 1; j < line.size(); ++j)
            if (norm(line[j].centre - p) < norm(line[hint].centre - p))
                hint = j;
        return hint;
    }
    qsizetype best = std::clamp<qsizetype>(hint, 0, line.size() - 1);
    double bestDistance = norm(line[best].centre - p);
    for (int step : {1, -1})
        for (qsizetype j = best + step; j >= 0 && j < line.size(); j += step) {
            const double d = norm(line[j].centre - p);
            if (!(d < bestDistance))
                break;
            best = j;
            bestDistance = d;
        }
    return best;
}

// How far apart lines a and b lie: the median distance from a centre of the
// shorter one to the nearest of the other (a line that stopped short still
// runs beside its neighbour all its length; a few stray centres do not count).
double lineSpacing(const Line& a, const Line& b) {
    if (a.isEmpty() || b.isEmpty())
        return 0;
    const Line& from = a.size() <= b.size() ? a : b;
    const Line& to = a.size() <= b.size() ? b : a;
    std::vector<double> distances;
    distances.reserve(size_t(from.size()));
    qsizetype hint = -1;
    for (const LineTouch& t : from) {
        hint = nearestOn(to, t.centre, hint);
        distances.push_back(norm(to[hint].centre - t.centre));
    }
    return median(std::move(distances));
}

// The median distance between successive centres of a line.
double pointSpacing(const Line& line) {
    std::vector<double> steps;
    for (qsizetype i = 1; i < line.size(); ++i)
        steps.push_back(norm(line[i].centre - line[i - 1].centre));
    return median(std::move(steps));
}

struct Fitted {
    Vec3 normal;
    NormalSource source = NormalSource::Approach;
};

// The normal at `centre` from the centres around it, in a frame whose height
// axis is `axis` (a unit estimate of the normal) and whose u axis runs along
// `along` (the centre's own line; zero when it has none).
Fitted fitNormal(const Vec3& centre, const std::vector<Vec3>& around, const Vec3& axis,
                 const Vec3& along, int order) {
    Vec3 u = unit(along - axis * dot(along, axis));
    if (!(norm(u) > 0))
        u = anyPerpendicular(axis);
    const Vec3 v = cross(axis, u);
    // Each axis in units of the points' spread along it, so that the fit
    // judges what the points tell along the line and across it alike; an
    // axis with hardly any spread of its own (across a single line) keeps the
    // other's unit, and its terms then drop out.
    double su = 0, sv = 0;
    for (const Vec3& p : around) {
        su += dot(p - centre, u) * dot(p - centre, u);
        sv += dot(p - centre, v) * dot(p - centre, v);
    }
    su = std::sqrt(su / double(around.size()));
    sv = std::sqrt(sv / double(around.size()));
    if (sv < 0.2 * su)
        sv = su;
    if (!(su > 0))
        return {axis, NormalSource::Approach};
    std::vector<HeightSample> samples;
    samples.reserve(around.size());
    for (const Vec3& p : around) {
        const Vec3 d = p - centre;
        samples.push_back({dot(d, u) / su, dot(d, v) / sv, dot(d, axis) / su});
    }
    const HeightFit fit = FitHeight(samples, order);
    Fitted out;
    out.normal = unit(axis - u * fit.slopeU - v * (fit.slopeV * su / sv));
    out.source = fit.slopeUKnown && fit.slopeVKnown   ? NormalSource::Surface
                 : fit.slopeUKnown || fit.slopeVKnown ? NormalSource::Line
                                                      : NormalSource::Approach;
    return out;
}

} // namespace

QList<QList<SurfacePoint>> CompensateSurface(const QList<QList<LineTouch>>& lines, double radius) {
    ClearUpperVectorState();
    const qsizetype nLines = lines.size();
    // Each line's point spacing, and how far apart it lies from the lines up
    // to two away.
    std::vector<double> spacing(size_t(nLines), 0);
    std::vector<std::array<double, 4>> across(size_t(nLines), {0, 0, 0, 0}); // s-2, s-1, s+1, s+2
    const int offsets[4] = {-2, -1, 1, 2};
    for (qsizetype s = 0; s < nLines; ++s) {
        spacing[size_t(s)] = pointSpacing(lines[s]);
        for (int k = 0; k < 4; ++k) {
            const qsizetype t = s + offsets[k];
            if (t >= 0 && t < nLines)
                across[size_t(s)][size_t(k)] = lineSpacing(lines[s], lines[t]);
        }
    }

    QList<QList<SurfacePoint>> out;
    out.reserve(nLines);
    std::vector<Vec3> around;
    for (qsizetype s = 0; s < nLines; ++s) {
        const Line& line = lines[s];
        QList<SurfacePoint> points;
        points.reserve(line.size());
        qsizetype hints[4] = {-1, -1, -1, -1};
        Vec3 previous; // the last normal found on this line
        for (qsizetype i = 0; i < line.size(); ++i) {
            const Vec3& c = line[i].centre;
            around.clear();
            {
                const auto [from, to] = window(line.size(), i);
                for (qsizetype j = from; j <= to; ++j)
                    around.push_back(line[j].centre);
            }
            // Up to two lines beside it, the nearer ones first; a line whose
            // nearest centre lies much farther than the lines' spacing has
            // stopped short (or not started) here.
            int joined = 0;
            for (int k : {1, 2, 0, 3}) {
                const qsizetype t = s + offsets[k];
                if (joined == 2 || t < 0 || t >= nLines || lines[t].isEmpty())
                    continue;
                const Line& other = lines[t];
                hints[k] = nearestOn(other, c, hints[k]);
                const double reach = 1.5 * across[size_t(s)][size_t(k)] + 2 * spacing[size_t(s)];
                if (!(norm(other[hints[k]].centre - c) <= reach))
                    continue;
                ++joined;
                const auto [from, to] = window(other.size(), hints[k]);
                for (qsizetype j = from; j <= to; ++j)
                    around.push_back(other[j].centre);
            }

            Vec3 approach = unit(line[i].approach);
            if (!(norm(approach) > 0))
                approach = norm(previous) > 0 ? previous : Vec3{0, 0, 1};
            // Twice: the second fit in the frame of the first one's normal.
            const Vec3 tangent = line[std::min(i + 1, line.size() - 1)].centre -
                                 line[std::max<qsizetype>(i - 1, 0)].centre;
            // A cubic where the line runs on both sides of the centre; at its
            // ends, where the fit would reach out on one side only, a quadric.
            const int order = i > 0 && i + 1 < line.size() ? 3 : 2;
            Fitted fitted = fitNormal(c, around, approach, tangent, order);
            fitted = fitNormal(c, around, fitted.normal, tangent, order);
            if (dot(fitted.normal, approach) < 0)
                fitted.normal = -fitted.normal;
            previous = fitted.normal;
            points.append({c - fitted.normal * radius, fitted.normal, fitted.source});
        }
        out.append(points);
    }
    return out;
}

QList<std::optional<SurfacePoint>> CompensateReported(const RecordingHost& host, double radius) {
    QList<QList<LineTouch>> lines;
    QList<QPair<int, int>> at(host.touches.size(), {-1, -1}); // line and place of each touch
    for (qsizetype i = 0; i < host.touches.size(); ++i) {
        const MeasuredTouch& t = host.touches[i];
        if (t.scan < 1 || t.construction)
            continue;
        while (lines.size() < t.scan)
            lines.append(QList<LineTouch>());
        at[i] = {t.scan - 1, int(lines[t.scan - 1].size())};
        lines[t.scan - 1].append({t.centre, -unit(t.travel)});
    }
    const QList<QList<SurfacePoint>> surface = CompensateSurface(lines, radius);
    QList<std::optional<SurfacePoint>> out;
    out.reserve(host.points.size());
    for (const ReportedPoint& p : host.points) {
        if (p.touch < 0 || p.touch >= at.size() || at[p.touch].first < 0)
            out.append(std::nullopt);
        else
            out.append(surface[at[p.touch].first][at[p.touch].second]);
    }
    return out;
}
