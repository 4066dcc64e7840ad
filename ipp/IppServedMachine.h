#pragma once

// The machine an I++ DME server stands for, as the server needs it: where it
// homes, how far its axes travel, and the part on its table that probes touch
// and paths must clear. The server itself keeps the session, the queue, the
// tool, the position and the time motion takes. Every length is in
// millimetres.

#include "host/Contact.h"

#include <QString>
#include <algorithm>
#include <cmath>
#include <optional>

// The box the probe's centre can reach: the machine's travel limits.
struct TravelLimits {
    Vec3 min, max;

    bool contains(const Vec3& p) const {
        return p.x >= min.x && p.x <= max.x && p.y >= min.y && p.y <= max.y && p.z >= min.z &&
               p.z <= max.z;
    }
    // How far from `from` (inside) the box reaches along the unit vector dir.
    double reach(const Vec3& from, const Vec3& dir) const {
        double t = HUGE_VAL;
        for (int axis = 0; axis < 3; ++axis) {
            if (dir[axis] > 0)
                t = std::min(t, (max[axis] - from[axis]) / dir[axis]);
            else if (dir[axis] < 0)
                t = std::min(t, (min[axis] - from[axis]) / dir[axis]);
        }
        return std::max(0.0, t);
    }
};

class IppServedMachine {
public:
    virtual ~IppServedMachine() = default;

    // The position the machine homes to.
    virtual Vec3 homePosition() const = 0;
    // Where the machine's axes can take the probe; the home position lies
    // inside.
    virtual TravelLimits travelLimits() const = 0;
    // The whole straight path of a ball of radius r from `from` to `to`: a
    // text naming where it would enter the part, or empty when it is free.
    virtual std::optional<QString> collision(const Vec3& from, const Vec3& to, double r) const = 0;
    // The first contact of a ball of radius r whose centre moves from `from`
    // along the unit vector dir for at most `travel`; empty when there is none.
    virtual std::optional<Contact> contact(const Vec3& from, const Vec3& dir, double travel,
                                           double r) const = 0;
    // The surface point nearest p and the unit normal there (towards the
    // probe side); false when the part has none.
    virtual bool nearestSurface(const Vec3& p, Vec3& foot, Vec3& normal) const = 0;
};
