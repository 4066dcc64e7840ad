/*
 * A plane part kept as a point and a unit normal, with closed-form distance, contact, pattern and
 * home position.
 */
#include "sim/PlanePart.h"

#include "sim/PartFile.h"

PlanePart::PlanePart(const Vec3& point, const Vec3& normal) : p(point), n(unit(normal)) {}

double PlanePart::signedDistance(const Vec3& q, Vec3* foot, Vec3* normal) const {
    const double d = dot(n, q - p);
    if (foot)
        *foot = q - n * d;
    if (normal)
        *normal = n;
    return d;
}

std::optional<Contact> PlanePart::contact(const Vec3& from, const Vec3& dir, double travel,
                                          double r) const {
    // Checking the start first keeps t below from going negative when the ball already reaches the
    // plane.
    if (auto atStart = contactAtStart(from, r))
        return atStart;
    // Height of the centre above the plane falls at the rate -n.dir.
    const double rate = -dot(n, dir);
    // A path parallel to the plane or moving away from it never touches.
    if (rate <= 0)
        return std::nullopt;
    // Travel until the height falls to r: with n=(0,0,1), p at the origin, from at z=10,
    // dir=(0,0,-1) and r=2, rate is 1, t is 8 and the centre ends at z=2.
    const double t = (dot(n, from - p) - r) / rate;
    if (t > travel)
        return std::nullopt;
    const Vec3 centre = from + dir * t;
    const Vec3 foot = centre - n * dot(n, centre - p);
    return Contact{t, centre, foot, n};
}

QJsonObject PlanePart::toJson() const {
    return {{QStringLiteral("type"), type()},
            {QStringLiteral("point"), JsonFromVec(p)},
            {QStringLiteral("normal"), JsonFromVec(n)}};
}

std::unique_ptr<Part> PlanePart::scaled(double f) const {
    // Scaling moves the point; the unit normal stays.
    return std::make_unique<PlanePart>(p * f, n);
}

PartPattern PlanePart::defaultPattern(double r, double mm) const {
    const Vec3 u = anyPerpendicular(n);
    const Vec3 v = cross(n, u);
    const Vec3 lift = n * r;
    PartPattern pattern;
    pattern.start = p - u * (20 * mm) - v * (15 * mm) + lift;
    pattern.direction = p + u * (20 * mm) - v * (15 * mm) + lift;
    pattern.end = p + u * (20 * mm) + v * (15 * mm) + lift;
    pattern.distance = 1 * mm;
    pattern.scans = 11;
    return pattern;
}

Vec3 PlanePart::homePosition(double mm) const {
    return p + n * (50 * mm);
}
