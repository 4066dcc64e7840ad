/*
 * Checks the part-file reader, which turns JSON text describing a surface into a part whose
 * signedDistance can be asked at any point. Each built-in part is parsed, written back with toJson
 * and parsed again, and both copies must give the same distances. A hand-written wave is checked
 * against its formula, and malformed documents must throw PartFileError with a message naming the
 * file and the fault. ReadPartFile is then run on a real temporary file and on a missing one.
 */
#include "sim/PartFile.h"

#include <QJsonDocument>
#include <QTemporaryDir>
#include <cmath>
#include <gtest/gtest.h>

TEST(PartFile, BuiltinPartsAreValidPartFilesThatRoundTrip) {
    const QStringList names = BuiltinPartNames();
    // Each of these names must be present. The list may hold more, and the loop below covers
    // whatever it holds.
    for (const char* expected : {"wave", "plane", "tilted-plane", "sphere", "cylinder"})
        EXPECT_TRUE(names.contains(QString::fromLatin1(expected))) << expected;
    for (const QString& name : names) {
        SCOPED_TRACE(name.toStdString());
        // The second argument is the label that error messages quote, as the bad-file test shows.
        const auto part = PartFromJson(BuiltinPartText(name), name);
        // Written back and read again, the part is the same surface.
        const auto again = PartFromJson(QJsonDocument(part->toJson()).toJson(), name);
        EXPECT_EQ(again->type(), part->type());
        // Three points spread in all directions compare the two surfaces away from their zero sets
        // too. The 1e-12 tolerance allows for rounding in the text round trip.
        for (const Vec3& p : {Vec3{1, 2, 30}, Vec3{-7, 4, 5}, Vec3{12, -9, -3}})
            EXPECT_NEAR(again->signedDistance(p, nullptr, nullptr),
                        part->signedDistance(p, nullptr, nullptr), 1e-12);
    }
    // An unknown name gives empty text rather than an exception.
    EXPECT_TRUE(BuiltinPartText(QStringLiteral("no-such-part")).isEmpty());
}

TEST(PartFile, WaveFollowsItsFormula) {
    // origin + u U + v V + A sin(2 pi u / Lu) cos(2 pi v / Lv) N, U made
    // perpendicular to N, V = N x U; a wavelength of 0 leaves that factor at 1.
    const auto wave = PartFromJson(R"({"type": "wave", "origin": [1, 2, 3], "normal": [0, 0, 2],
        "u": [1, 0, 0.5], "amplitude": 2, "wavelength": [40, 0]})",
                                   QStringLiteral("w"));
    // U = (1,0,0.5) made perpendicular to N = (0,0,2) becomes (1,0,0), and V = N x U is (0,1,0).
    // So each point sits at v = 7 with its height along z. Because the second wavelength is 0, the
    // cosine factor stays 1 for every v.
    for (double u : {0.0, 10.0, 25.0}) {
        // Worked value: for u = 10, sin(2 pi 10 / 40) = sin(pi/2) = 1, so the point is (11, 9, 5),
        // which lies on the surface.
        const Vec3 surface{1 + u, 2 + 7, 3 + 2 * std::sin(2 * M_PI * u / 40)};
        EXPECT_NEAR(wave->signedDistance(surface, nullptr, nullptr), 0, 1e-12) << u;
    }
}

TEST(PartFile, BadFilesAreRefusedNamingFileAndFault) {
    struct Case {
        const char* json;
        const char* fault;
    };
    // Each row pairs a malformed document with a fragment the error text must contain. The rows
    // cover broken syntax, a wrong top-level kind, missing, unknown and misspelled keys, wrong
    // types and lengths, a zero normal, a non-positive radius, u parallel to the normal, and a
    // negative or missing wavelength.
    const Case cases[] = {
        {"{\"type\": \"plane\", \"point\": [0,0,0]", "not valid JSON"},
        {"[1, 2]", "one JSON object"},
        {"{\"point\": [0,0,0]}", "\"type\" is missing"},
        {"{\"type\": \"cone\"}", "unknown type \"cone\""},
        {"{\"type\": \"plane\", \"point\": [0,0,0]}", "\"normal\" is missing"},
        {"{\"type\": \"plane\", \"point\": [0,0], \"normal\": [0,0,1]}",
         "\"point\" must be an array of 3 numbers"},
        {"{\"type\": \"plane\", \"point\": [0,\"a\",0], \"normal\": [0,0,1]}",
         "\"point\" must be an array of 3 numbers"},
        {"{\"type\": \"plane\", \"point\": [0,0,0], \"normal\": [0,0,0]}",
         "\"normal\" must not be the zero vector"},
        {"{\"type\": \"sphere\", \"center\": [0,0,0], \"radius\": 0}",
         "\"radius\" must be greater than 0"},
        {"{\"type\": \"sphere\", \"center\": [0,0,0], \"raduis\": 5}", "unknown key \"raduis\""},
        {"{\"type\": \"cylinder\", \"point\": [0,0,0], \"axis\": [0,0,1], \"radius\": \"5\"}",
         "\"radius\" must be a number"},
        {"{\"type\": \"wave\", \"origin\": [0,0,0], \"normal\": [0,0,1], \"u\": [0,0,3], "
         "\"amplitude\": 1, "
         "\"wavelength\": [10, 10]}",
         "\"u\" must not be parallel to \"normal\""},
        {"{\"type\": \"wave\", \"origin\": [0,0,0], \"normal\": [0,0,1], \"u\": [1,0,0], "
         "\"amplitude\": 1, "
         "\"wavelength\": [10, -1]}",
         "\"wavelength\" must not be negative"},
        {"{\"type\": \"wave\", \"origin\": [0,0,0], \"normal\": [0,0,1], \"u\": [1,0,0], "
         "\"amplitude\": 1, "
         "\"wavelength\": [10]}",
         "\"wavelength\" must be an array of 2 numbers"},
    };
    for (const Case& c : cases) {
        try {
            PartFromJson(c.json, QStringLiteral("parts/bad.json"));
            // ADD_FAILURE rather than FAIL, so one wrongly accepted row does not stop the
            // remaining rows from being checked.
            ADD_FAILURE() << "accepted: " << c.json;
        } catch (const PartFileError& e) {
            // Every message starts with the same prefix quoting the label given to PartFromJson.
            EXPECT_TRUE(e.text.startsWith(QStringLiteral("part file \"parts/bad.json\": ")))
                << e.text.toStdString();
            EXPECT_TRUE(e.text.contains(QString::fromUtf8(c.fault))) << e.text.toStdString();
        }
    }
}

TEST(PartFile, ReadsFilesAndNamesAMissingOne) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("ball.json"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(R"({"type": "sphere", "center": [1, 2, 3], "radius": 4})");
    file.close();
    // The point is 7 from the centre (1,2,3) and the radius is 4, so the signed distance is 7 - 4
    // = 3, positive outside.
    EXPECT_NEAR(ReadPartFile(path)->signedDistance({1, 2, 10}, nullptr, nullptr), 3, 1e-15);
    try {
        ReadPartFile(dir.filePath(QStringLiteral("missing.json")));
        ADD_FAILURE();
    } catch (const PartFileError& e) {
        // The message carries the missing file's name followed by the reason.
        EXPECT_TRUE(e.text.contains(QStringLiteral("missing.json\": cannot be read")))
            << e.text.toStdString();
    }
}
