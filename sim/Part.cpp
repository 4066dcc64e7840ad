/*
 * Helpers shared by the parts, built only on the virtual signedDistance.
 */
#include "sim/Part.h"

std::optional<Contact> Part::contactAtStart(const Vec3& from, double r) const {
    Vec3 foot, normal;
    const double d = signedDistance(from, &foot, &normal);
    // A distance of exactly r counts as touching, at travel 0.
    if (d > r)
        return std::nullopt;
    return Contact{0, from, foot, normal};
}

Vec3 BallCentreOver(const Part& part, const Vec3& p, double r) {
    Vec3 foot, normal;
    part.signedDistance(p, &foot, &normal);
    return foot + normal * r;
}
