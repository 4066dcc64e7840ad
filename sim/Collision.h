#pragma once

// The crash detector of the simulated machine: whether a probe ball moving on
// a straight line enters the part's material anywhere along the way, not only
// at its end.

#include "sim/Part.h"

#include <optional>

// Where a ball of radius r, moving from `from` to `to`, collides: the ball
// centre where it met the material that it then enters deeper than
// `tolerance` (within the tolerance of that point); empty when the whole path
// stays clear. A ball that starts in contact and moves away from the surface,
// slides along it or only grazes it does not collide; whatever the path meets
// further on is checked all the same. A ball no larger than the tolerance (a
// probe of diameter 0) is searched as a point: along a stretch where it stays
// on or under the surface, only 100,000 tolerances of the path and its end
// are checked.
std::optional<Vec3> PathCollision(const Part& part, const Vec3& from, const Vec3& to, double r,
                                  double tolerance);
