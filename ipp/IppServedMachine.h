#pragma once

// The machine an I++ DME server stands for, as the server needs it: where it
// homes, and the part on its table that probes touch and paths must clear.
// The server itself keeps the session, the queue, the tool, the position and
// the time motion takes. Every length is in millimetres.

#include "host/Contact.h"

#include <QString>
#include <optional>

class IppServedMachine {
public:
    virtual ~IppServedMachine() = default;

    // The position the machine homes to.
    virtual Vec3 homePosition() const = 0;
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
