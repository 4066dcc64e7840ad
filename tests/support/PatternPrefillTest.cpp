/*
 * Tests PatternPrefill, a record of a scan pattern's points, step distance, scan count,
 * compensation flag, plane and data file that converts to and from JSON. fromJson returns an empty
 * optional for any input it refuses and, when given a string pointer, writes the reason there. The
 * tests check an exact round trip, the defaults for optional keys, and one reason per kind of
 * fault.
 */
#include "support/PatternPrefill.h"

#include <gtest/gtest.h>

TEST(PatternPrefill, RoundTripsThroughItsJson) {
    PatternPrefill p;
    // The values stress the round trip: a tiny exponent, a fraction, 0.1 + 0.2, and a path with a
    // space and a non-ASCII letter. The checks use exact equality, so the doubles must survive
    // unchanged.
    p.start = {-20, -15.25, 1e-7};
    p.direction = {20, -15, 1};
    p.end = {20, 15, 0.1 + 0.2};
    p.distance = 0.8;
    p.scans = 6;
    p.compensate = false;
    p.plane = QStringLiteral("ZX");
    p.dataFile = QStringLiteral("/tmp/a b/ä.ncc");
    const std::optional<PatternPrefill> back = PatternPrefill::fromJson(p.toJson());
    ASSERT_TRUE(back);
    EXPECT_EQ(back->start, p.start);
    EXPECT_EQ(back->direction, p.direction);
    EXPECT_EQ(back->end, p.end);
    EXPECT_EQ(back->distance, p.distance);
    EXPECT_EQ(back->scans, p.scans);
    EXPECT_FALSE(back->compensate);
    EXPECT_EQ(back->plane, p.plane);
    EXPECT_EQ(back->dataFile, p.dataFile);

    // Plane and data file may be left out; compensation is on unless said.
    const auto minimal = PatternPrefill::fromJson(
        R"({"start":[0,0,0],"direction":[1,0,0],"end":[1,1,0],"distance":1,"scans":2})");
    ASSERT_TRUE(minimal);
    EXPECT_TRUE(minimal->compensate);
    EXPECT_TRUE(minimal->plane.isEmpty());
    EXPECT_TRUE(minimal->dataFile.isEmpty());
}

TEST(PatternPrefill, RefusesAnythingElse) {
    const char* const good = R"("start":[0,0,0],"direction":[1,0,0],"end":[1,1,0])";
    const struct {
        QByteArray json;
        const char* why;
    } rows[] = {
        {"", "not a JSON object"},
        {"[1,2]", "not a JSON object"},
        {R"({"start":[0,0],"direction":[1,0,0],"end":[1,1,0],"distance":1,"scans":2})", "three numbers"},
        {R"({"start":[0,"0",0],"direction":[1,0,0],"end":[1,1,0],"distance":1,"scans":2})", "three numbers"},
        {QByteArray("{") + good + R"(,"scans":2})", "\"distance\""},
        {QByteArray("{") + good + R"(,"distance":"1","scans":2})", "\"distance\""},
        {QByteArray("{") + good + R"(,"distance":1,"scans":2,"compensate":1})", "\"compensate\""},
        {QByteArray("{") + good + R"(,"distance":1,"scans":2,"plane":"XZ"})", "\"plane\""},
        {QByteArray("{") + good + R"(,"distance":1,"scans":2,"dataFile":7})", "\"dataFile\""},
    };
    for (const auto& row : rows) {
        QString why;
        EXPECT_FALSE(PatternPrefill::fromJson(row.json, &why)) << row.json.constData();
        EXPECT_TRUE(why.contains(QLatin1String(row.why))) << row.json.constData() << ": "
                                                            << why.toStdString();
    }
}
