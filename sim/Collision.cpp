#include "sim/Collision.h"

#include <algorithm>

namespace {
// How far the ball is from touching at p: its distance from the surface less r.
double gap(const Part& part, const Vec3& p, double r, Vec3* normal = nullptr) {
    return part.signedDistance(p, nullptr, normal) - r;
}
} // namespace

std::optional<Vec3> PathCollision(const Part& part, const Vec3& from, const Vec3& to, double r,
                                  double tolerance) {
    const double length = norm(to - from);
    Vec3 normal;
    const double g0 = gap(part, from, r, &normal);
    if (g0 < -tolerance)
        return from; // already in the material
    if (!(length > tolerance))
        return gap(part, to, r) < -tolerance ? std::optional<Vec3>(to) : std::nullopt;
    const Vec3 dir = (to - from) * (1.0 / length);

    // The first contact along the path is where the part's own contact search
    // says; it answers at once for a ball already touching, so the search
    // starts where the ball has left the surface (the gap grows no faster
    // than the ball moves: a step of the gap plus the tolerance can enter the
    // material by no more than the tolerance).
    double t = 0;
    for (int step = 0; step < 100000 && t < length; ++step) {
        const Vec3 p = from + dir * t;
        const double g = gap(part, p, r, &normal);
        if (g < -tolerance)
            return p;
        if (g > 0.5 * tolerance) {
            const auto contact = part.contact(p, dir, length - t, r);
            if (!contact)
                return std::nullopt;
            t += contact->travel;
            if (t >= length - tolerance)
                return std::nullopt; // it touches where the move ends
            // Moving into the surface there is a collision; a graze goes on.
            if (dot(dir, contact->normal) < -1e-9)
                return contact->centre;
            t += tolerance;
            continue;
        } else if (dot(dir, normal) < -1e-9) {
            return p; // in contact and moving into the surface
        }
        t += std::max(tolerance, g + tolerance);
    }
    return gap(part, to, r) < -tolerance ? std::optional<Vec3>(to) : std::nullopt;
}
