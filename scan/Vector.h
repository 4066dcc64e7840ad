#pragma once

// A point or a direction: three doubles in the machine's current unit.
struct Vector {
    double X = 0;
    double Y = 0;
    double Z = 0;

    friend bool operator==(const Vector&, const Vector&) = default;
};

// The nine vector operations of the scan. Plain double arithmetic, no tolerance.
Vector VecCopy(const Vector& v);
double VecDot(const Vector& a, const Vector& b);
Vector VecScale(const Vector& v, double s);
double VecLength(const Vector& v);
Vector VecAdd(const Vector& a, const Vector& b);
// a - b.
Vector VecSub(const Vector& a, const Vector& b);
// Divides v by its length in place when the length is above 0; len gets the length always.
void VecNormalize(Vector& v, double& len);
// out = unit(a x b) (right-handed); len = |a x b|. out may be a or b.
void VecCrossUnit(const Vector& a, const Vector& b, Vector& out, double& len);
// p - (n . (p - p0)) n: the foot of p on the plane through p0 with unit normal n.
Vector ProjectToPlane(const Vector& p0, const Vector& n, const Vector& p);
