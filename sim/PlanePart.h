#pragma once

#include "sim/Part.h"

// An unbounded plane through `point`; the probe is on the side `normal` points to.
class PlanePart : public Part {
public:
    // REQUIRES: normal is not the zero vector (it is made unit here).
    PlanePart(const Vec3& point, const Vec3& normal);

    QString type() const override { return QStringLiteral("plane"); }
    double signedDistance(const Vec3& p, Vec3* foot, Vec3* normal) const override;
    std::optional<Contact> contact(const Vec3& from, const Vec3& dir, double travel,
                                   double r) const override;
    QJsonObject toJson() const override;
    std::unique_ptr<Part> scaled(double f) const override;
    PartPattern defaultPattern(double r, double mm) const override;
    Vec3 homePosition(double mm) const override;

    const Vec3& point() const { return p; }
    const Vec3& normal() const { return n; }

private:
    Vec3 p;
    Vec3 n;
};
