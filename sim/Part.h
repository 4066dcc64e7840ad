#pragma once

#include "host/Contact.h"
#include "host/Vec3.h"

#include <QJsonObject>
#include <QString>
#include <memory>
#include <optional>

// A patch of a part to scan: three pattern points (ball centres touching the
// surface), the point distance and the number of scans.
struct PartPattern {
    Vec3 start;
    Vec3 direction;
    Vec3 end;
    double distance = 1;
    double scans = 1;
};

// The true surface of a simulated part, in the machine's unit. The material
// lies behind the surface; the probe is on the outside (the probe side).
class Part {
public:
    virtual ~Part() = default;

    // "plane", "sphere", "cylinder", "wave".
    virtual QString type() const = 0;

    // Signed distance of p from the surface, positive on the probe side. When
    // asked, foot gets the closest surface point and normal the unit surface
    // normal there (towards the probe side). Exact for points within the
    // surface's smallest radius of curvature.
    virtual double signedDistance(const Vec3& p, Vec3* foot = nullptr,
                                  Vec3* normal = nullptr) const = 0;

    // The first contact of a ball of radius r whose centre moves from `from`
    // along the unit vector dir for at most `travel`. A ball that already
    // reaches the surface at `from` touches at once (travel 0). Empty when the
    // path is free. The ball centre at contact lies within 1e-9 of the
    // surface offset by r.
    virtual std::optional<Contact> contact(const Vec3& from, const Vec3& dir, double travel,
                                           double r) const = 0;

    // The part as its part file holds it.
    virtual QJsonObject toJson() const = 0;

    // The same part with every length multiplied by f (a unit change).
    virtual std::unique_ptr<Part> scaled(double f) const = 0;

    // A patch that suits the part, for a ball of radius r; mm is the length of
    // one millimetre in the machine's unit.
    virtual PartPattern defaultPattern(double r, double mm) const = 0;

    // A machine position 50 mm clear of the part on its probe side, from which
    // the scan's positioning moves stay clear of the part.
    virtual Vec3 homePosition(double mm) const = 0;

protected:
    // The contact at `from` when the ball already reaches the surface there.
    std::optional<Contact> contactAtStart(const Vec3& from, double r) const;
};

// A point of the ball-centre surface over p: the point r away from the
// surface's closest point to p, along its normal.
Vec3 BallCentreOver(const Part& part, const Vec3& p, double r);
