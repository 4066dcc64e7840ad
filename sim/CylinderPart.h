#pragma once

#include "sim/Part.h"

// An unbounded solid cylinder of material around the axis through `point`; the
// probe is outside it.
class CylinderPart : public Part {
public:
    // REQUIRES: axis is not the zero vector (it is made unit here), radius > 0.
    CylinderPart(const Vec3& point, const Vec3& axis, double radius);

    QString type() const override { return QStringLiteral("cylinder"); }
    double signedDistance(const Vec3& p, Vec3* foot, Vec3* normal) const override;
    std::optional<Contact> contact(const Vec3& from, const Vec3& dir, double travel,
                                   double r) const override;
    QJsonObject toJson() const override;
    std::unique_ptr<Part> scaled(double f) const override;
    // A patch over the side that faces up most, scanned across the axis.
    PartPattern defaultPattern(double r, double mm) const override;
    Vec3 homePosition(double mm) const override;

    const Vec3& point() const { return p; }
    const Vec3& axis() const { return a; }
    double radius() const { return R; }

private:
    // The unit direction perpendicular to the axis that is closest to +Z.
    Vec3 up() const;

    Vec3 p;
    Vec3 a;
    double R;
};
