#include "sim/SpherePart.h"

#include "sim/PartFile.h"

#include <cmath>

SpherePart::SpherePart(const Vec3& center, double radius) : c(center), R(radius) {}

double SpherePart::signedDistance(const Vec3& p, Vec3* foot, Vec3* normal) const {
    const Vec3 w = p - c;
    const double len = norm(w);
    // At the centre every direction is closest; +Z is taken.
    const Vec3 n = len > 0 ? w * (1.0 / len) : Vec3{0, 0, 1};
    if (foot)
        *foot = c + n * R;
    if (normal)
        *normal = n;
    return len - R;
}

std::optional<Contact> SpherePart::contact(const Vec3& from, const Vec3& dir, double travel,
                                           double r) const {
    if (auto atStart = contactAtStart(from, r))
        return atStart;
    // |w + t dir|^2 = rho^2 with rho the radius of the ball-centre sphere.
    const double rho = R + r;
    const Vec3 w = from - c;
    const double b = dot(w, dir);
    const double q = dot(w, w) - rho * rho; // > 0: the centre starts outside
    const double disc = b * b - q;
    if (b >= 0 || disc < 0)
        return std::nullopt;
    // The nearer root, written without cancellation: t1 * t2 = q.
    const double t = q / (-b + std::sqrt(disc));
    if (t > travel)
        return std::nullopt;
    const Vec3 centre = from + dir * t;
    const Vec3 n = unit(centre - c);
    return Contact{t, centre, c + n * R, n};
}

QJsonObject SpherePart::toJson() const {
    return {{QStringLiteral("type"), type()},
            {QStringLiteral("center"), JsonFromVec(c)},
            {QStringLiteral("radius"), R}};
}

std::unique_ptr<Part> SpherePart::scaled(double f) const {
    return std::make_unique<SpherePart>(c * f, R * f);
}

PartPattern SpherePart::defaultPattern(double r, double mm) const {
    // Start and direction on the great circle in the XZ plane, 50 degrees either
    // side of the top; the end beside the direction point at the same height,
    // so the pattern plane is horizontal and the first scan plane holds the centre.
    const double rho = R + r;
    const double phi = 50.0 * M_PI / 180.0;
    PartPattern pattern;
    pattern.start = c + Vec3{-std::sin(phi), 0, std::cos(phi)} * rho;
    pattern.direction = c + Vec3{std::sin(phi), 0, std::cos(phi)} * rho;
    pattern.end = pattern.direction + Vec3{0, 0.5 * R, 0};
    pattern.distance = std::max(0.5 * mm, 2 * phi * rho / 60);
    pattern.scans = 9;
    return pattern;
}

Vec3 SpherePart::homePosition(double mm) const {
    return c + Vec3{0, 0, R + 50 * mm};
}
