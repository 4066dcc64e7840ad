#include "sim/Collision.h"

#include <algorithm>

namespace {
// How far the ball is from touching at p: its distance from the surface less r.
double gap(const Part& part, const Vec3& p, double r, Vec3* normal = nullptr) {
    return part.signedDistance(p, nullptr, normal) - r;
}

std::optional<Vec3> endCollision(const Part& part, const Vec3& to, double r, double tolerance) {
    return gap(part, to, r) < -tolerance ? std::optional<Vec3>(to) : std::nullopt;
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
        return endCollision(part, to, r, tolerance);
    const Vec3 dir = (to - from) * (1.0 / length);

    // A ball clear of the part goes to its first contact, where moving into
    // the surface is the collision; from a graze it goes on in contact.
    double t = 0;
    if (g0 > 0.5 * tolerance) {
        const auto contact = part.contact(from, dir, length, r);
        if (!contact || contact->travel >= length - tolerance)
            return std::nullopt; // free, or it touches where the move ends
        if (dot(dir, contact->normal) < -1e-9)
            return contact->centre;
        t = contact->travel;
        normal = contact->normal;
    }
    if (dot(dir, normal) < -1e-9)
        return from + dir * t; // in contact and moving into the surface

    // In contact, sliding along the surface or leaving it. The part's contact
    // search stops at once where the ball already touches, but a ball smaller
    // by the tolerance starts clear, and where it first touches the ball is
    // the tolerance deep: one search covers the rest of the path, however
    // long the ball stays in contact. Only a ball no larger than the
    // tolerance (searched as a point) may start touching; it steps on.
    const double inner = std::max(r - tolerance, 0.0);
    for (int step = 0; step < 100000 && t < length; ++step, t += tolerance) {
        const Vec3 p = from + dir * t;
        const auto deep = part.contact(p, dir, length - t, inner);
        if (!deep)
            return std::nullopt;
        if (deep->travel == 0 && !(gap(part, p, r) < -tolerance))
            continue;
        // The ball met what it entered a little before: back along the path
        // by the depth over the rate at which it enters, so that the machine
        // stops outside the material.
        const double rate = -dot(dir, deep->normal);
        const double back = rate * deep->travel > tolerance ? tolerance / rate : deep->travel;
        return p + dir * (deep->travel - back);
    }
    return endCollision(part, to, r, tolerance);
}
