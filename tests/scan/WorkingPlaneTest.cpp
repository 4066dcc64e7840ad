/*
 * Tests the working-plane helpers. It checks choosing a plane name from the components of a
 * normal, deriving the plane from three points measured through a fake scan host, and decoding a
 * probe direction setting into a plane and normal. It also checks reading the Qualify touch mode
 * from a fake registry, and stopping midway through a measurement.
 */
#include "scan/WorkingPlane.h"
#include "FakeScanHost.h"
#include "common/FakeRegistry.h"

#include <gtest/gtest.h>

// The cases show YZ when |x| strictly exceeds both other components and XY when |z| does. Every
// other case, including ties, a largest y and the zero normal, gives ZX.
TEST(WorkingPlane, LargestNormalComponentWinsAndTiesGiveZX) {
    struct Case {
        double nx, ny, nz;
        const char* plane;
    };
    const Case cases[] = {
        {0.6, 0.0, 0.8, "XY"}, {0.8, 0.6, 0, "YZ"},   {0.6, 0.8, 0, "ZX"},
        {0.7, 0.1, 0.7, "ZX"}, {0.1, 0.7, 0.7, "ZX"}, {0.7, 0.7, 0.1, "ZX"},
        {0.5, 0.5, 0.5, "ZX"}, {0, 0, 0, "ZX"},       {0, 0, 1, "XY"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ChooseWorkingPlane(c.nx, c.ny, c.nz), QString::fromLatin1(c.plane))
            << c.nx << " " << c.ny << " " << c.nz;
}

// These three points span a plane of constant y, whose normal is along -Y or +Y, so only
// magnitudes give ZX. The result is also stored in sActivePlane.
TEST(WorkingPlane, ComputeWorkingPlaneUsesTheMagnitudesOfTheHostsNormal) {
    FakeScanHost host;
    PatternFields p;
    p.vStart = {0, 0, 0};
    p.vDirection = {10, 0, 0};
    p.vEnd = {10, 0, -4}; // a plane y = const: normal along -Y or +Y
    EXPECT_EQ(ComputeWorkingPlane(host, p), QStringLiteral("ZX"));
    EXPECT_EQ(p.sActivePlane, QStringLiteral("ZX"));
    // Expected log: one CB, then one BM per field in the order vStart, vDirection, vEnd, then BP.
    // Zero coordinates are written as 0 and others with one decimal.
    EXPECT_EQ(host.commands,
              (QStringList{"CB INTERNAL", "BM INTERNAL,0,0,0", "BM INTERNAL,10.0,0,0",
                           "BM INTERNAL,10.0,0,-4.0", "BP INTERNAL"}));
}

// Each pass cancels after a different one of the five commands, counted through the fake's
// afterCommand hook. An empty string is expected, the old plane is expected to stay, and no
// command is expected after the cancel.
TEST(WorkingPlane, AStopLeavesThePlaneUnchanged) {
    for (int stopAfter = 0; stopAfter < 5; ++stopAfter) {
        FakeScanHost host;
        host.afterCommand = [&](const QString&) {
            if (host.commands.size() == stopAfter + 1)
                host.bCancel = true;
        };
        PatternFields p;
        p.vDirection = {1, 0, 0};
        p.vEnd = {1, 1, 0};
        p.sActivePlane = QStringLiteral("YZ");
        EXPECT_EQ(ComputeWorkingPlane(host, p), QString());
        EXPECT_EQ(p.sActivePlane, QStringLiteral("YZ"));
        EXPECT_EQ(host.commands.size(), stopAfter + 1);
    }
}

// The setting is three comma-separated fields, and the PR or NPR field picks the axis. PR gives -1
// on that axis and NPR gives +1, and the match ignores case, as "npr" shows.
TEST(WorkingPlane, ProbeDirectionTable) {
    struct Case {
        const char* s0D;
        const char* plane;
        Vector normal;
    };
    const Case cases[] = {
        {"0,0,PR", "XY", {0, 0, -1}}, {"0,0,NPR", "XY", {0, 0, 1}}, {"0,PR,0", "ZX", {0, -1, 0}},
        {"0,NPR,0", "ZX", {0, 1, 0}}, {"PR,0,0", "YZ", {-1, 0, 0}}, {"npr,0,0", "YZ", {1, 0, 0}},
    };
    for (const Case& c : cases) {
        QString plane;
        Vector normal;
        EXPECT_TRUE(ProbeDirectionSetting(QString::fromLatin1(c.s0D), plane, normal)) << c.s0D;
        EXPECT_EQ(plane, QString::fromLatin1(c.plane));
        EXPECT_EQ(normal, c.normal);
    }
    QString plane = QStringLiteral("kept");
    Vector normal{1, 2, 3};
    // Text with spaces, empty text and a bare "P" must fail and leave both outputs as they were.
    for (const char* text : {"0, 0, PR", "", "0,0,P"})
        EXPECT_FALSE(ProbeDirectionSetting(QString::fromLatin1(text), plane, normal));
    EXPECT_EQ(plane, QStringLiteral("kept"));
    EXPECT_EQ(normal, (Vector{1, 2, 3}));
}

// The match is case-sensitive and exact. In every case, including no value, exactly one key,
// Users\U1, is opened.
TEST(WorkingPlane, QualifyIsExactlyTheTextQualify) {
    struct Case {
        const char* value; // nullptr: no value
        bool qualify;
    };
    const Case cases[] = {{"Qualify", true},
                          {"qualify", false},
                          {"Non-Qualify", false},
                          {"", false},
                          {nullptr, false}};
    for (const Case& c : cases) {
        FakeRegistry registry;
        registry.keys[QStringLiteral("Users\\U1")] = {};
        if (c.value)
            registry.keys[QStringLiteral("Users\\U1")][QStringLiteral("TouchMode")] =
                QString::fromLatin1(c.value);
        FakeScanHost host;
        EXPECT_EQ(GetQualify(host), c.qualify) << (c.value ? c.value : "(none)");
        EXPECT_EQ(registry.log, QStringList{"OpenKey Users\\U1"});
    }
}

// With no user key at all, the expected answer is false rather than an error.
TEST(WorkingPlane, AnUnopenableUserKeyCountsAsNotQualified) {
    FakeRegistry registry; // holds no key
    FakeScanHost host;
    EXPECT_FALSE(GetQualify(host));
}
