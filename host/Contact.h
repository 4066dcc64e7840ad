#pragma once

#include "host/Vec3.h"

// Where a moving probe ball first meets the surface of a part.
struct Contact {
    double travel = 0; // distance the ball centre moved before it touched
    Vec3 centre;       // the ball centre at contact
    Vec3 point;        // the contact point on the surface
    Vec3 normal;       // unit surface normal there, towards the probe side
};
