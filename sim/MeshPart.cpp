/*
 * Models a part as a triangle mesh. The constructor drops zero-area triangles and welds corners
 * with equal coordinates, giving each triangle angle-weighted corner normals and summed edge
 * normals. It then builds a box tree whose leaves are ranges of order. signedDistance walks the
 * tree for the nearest triangle point and signs it by the normal of that point's region; contact
 * walks it with boxes inflated by the ball radius and takes each leaf triangle's first touch.
 * ParseStl and ReadStlFile build a part from binary or ASCII STL, throwing PartFileError.
 */
#include "sim/MeshPart.h"

#include "sim/PartFile.h"

#include "platform/RegularFile.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonObject>
#include <QtEndian>
#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <tuple>

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();

using Key = std::tuple<double, double, double>;
// Welding is by exact equality: corners that differ in the last bit stay separate vertices.
Key key(const Vec3& v) {
    return {v.x, v.y, v.z};
}

// atan2 of |a x b| and a . b gives the angle in [0, pi] and stays accurate near both ends, where
// acos would not.
double angleBetween(const Vec3& a, const Vec3& b) {
    return std::atan2(norm(cross(a, b)), dot(a, b));
}

// The parameter interval in which the ray from + t dir runs inside the box
// [lo - r, hi + r]; empty when it misses.
bool rayBox(const Vec3& from, const Vec3& dir, const Vec3& lo, const Vec3& hi, double r, double& t0,
            double& t1) {
    t0 = 0;
    t1 = kInf;
    for (int axis = 0; axis < 3; ++axis) {
        const double a = lo[axis] - r, b = hi[axis] + r;
        if (dir[axis] == 0) {
            if (from[axis] < a || from[axis] > b)
                return false;
            continue;
        }
        // E.g. from.x = 0, dir.x = -1, slab [2, 5]: ta = -2 and tb = -5, swapped to [-5, -2], so
        // t1 = -2 falls below t0 = 0 and the ray misses.
        double ta = (a - from[axis]) / dir[axis], tb = (b - from[axis]) / dir[axis];
        if (ta > tb)
            std::swap(ta, tb);
        t0 = std::max(t0, ta);
        t1 = std::min(t1, tb);
        if (t0 > t1)
            return false;
    }
    return true;
}

// Squared, to compare with the squared best distance; 0 for a point inside the box.
double boxDistance2(const Vec3& p, const Vec3& lo, const Vec3& hi) {
    double d2 = 0;
    for (int axis = 0; axis < 3; ++axis) {
        const double d = std::max({lo[axis] - p[axis], 0.0, p[axis] - hi[axis]});
        d2 += d * d;
    }
    return d2;
}

// First t >= 0 at which |w + t d| = r, w starting outside; +inf when never.
double sphereEntry(const Vec3& w, const Vec3& d, double r) {
    // Treats d as unit length: the entry is -b - sqrt(b^2 - c), written as c / (-b + sqrt) to
    // avoid cancellation. E.g. w = (5, 0, 0), d = (-1, 0, 0), r = 1: b = -5, c = 24, t = 24 / 6 =
    // 4.
    const double b = dot(w, d);
    const double c = dot(w, w) - r * r;
    const double disc = b * b - c;
    if (c <= 0 || b >= 0 || disc < 0)
        return kInf;
    return c / (-b + std::sqrt(disc));
}

} // namespace

MeshPart::MeshPart(std::vector<Triangle> triangles, QString source, double scale)
    : input(std::move(triangles)), source(std::move(source)), scale(scale) {
    // Corners welded by their exact coordinates give the mesh's adjacency.
    std::map<Key, int> vertexIds;
    std::vector<Vec3> vertexNormals;
    std::map<std::pair<int, int>, Vec3> edgeNormals;
    std::vector<std::array<int, 3>> ids;
    for (const Triangle& t : input) {
        const Vec3 n = cross(t.v[1] - t.v[0], t.v[2] - t.v[0]);
        // This also catches a NaN normal; such triangles stay in input but get no Tri and add to
        // no normal.
        if (!(norm(n) > 0))
            continue;
        Tri tri{t.v[0], t.v[1], t.v[2], unit(n), {}, {}, {}, {}};
        std::array<int, 3> id{};
        for (int k = 0; k < 3; ++k) {
            auto [it, added] = vertexIds.emplace(key(t.v[k]), int(vertexNormals.size()));
            if (added)
                vertexNormals.push_back({});
            id[k] = it->second;
            const Vec3& p = t.v[k];
            // Each face adds its normal weighted by its interior angle at this corner.
            vertexNormals[id[k]] = vertexNormals[id[k]] +
                                   tri.n * angleBetween(t.v[(k + 1) % 3] - p, t.v[(k + 2) % 3] - p);
        }
        for (int k = 0; k < 3; ++k) {
            // minmax gives both triangles along an edge the same key, whichever way each runs
            // round it.
            const auto edge = std::minmax(id[k], id[(k + 1) % 3]);
            edgeNormals[edge] = edgeNormals[edge] + tri.n;
        }
        for (int axis = 0; axis < 3; ++axis) {
            tri.lo[axis] = std::min({tri.a[axis], tri.b[axis], tri.c[axis]});
            tri.hi[axis] = std::max({tri.a[axis], tri.b[axis], tri.c[axis]});
        }
        tris.push_back(tri);
        ids.push_back(id);
    }
    // This is a second pass, since every sum is complete only after all triangles have added to
    // it.
    for (size_t i = 0; i < tris.size(); ++i) {
        for (int k = 0; k < 3; ++k) {
            tris[i].vertN[k] = unit(vertexNormals[ids[i][k]]);
            tris[i].edgeN[k] = unit(edgeNormals[std::minmax(ids[i][k], ids[i][(k + 1) % 3])]);
        }
    }
    lo = {kInf, kInf, kInf};
    hi = {-kInf, -kInf, -kInf};
    for (const Tri& t : tris)
        for (int axis = 0; axis < 3; ++axis) {
            lo[axis] = std::min(lo[axis], t.lo[axis]);
            hi[axis] = std::max(hi[axis], t.hi[axis]);
        }
    // build permutes order so that each node covers a contiguous range of it.
    order.resize(tris.size());
    for (size_t i = 0; i < order.size(); ++i)
        order[i] = int(i);
    if (!tris.empty())
        build(0, int(tris.size()));
}

// Returns the node's index. The slot is reserved before the recursion, so a parent's index comes
// before its children's.
int MeshPart::build(int first, int count) {
    const int index = int(nodes.size());
    nodes.push_back({});
    Node node;
    node.lo = {kInf, kInf, kInf};
    node.hi = {-kInf, -kInf, -kInf};
    for (int i = first; i < first + count; ++i)
        for (int axis = 0; axis < 3; ++axis) {
            node.lo[axis] = std::min(node.lo[axis], tris[order[i]].lo[axis]);
            node.hi[axis] = std::max(node.hi[axis], tris[order[i]].hi[axis]);
        }
    // Up to four triangles make a leaf; the searches tell leaves by left < 0.
    if (count <= 4) {
        node.first = first;
        node.count = count;
    } else {
        // Split at the median centre along the box's longest side.
        int axis = 0;
        for (int a = 1; a < 3; ++a)
            if (node.hi[a] - node.lo[a] > node.hi[axis] - node.lo[axis])
                axis = a;
        auto centre = [&](int t) { return tris[t].lo[axis] + tris[t].hi[axis]; };
        // Partitions the range about its middle, so the first count / 2 centres are no greater
        // than the rest; e.g. nine triangles split into four and five.
        std::nth_element(order.begin() + first, order.begin() + first + count / 2,
                         order.begin() + first + count,
                         [&](int a, int b) { return centre(a) < centre(b); });
        node.left = build(first, count / 2);
        node.right = build(first + count / 2, count - count / 2);
    }
    // Written by index at the end, because the recursive push_back calls may reallocate nodes, so
    // no reference is held across them.
    nodes[index] = node;
    return index;
}

// Returns the point of t nearest p and sets pseudo to the normal of the region it falls in: a
// corner's weighted normal, an edge's summed normal (edge 0 is a-b, 1 is b-c, 2 is c-a) or the
// face normal.
Vec3 MeshPart::closestOn(const Tri& t, const Vec3& p, Vec3& pseudo) const {
    // Regions of the triangle's plane, after Ericson, Real-Time Collision Detection 5.1.5.
    const Vec3 ab = t.b - t.a, ac = t.c - t.a, ap = p - t.a;
    const double d1 = dot(ab, ap), d2 = dot(ac, ap);
    if (d1 <= 0 && d2 <= 0) {
        pseudo = t.vertN[0];
        return t.a;
    }
    const Vec3 bp = p - t.b;
    const double d3 = dot(ab, bp), d4 = dot(ac, bp);
    if (d3 >= 0 && d4 <= d3) {
        pseudo = t.vertN[1];
        return t.b;
    }
    const double vc = d1 * d4 - d3 * d2;
    if (vc <= 0 && d1 >= 0 && d3 <= 0) {
        pseudo = t.edgeN[0];
        return t.a + ab * (d1 / (d1 - d3));
    }
    const Vec3 cp = p - t.c;
    const double d5 = dot(ab, cp), d6 = dot(ac, cp);
    if (d6 >= 0 && d5 <= d6) {
        pseudo = t.vertN[2];
        return t.c;
    }
    const double vb = d5 * d2 - d1 * d6;
    if (vb <= 0 && d2 >= 0 && d6 <= 0) {
        pseudo = t.edgeN[2];
        return t.a + ac * (d2 / (d2 - d6));
    }
    const double va = d3 * d6 - d5 * d4;
    if (va <= 0 && (d4 - d3) >= 0 && (d5 - d6) >= 0) {
        pseudo = t.edgeN[1];
        return t.b + (t.c - t.b) * ((d4 - d3) / ((d4 - d3) + (d5 - d6)));
    }
    pseudo = t.n;
    const double denom = 1 / (va + vb + vc);
    return t.a + ab * (vb * denom) + ac * (vc * denom);
}

// best holds a squared distance throughout, so boxes are pruned without a square root.
double MeshPart::signedDistance(const Vec3& p, Vec3* foot, Vec3* normal) const {
    double best = kInf;
    Vec3 bestPoint, bestPseudo;
    std::vector<int> stack{0};
    while (!stack.empty()) {
        const Node& node = nodes[stack.back()];
        stack.pop_back();
        if (boxDistance2(p, node.lo, node.hi) >= best)
            continue;
        if (node.left < 0) {
            for (int i = node.first; i < node.first + node.count; ++i) {
                Vec3 pseudo;
                const Vec3 q = closestOn(tris[order[i]], p, pseudo);
                const double d2 = dot(p - q, p - q);
                if (d2 < best) {
                    best = d2;
                    bestPoint = q;
                    bestPseudo = pseudo;
                }
            }
        } else {
            stack.push_back(node.left);
            stack.push_back(node.right);
        }
    }
    const double d = std::sqrt(best);
    // The side comes from the pseudo-normal of the nearest region, not the face normal, so a point
    // beyond an edge or corner is signed by the normals of all the faces meeting there.
    const double sign = dot(p - bestPoint, bestPseudo) >= 0 ? 1 : -1;
    if (foot)
        *foot = bestPoint;
    if (normal)
        *normal = d > 0 ? unit(p - bestPoint) * sign : bestPseudo;
    return sign * d;
}

// Gives the smallest travel s <= limit at which a ball of radius r moving along dir first touches
// t, or infinity. The face, each edge and each corner are tried, and the least is kept.
double MeshPart::firstTouch(const Tri& t, const Vec3& from, const Vec3& dir, double limit,
                            double r) const {
    double best = kInf;
    // The face: the centre reaches the plane offset by r with its foot inside.
    const double rate = -dot(t.n, dir);
    const double h0 = dot(t.n, from - t.a);
    // The face counts only when approached from the side n points to, starting at least r off the
    // plane. E.g. h0 = 5, r = 1, dir = -n: rate 1, s = 4.
    if (rate > 0 && h0 >= r) {
        const double s = (h0 - r) / rate;
        if (s <= limit) {
            const Vec3 q = from + dir * s - t.n * r;
            const Vec3 e0 = t.b - t.a, e1 = t.c - t.a, w = q - t.a;
            const double d00 = dot(e0, e0), d01 = dot(e0, e1), d11 = dot(e1, e1), d20 = dot(w, e0),
                         d21 = dot(w, e1);
            const double den = d00 * d11 - d01 * d01;
            const double v = (d11 * d20 - d01 * d21) / den, u = (d00 * d21 - d01 * d20) / den;
            if (v >= -1e-12 && u >= -1e-12 && u + v <= 1 + 1e-12)
                best = s;
        }
    }
    // The edges: the centre reaches the cylinder of radius r around the edge
    // where its foot lies on the edge.
    const Vec3 corners[3] = {t.a, t.b, t.c};
    for (int k = 0; k < 3; ++k) {
        const Vec3 p0 = corners[k], e = corners[(k + 1) % 3] - p0;
        const double ee = dot(e, e);
        const Vec3 w = from - p0;
        // Dropping the components along the edge turns the edge into a point and the test into a
        // circle entry in its cross section.
        const Vec3 wp = w - e * (dot(w, e) / ee), dp = dir - e * (dot(dir, e) / ee);
        const double A = dot(dp, dp), B = dot(wp, dp), C = dot(wp, wp) - r * r;
        const double disc = B * B - A * C;
        // Skipped when moving parallel to the edge, starting within r of its line, moving away or
        // passing by; a touch also needs its foot to fall on the segment.
        if (A <= 1e-300 || C <= 0 || B >= 0 || disc < 0)
            continue;
        const double s = C / (-B + std::sqrt(disc));
        const double along = dot(w + dir * s, e) / ee;
        if (s < best && s <= limit && along >= 0 && along <= 1)
            best = s;
    }
    // The corners.
    for (const Vec3& corner : corners) {
        const double s = sphereEntry(from - corner, dir, r);
        if (s < best && s <= limit)
            best = s;
    }
    return best;
}

std::optional<Contact> MeshPart::contact(const Vec3& from, const Vec3& dir, double travel,
                                         double r) const {
    if (auto atStart = contactAtStart(from, r))
        return atStart;
    // best starts at travel, so only touches within the move count, and each touch found narrows
    // the later box and triangle tests.
    double best = travel;
    bool found = false;
    std::vector<int> stack{0};
    while (!stack.empty()) {
        const Node& node = nodes[stack.back()];
        stack.pop_back();
        double t0, t1;
        // Boxes are inflated by r because the ball centre can touch a triangle from up to r
        // outside its box; a box entered beyond best cannot improve on it.
        if (!rayBox(from, dir, node.lo, node.hi, r, t0, t1) || t0 > best)
            continue;
        if (node.left < 0) {
            for (int i = node.first; i < node.first + node.count; ++i) {
                const double s = firstTouch(tris[order[i]], from, dir, best, r);
                if (s <= best) {
                    best = s;
                    found = true;
                }
            }
        } else {
            stack.push_back(node.left);
            stack.push_back(node.right);
        }
    }
    if (!found)
        return std::nullopt;
    const Vec3 centre = from + dir * best;
    Vec3 foot, n;
    signedDistance(centre, &foot, &n);
    return Contact{best, centre, foot, n};
}

QJsonObject MeshPart::toJson() const {
    QJsonObject json{{QStringLiteral("type"), type()},
                     {QStringLiteral("file"), QFileInfo(source).absoluteFilePath()}};
    if (scale != 1)
        json.insert(QStringLiteral("scale"), scale);
    return json;
}

std::unique_ptr<Part> MeshPart::scaled(double f) const {
    // Scaling rebuilds the whole mesh from the scaled input triangles, and the new part records
    // the combined scale.
    std::vector<Triangle> copy = input;
    for (Triangle& t : copy)
        for (Vec3& v : t.v)
            v = v * f;
    return std::make_unique<MeshPart>(std::move(copy), source, scale * f);
}

PartPattern MeshPart::defaultPattern(double r, double mm) const {
    // The middle of the top: the later scans start beside the first one at its
    // height, which on a curved top must stay within the clearance.
    const double x0 = lo.x + 0.3 * (hi.x - lo.x), x1 = hi.x - 0.3 * (hi.x - lo.x);
    const double y0 = lo.y + 0.35 * (hi.y - lo.y), y1 = hi.y - 0.35 * (hi.y - lo.y);
    // Each point: a ball dropped onto the mesh from above.
    auto drop = [&](double x, double y) {
        // The ball is dropped from 10 mm above the top, and the travel takes the centre r + 10 mm
        // below the bottom. A miss puts the centre r above the box top.
        const Vec3 above{x, y, hi.z + r + 10 * mm};
        const auto c = contact(above, {0, 0, -1}, hi.z - lo.z + 2 * r + 20 * mm, r);
        return c ? c->centre : Vec3{x, y, hi.z + r};
    };
    PartPattern pattern;
    pattern.start = drop(x0, y0);
    pattern.direction = drop(x1, y0);
    pattern.end = drop(x1, y1);
    // E.g. a box 100 mm long in x gives x0 = 30 and x1 = 70, so the step is 0.8 mm; it is never
    // below 0.5 mm.
    pattern.distance = std::max(0.5 * mm, (x1 - x0) / 50);
    pattern.scans = 11;
    return pattern;
}

Vec3 MeshPart::homePosition(double mm) const {
    return {(lo.x + hi.x) / 2, (lo.y + hi.y) / 2, hi.z + 50 * mm};
}

std::unique_ptr<MeshPart> ParseStl(const QByteArray& data, const QString& name) {
    auto fail = [&](const QString& fault) -> std::unique_ptr<MeshPart> {
        throw PartFileError(QStringLiteral("STL file \"%1\": %2").arg(name, fault));
    };
    std::vector<MeshPart::Triangle> triangles;
    // Binary is chosen only when the size matches the header count exactly: an 80-byte header, a
    // 4-byte count and 50 bytes per triangle, so two triangles need 184 bytes. Anything else falls
    // to the ASCII test.
    const bool sized =
        data.size() >= 84 &&
        qint64(data.size()) == 84 + 50 * qint64(qFromLittleEndian<quint32>(data.constData() + 80));
    if (sized) {
        const quint32 count = qFromLittleEndian<quint32>(data.constData() + 80);
        for (quint32 i = 0; i < count; ++i) {
            // Each record holds the normal, three corners of three little-endian floats each, and
            // a 2-byte attribute; the stored normal is skipped.
            const char* at = data.constData() + 84 + 50 * i + 12; // after the facet normal
            MeshPart::Triangle t;
            for (int k = 0; k < 3; ++k)
                t.v[k] = {qFromLittleEndian<float>(at + 12 * k),
                          qFromLittleEndian<float>(at + 12 * k + 4),
                          qFromLittleEndian<float>(at + 12 * k + 8)};
            triangles.push_back(t);
        }
    } else if (data.trimmed().startsWith("solid")) {
        // simplified collapses all whitespace to single spaces, so the split gives the words. Only
        // "vertex" and the three numbers after it are read, whatever keywords surround them.
        const QList<QByteArray> tokens = data.simplified().split(' ');
        std::vector<Vec3> corners;
        for (qsizetype i = 0; i < tokens.size(); ++i) {
            if (tokens[i] != "vertex")
                continue;
            if (i + 3 >= tokens.size())
                return fail(QStringLiteral("a vertex lacks its coordinates"));
            Vec3 v;
            for (int k = 0; k < 3; ++k) {
                bool ok = false;
                v[k] = tokens[i + 1 + k].toDouble(&ok);
                if (!ok)
                    return fail(QStringLiteral("\"%1\" is not a number")
                                    .arg(QString::fromLatin1(tokens[i + 1 + k])));
            }
            corners.push_back(v);
            i += 3;
        }
        if (corners.size() % 3 != 0)
            return fail(
                QStringLiteral("%1 vertices do not make whole triangles").arg(corners.size()));
        for (size_t i = 0; i < corners.size(); i += 3)
            triangles.push_back({{corners[i], corners[i + 1], corners[i + 2]}});
    } else {
        return fail(
            QStringLiteral("neither ASCII STL (\"solid ...\") nor binary STL of a matching size"));
    }
    for (const auto& t : triangles)
        for (const Vec3& v : t.v)
            if (!isFinite(v))
                return fail(QStringLiteral("a vertex is not finite"));
    auto part = std::make_unique<MeshPart>(std::move(triangles), name);
    // Only triangles kept by the constructor count, so a file of zero-area triangles fails here.
    if (part->triangleCount() == 0)
        return fail(QStringLiteral("holds no triangle of non-zero area"));
    return part;
}

std::unique_ptr<MeshPart> ReadStlFile(const QString& path) {
    QString why;
    const std::optional<QByteArray> data = ReadRegularFile(path, kMaxStlFileSize, &why);
    if (!data)
        throw PartFileError(QStringLiteral("STL file \"%1\": cannot be read (%2)").arg(path, why));
    return ParseStl(*data, path);
}
