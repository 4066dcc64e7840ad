#pragma once

#include "sim/Part.h"

// A solid ball of material; the probe is outside it.
class SpherePart : public Part {
public:
    // REQUIRES: radius > 0.
    SpherePart(const Vec3& center, double radius);

    QString type() const override { return QStringLiteral("sphere"); }
    double signedDistance(const Vec3& p, Vec3* foot, Vec3* normal) const override;
    std::optional<Contact> contact(const Vec3& from, const Vec3& dir, double travel,
                                   double r) const override;
    QJsonObject toJson() const override;
    std::unique_ptr<Part> scaled(double f) const override;
    // A patch over the top (+Z) whose first scan runs through the centre.
    PartPattern defaultPattern(double r, double mm) const override;
    Vec3 homePosition(double mm) const override;

    const Vec3& center() const { return c; }
    double radius() const { return R; }

private:
    Vec3 c;
    double R;
};
