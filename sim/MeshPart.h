#pragma once

// A part given as a closed triangle mesh (an STL file). The triangles' winding
// (counter-clockwise seen from outside) points their normals to the probe side,
// away from the material. Contact is computed on the triangles: the moving
// ball meets a face, an edge or a corner, whichever comes first. The sign of a
// distance comes from the angle-weighted pseudonormal of the closest feature,
// which is exact for a closed mesh.

#include "sim/Part.h"

#include <QByteArray>
#include <QString>
#include <array>
#include <vector>

class MeshPart : public Part {
public:
    struct Triangle {
        std::array<Vec3, 3> v;
    };

    // REQUIRES: at least one triangle of non-zero area. `source` names the
    // file the part came from (kept in its JSON).
    MeshPart(std::vector<Triangle> triangles, QString source, double scale = 1);

    QString type() const override { return QStringLiteral("stl"); }
    double signedDistance(const Vec3& p, Vec3* foot, Vec3* normal) const override;
    std::optional<Contact> contact(const Vec3& from, const Vec3& dir, double travel,
                                   double r) const override;
    QJsonObject toJson() const override;
    std::unique_ptr<Part> scaled(double f) const override;
    // A patch over the mesh's top (+Z), inside its bounding box.
    PartPattern defaultPattern(double r, double mm) const override;
    Vec3 homePosition(double mm) const override;

    size_t triangleCount() const { return tris.size(); }

private:
    struct Tri {
        Vec3 a, b, c;
        Vec3 n;                    // unit face normal
        std::array<Vec3, 3> edgeN; // pseudonormals of the edges ab, bc, ca
        std::array<Vec3, 3> vertN; // pseudonormals of the corners a, b, c
        Vec3 lo, hi;               // bounding box
    };
    struct Node {
        Vec3 lo, hi;
        int left = -1, right = -1; // children, or -1 for a leaf
        int first = 0, count = 0;  // the leaf's triangles in `order`
    };
    int build(int first, int count);
    // The closest point of triangle t to p, and the pseudonormal of the
    // feature it lies on.
    Vec3 closestOn(const Tri& t, const Vec3& p, Vec3& pseudo) const;
    // The first t in [0, limit] at which the ball touches triangle `tri`.
    double firstTouch(const Tri& tri, const Vec3& from, const Vec3& dir, double limit,
                      double r) const;

    std::vector<Triangle> input;
    std::vector<Tri> tris;
    std::vector<int> order;
    std::vector<Node> nodes;
    QString source;
    double scale; // the factor applied to the file's coordinates
    Vec3 lo, hi;  // bounding box of the mesh
};

// Reads an ASCII or binary STL file. Raises PartFileError naming the file and
// the fault.
std::unique_ptr<MeshPart> ReadStlFile(const QString& path);
// Parses STL data; `name` names it in messages.
std::unique_ptr<MeshPart> ParseStl(const QByteArray& data, const QString& name);
