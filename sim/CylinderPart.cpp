#include "sim/CylinderPart.h"

#include "sim/PartFile.h"

#include <cmath>

CylinderPart::CylinderPart(const Vec3& point, const Vec3& axis, double radius)
    : p(point), a(unit(axis)), R(radius) {}

double CylinderPart::signedDistance(const Vec3& q, Vec3* foot, Vec3* normal) const {
    const Vec3 w = q - p;
    const double along = dot(w, a);
    const Vec3 radial = w - a * along;
    const double len = norm(radial);
    // On the axis every radial direction is closest; the one facing up is taken.
    const Vec3 n = len > 0 ? radial * (1.0 / len) : up();
    if (foot)
        *foot = p + a * along + n * R;
    if (normal)
        *normal = n;
    return len - R;
}

std::optional<Contact> CylinderPart::contact(const Vec3& from, const Vec3& dir, double travel,
                                             double r) const {
    if (auto atStart = contactAtStart(from, r))
        return atStart;
    // Radial parts of the start and the direction: |w + t d|^2 = rho^2.
    const double rho = R + r;
    const Vec3 w0 = from - p;
    const Vec3 w = w0 - a * dot(w0, a);
    const Vec3 d = dir - a * dot(dir, a);
    const double A = dot(d, d);
    const double B = dot(w, d);
    const double C = dot(w, w) - rho * rho; // > 0: the centre starts outside
    if (A <= 0 || B >= 0)
        return std::nullopt;
    const double disc = B * B - A * C;
    if (disc < 0)
        return std::nullopt;
    const double t = C / (-B + std::sqrt(disc));
    if (t > travel)
        return std::nullopt;
    const Vec3 centre = from + dir * t;
    Vec3 foot, n;
    signedDistance(centre, &foot, &n);
    return Contact{t, centre, foot, n};
}

QJsonObject CylinderPart::toJson() const {
    return {{QStringLiteral("type"), type()},
            {QStringLiteral("point"), JsonFromVec(p)},
            {QStringLiteral("axis"), JsonFromVec(a)},
            {QStringLiteral("radius"), R}};
}

std::unique_ptr<Part> CylinderPart::scaled(double f) const {
    return std::make_unique<CylinderPart>(p * f, a, R * f);
}

Vec3 CylinderPart::up() const {
    const Vec3 z{0, 0, 1};
    const Vec3 w = z - a * dot(z, a);
    return norm(w) > 1e-6 ? unit(w) : anyPerpendicular(a);
}

PartPattern CylinderPart::defaultPattern(double r, double mm) const {
    // Start and direction 50 degrees either side of the top of one cross
    // section; the end 30 mm further along the axis, so every scan plane is a
    // cross section.
    const Vec3 w = up();
    const Vec3 s = cross(a, w);
    const double rho = R + r;
    const double phi = 50.0 * M_PI / 180.0;
    const Vec3 base = p - a * (15 * mm);
    PartPattern pattern;
    pattern.start = base + (w * std::cos(phi) - s * std::sin(phi)) * rho;
    pattern.direction = base + (w * std::cos(phi) + s * std::sin(phi)) * rho;
    pattern.end = pattern.direction + a * (30 * mm);
    pattern.distance = std::max(0.5 * mm, 2 * phi * rho / 60);
    pattern.scans = 11;
    return pattern;
}

Vec3 CylinderPart::homePosition(double mm) const {
    return p + up() * (R + 50 * mm);
}
