/*
 * Vector arithmetic for the scan on plain doubles with no tolerance. Each operation returns a new
 * value, except normalisation and the unit cross product, which write through their reference
 * arguments.
 */
#include "scan/Vector.h"

#include <cmath>

Vector VecCopy(const Vector& v) { return {v.X, v.Y, v.Z}; }

double VecDot(const Vector& a, const Vector& b) { return a.X * b.X + a.Y * b.Y + a.Z * b.Z; }

Vector VecScale(const Vector& v, double s) { return {v.X * s, v.Y * s, v.Z * s}; }

double VecLength(const Vector& v) { return std::sqrt(v.X * v.X + v.Y * v.Y + v.Z * v.Z); }

Vector VecAdd(const Vector& a, const Vector& b) { return {a.X + b.X, a.Y + b.Y, a.Z + b.Z}; }

Vector VecSub(const Vector& a, const Vector& b) { return {a.X - b.X, a.Y - b.Y, a.Z - b.Z}; }

void VecNormalize(Vector& v, double& len) {
    len = std::sqrt(VecDot(v, v));
    // A zero vector stays as it is, with len 0.
    if (len > 0) {
        v.X /= len;
        v.Y /= len;
        v.Z /= len;
    }
}

void VecCrossUnit(const Vector& a, const Vector& b, Vector& out, double& len) {
    // The inputs are copied first, so out may alias a or b.
    const double ax = a.X, ay = a.Y, az = a.Z;
    const double bx = b.X, by = b.Y, bz = b.Z;
    out.X = ay * bz - az * by;
    out.Y = az * bx - ax * bz;
    out.Z = ax * by - ay * bx;
    VecNormalize(out, len);
}

Vector ProjectToPlane(const Vector& p0, const Vector& n, const Vector& p) {
    // d is the signed distance of p from the plane only when n has unit length.
    const double d = n.X * (p.X - p0.X) + n.Y * (p.Y - p0.Y) + n.Z * (p.Z - p0.Z);
    return {p.X - d * n.X, p.Y - d * n.Y, p.Z - d * n.Z};
}
