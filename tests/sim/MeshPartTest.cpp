// Parts from STL meshes: reading both STL forms, and ball contact on faces,
// edges and corners.
#include "sim/MeshPart.h"
#include "sim/PartFile.h"

#include <QTemporaryDir>
#include <QtEndian>
#include <cmath>
#include <gtest/gtest.h>
#include <random>

namespace {

using Tri = MeshPart::Triangle;

// The cube [0,10]^3, each face two triangles wound counter-clockwise seen from outside.
std::vector<Tri> cube() {
    // Corners 0 to 3 form the bottom face at z = 0, and corners 4 to 7 form the top face at z =
    // 10.
    const Vec3 p[8] = {{0, 0, 0},  {10, 0, 0},  {10, 10, 0},  {0, 10, 0},
                       {0, 0, 10}, {10, 0, 10}, {10, 10, 10}, {0, 10, 10}};
    const int quads[6][4] = {{0, 3, 2, 1}, {4, 5, 6, 7}, {0, 1, 5, 4},
                             {1, 2, 6, 5}, {2, 3, 7, 6}, {3, 0, 4, 7}};
    std::vector<Tri> out;
    // Each quad is split along its q[0]-q[2] diagonal, so both triangles keep the quad's winding.
    for (const auto& q : quads) {
        out.push_back({{p[q[0]], p[q[1]], p[q[2]]}});
        out.push_back({{p[q[0]], p[q[2]], p[q[3]]}});
    }
    return out;
}

// A closed latitude-longitude sphere of radius 20 around (1, 2, 3).
std::vector<Tri> globe() {
    // 24 rings from pole to pole by theta, and 48 sectors around by phi.
    const int rings = 24, sectors = 48;
    auto at = [](int i, int j) {
        const double theta = M_PI * i / rings, phi = 2 * M_PI * j / sectors;
        return Vec3{1 + 20 * std::sin(theta) * std::cos(phi),
                    2 + 20 * std::sin(theta) * std::sin(phi), 3 + 20 * std::cos(theta)};
    };
    std::vector<Tri> out;
    for (int i = 0; i < rings; ++i)
        for (int j = 0; j < sectors; ++j) {
            const Vec3 a = at(i, j), b = at(i + 1, j), c = at(i + 1, j + 1), d = at(i, j + 1);
            // At i = 0, points a and d are both the north pole, and at the last ring b and c are
            // both the south pole, so those degenerate triangles are skipped. This leaves 24*48*2
            // - 2*48 = 2208 triangles.
            if (i > 0)
                out.push_back({{a, b, d}});
            if (i < rings - 1)
                out.push_back({{b, c, d}});
        }
    return out;
}

// Every facet normal is written as zero, yet the reads below still expect exact distances.
// Seventeen significant digits let each double round-trip exactly.
QByteArray ascii(const std::vector<Tri>& tris) {
    QByteArray s = "solid test\n";
    for (const Tri& t : tris) {
        s += "  facet normal 0 0 0\n    outer loop\n";
        for (const Vec3& v : t.v)
            s += "      vertex " + QByteArray::number(v.x, 'g', 17) + ' ' +
                 QByteArray::number(v.y, 'g', 17) + ' ' + QByteArray::number(v.z, 'g', 17) + '\n';
        s += "    endloop\n  endfacet\n";
    }
    return s + "endsolid test\n";
}

// Layout: an 80-byte header, a little-endian 32-bit triangle count, and 50-byte records. Each
// record holds a zero normal, nine floats from offset 12, and two zero attribute bytes. For the
// cube this is 80 + 4 + 12*50 = 684 bytes.
QByteArray binary(const std::vector<Tri>& tris) {
    QByteArray s(80, 'x');
    s.replace(0, 5, "solid"); // a header that starts like ASCII STL must not fool the reader
    char count[4];
    qToLittleEndian<quint32>(quint32(tris.size()), count);
    s.append(count, 4);
    for (const Tri& t : tris) {
        char rec[50] = {};
        for (int k = 0; k < 3; ++k)
            for (int a = 0; a < 3; ++a)
                qToLittleEndian<float>(float(t.v[k][a]), rec + 12 + 12 * k + 4 * a);
        s.append(rec, 50);
    }
    return s;
}

TEST(MeshPart, ReadsAsciiAndBinaryStl) {
    QTemporaryDir dir;
    for (const auto& [name, data] :
         {std::pair{"a.stl", ascii(cube())}, std::pair{"b.stl", binary(cube())}}) {
        QFile file(dir.filePath(QString::fromLatin1(name)));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(data);
        file.close();
        const auto part = ReadPartFile(file.fileName());
        EXPECT_EQ(part->type(), QStringLiteral("stl"));
        // (5,5,13) is 3 above the top face z = 10 in both files.
        EXPECT_NEAR(part->signedDistance({5, 5, 13}, nullptr, nullptr), 3, 1e-12) << name;
    }
    // A part file naming the STL file beside it, with a scale.
    QFile json(dir.filePath(QStringLiteral("part.json")));
    ASSERT_TRUE(json.open(QIODevice::WriteOnly));
    json.write(R"({"type": "stl", "file": "a.stl", "scale": 2})");
    json.close();
    // Scale 2 makes the cube [0,20]^3, so (5,5,23) is again 3 above the top, and toJson keeps the
    // scale.
    const auto scaled = ReadPartFile(json.fileName());
    EXPECT_NEAR(scaled->signedDistance({5, 5, 23}, nullptr, nullptr), 3, 1e-12);
    EXPECT_EQ(scaled->toJson().value(u"scale").toDouble(), 2);
}

TEST(MeshPart, BadStlIsRefusedNamingFileAndFault) {
    // Each case pairs input bytes with a fragment of the expected message. The 120 zero bytes give
    // a binary count of 0 and are expected to fail as neither form.
    const std::pair<QByteArray, const char*> cases[] = {
        {"", "neither ASCII STL"},
        {"solid x\n facet normal 0 0 1\n outer loop\n vertex 1 2 3\n vertex 1 2 z\n",
         "\"z\" is not a number"},
        {"solid x\n facet normal 0 0 1\n outer loop\n vertex 1 2 3\n vertex 1 2\n",
         "a vertex lacks its coordinates"},
        {"solid x\n facet\n vertex 0 0 0\n vertex 1 0 0\n endsolid\n",
         "2 vertices do not make whole triangles"},
        {"solid x\n vertex 0 0 0\n vertex 1 0 0\n vertex 2 0 0\n endsolid\n",
         "no triangle of non-zero area"},
        {binary(cube()).chopped(7), "no triangle"}, // its header starts like ASCII STL
        {QByteArray(120, '\0'), "neither ASCII STL"},
    };
    for (const auto& [data, fault] : cases) {
        try {
            ParseStl(data, QStringLiteral("x.stl"));
            ADD_FAILURE() << "accepted: " << data.left(40).constData();
        } catch (const PartFileError& e) {
            // Each message must start with the file name that was passed to ParseStl.
            EXPECT_TRUE(e.text.startsWith(QStringLiteral("STL file \"x.stl\": ")))
                << e.text.toStdString();
            EXPECT_TRUE(e.text.contains(QString::fromLatin1(fault))) << e.text.toStdString();
        }
    }
}

// contact(from, dir, maxTravel, radius) is expected to return the ball centre one radius out from
// the face, edge or corner first touched. For the slanted case, the centre reaches x = 11 after
// 9/0.8 = 11.25 of travel, having dropped 11.25*0.6 = 6.75 = 9*0.75.
TEST(MeshPart, ContactOnFacesEdgesAndCornersOfACube) {
    const MeshPart part(cube(), QStringLiteral("cube"));
    const double s = 1 / std::sqrt(2.0), t = 1 / std::sqrt(3.0);
    struct Case {
        const char* where;
        Vec3 from, dir, centre;
    };
    const Case cases[] = {
        {"top face", {5, 5, 20}, {0, 0, -1}, {5, 5, 11}},
        {"side face, slanted", {20, 4, 12}, {-0.8, 0, -0.6}, {11, 4, 12 - 9 * 0.75}},
        {"edge", {13, 5, 13}, {-s, 0, -s}, {10 + s, 5, 10 + s}},
        {"corner", {13, 13, 13}, {-t, -t, -t}, {10 + t, 10 + t, 10 + t}},
        {"beside the top face onto its edge",
         {10.5, 5, 30},
         {0, 0, -1},
         {10.5, 5, 10 + std::sqrt(0.75)}},
        {"beside the top face onto its corner",
         {10.5, 10.5, 30},
         {0, 0, -1},
         {10.5, 10.5, 10 + std::sqrt(0.5)}},
    };
    for (const Case& c : cases) {
        const auto contact = part.contact(c.from, unit(c.dir), 50, 1);
        ASSERT_TRUE(contact) << c.where;
        EXPECT_NEAR(norm(contact->centre - c.centre), 0, 1e-12) << c.where;
        EXPECT_NEAR(part.signedDistance(contact->centre, nullptr, nullptr), 1, 1e-12) << c.where;
    }
    // x = 12 is 2 from the face x = 10, more than the radius of 1.
    EXPECT_FALSE(part.contact({12, 5, 20}, {0, 0, -1}, 50, 1)); // passes beside the cube
    // Inside the material the distance is negative, at the nearest face.
    EXPECT_NEAR(part.signedDistance({5, 5, 9}, nullptr, nullptr), -1, 1e-12);
    // This point is 0.5 from three faces at once, and the nearest face gives -0.5.
    EXPECT_NEAR(part.signedDistance({9.5, 9.5, 9.5}, nullptr, nullptr), -0.5, 1e-12);
    // Outside, beyond a corner and an edge.
    EXPECT_NEAR(part.signedDistance({11, 11, 11}, nullptr, nullptr), std::sqrt(3.0), 1e-12);
    // Beyond the edge x = z = 10, the distance is sqrt(1 + 1).
    EXPECT_NEAR(part.signedDistance({11, 5, 11}, nullptr, nullptr), std::sqrt(2.0), 1e-12);
}

// The fixed seed makes the 300 random rays repeatable. Each ray starts 35 from the centre and aims
// into a box of half-size 18 around it. For each contact, the test checks that the centre is r
// from the mesh and r from the contact point, and that 100 samples before it stay farther than r.
TEST(MeshPart, BallCentreOnTheOffsetMeshAndNothingEarlier) {
    const MeshPart part(globe(), QStringLiteral("globe"));
    std::mt19937 rng(11);
    std::uniform_real_distribution<double> any(-1, 1);
    const double r = 1.5;
    int contacts = 0;
    for (int i = 0; i < 300; ++i) {
        const Vec3 from = Vec3{1, 2, 3} + unit(Vec3{any(rng), any(rng), any(rng)}) * 35;
        const Vec3 target = Vec3{1, 2, 3} + Vec3{any(rng), any(rng), any(rng)} * 18;
        const Vec3 dir = unit(target - from);
        const auto contact = part.contact(from, dir, 60, r);
        if (!contact)
            continue;
        ++contacts;
        EXPECT_NEAR(part.signedDistance(contact->centre, nullptr, nullptr), r, 1e-11);
        EXPECT_NEAR(norm(contact->centre - contact->point), r, 1e-11);
        for (int k = 0; k < 100; ++k)
            ASSERT_GT(
                part.signedDistance(from + dir * (contact->travel * k / 100.0), nullptr, nullptr),
                r - 1e-12);
    }
    EXPECT_GT(contacts, 200);
    // Points well inside are negative, outside positive.
    EXPECT_LT(part.signedDistance({1, 2, 3}, nullptr, nullptr), -19);
    EXPECT_GT(part.signedDistance({1, 2, 30}, nullptr, nullptr), 6.9);
}

} // namespace
