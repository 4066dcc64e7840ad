#pragma once

// The crash detector of the simulated machine: whether a probe ball moving on
// a straight line enters the part's material anywhere along the way, not only
// at its end.

#include "sim/Part.h"

#include <optional>

// The ball centre where a ball of radius r, moving from `from` to `to`, first
// enters the material deeper than `tolerance`; empty when the whole path stays
// clear. A ball that starts in contact and moves away from the surface, or
// that only grazes it, does not collide.
std::optional<Vec3> PathCollision(const Part& part, const Vec3& from, const Vec3& to, double r,
                                  double tolerance);
