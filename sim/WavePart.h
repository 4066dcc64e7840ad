#pragma once

#include "sim/Part.h"

// A smooth freeform surface: the points origin + u U + v V + A sin(2 pi u / Lu)
// cos(2 pi v / Lv) N, with N the unit normal (probe side), U the unit of the
// given u made perpendicular to N, and V = N x U. A wavelength of 0 means no
// variation along that direction (the factor is 1). The material lies below
// the surface, on the side opposite N.
class WavePart : public Part {
public:
    // REQUIRES: normal not zero, u not parallel to normal, wavelengths >= 0.
    WavePart(const Vec3& origin, const Vec3& normal, const Vec3& u, double amplitude, double lu,
             double lv);

    QString type() const override { return QStringLiteral("wave"); }
    double signedDistance(const Vec3& p, Vec3* foot, Vec3* normal) const override;
    std::optional<Contact> contact(const Vec3& from, const Vec3& dir, double travel,
                                   double r) const override;
    QJsonObject toJson() const override;
    std::unique_ptr<Part> scaled(double f) const override;
    PartPattern defaultPattern(double r, double mm) const override;
    Vec3 homePosition(double mm) const override;

    // The surface point and its unit normal (probe side) at the parameters u, v.
    Vec3 surfacePoint(double u, double v) const;
    Vec3 surfaceNormal(double u, double v) const;

private:
    struct Height {
        double f, fu, fv, fuu, fuv, fvv;
    };
    Height height(double u, double v) const;
    // The parameters of the surface point closest to the point with local
    // coordinates (qu, qv, qn), by damped Newton steps from (qu, qv).
    void closestParameters(double qu, double qv, double qn, double& u, double& v) const;

    Vec3 o, N, U, V;
    double A, Lu, Lv;
    double ku, kv; // 2 pi / wavelength, 0 for no variation
    double slope;  // sqrt(1 + G^2), G a bound of the surface's gradient
};
