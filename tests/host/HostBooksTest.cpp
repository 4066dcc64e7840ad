// The host's books executing command texts the way the agent sends them, on the simulated machine.
#include "SimExecutor.h"
#include "sim/PlanePart.h"
#include "sim/SpherePart.h"

#include <cmath>
#include <gtest/gtest.h>

namespace {

Vec3 point(const HostValues& v) {
    return {v.s[2], v.s[3], v.s[4]};
}
Vec3 vector(const HostValues& v) {
    return {v.s[14], v.s[15], v.s[16]};
}

// The plane z = 0 with a 2 mm ball, 5 mm clearance and overtravel, home at z = 50.
struct PlaneMachine : ::testing::Test {
    SimExecutor machine{std::make_shared<PlanePart>(Vec3{0, 0, 0}, Vec3{0, 0, 1}),
                       SimConfig::forUnits(false)};
    CommandOutcome run(const char* command) {
        CommandOutcome out = machine.execute(QString::fromLatin1(command));
        EXPECT_FALSE(out.error) << command << ": "
                                << (out.error ? out.error->description.toStdString() : "");
        return out;
    }
};

TEST_F(PlaneMachine, SettingsAndPositions) {
    EXPECT_EQ(run("PR").values.s7, 2);
    EXPECT_EQ(run("CL").values.s7, 5);
    EXPECT_EQ(run("PB").values.s8, 1);
    EXPECT_EQ(point(run("IM").values), (Vec3{0, 0, 50}));
    run("AM X12.5,Y-3.0");
    EXPECT_EQ(point(run("IM").values), (Vec3{12.5, -3, 50}));
    run("AM Z20.0,X1.0");
    EXPECT_EQ(point(run("IM").values), (Vec3{1, -3, 20}));
    run("WM X10.5,Y-2.25,Z5.0");
    EXPECT_EQ(machine.position(), (Vec3{10.5, -2.25, 5}));
    // Values a command does not set stay as they were.
    const HostValues after = run("B1").values;
    EXPECT_EQ(point(after), (Vec3{1, -3, 20}));
    EXPECT_EQ(after.s7, 5);
}

TEST_F(PlaneMachine, PlaneThroughThreePointsAndItsOrientation) {
    run("CB INTERNAL");
    run("BM INTERNAL,0,0,1.0");
    run("BM INTERNAL,10.0,0,1.0");
    run("BM INTERNAL,0,10.0,1.0");
    CommandOutcome bp = run("BP INTERNAL");
    EXPECT_EQ(vector(bp.values), (Vec3{0, 0, 1}));
    EXPECT_NEAR(norm(point(bp.values) - Vec3{10.0 / 3, 10.0 / 3, 1}), 0, 1e-14);
    EXPECT_FALSE(bp.touchPlane);
    // "CV" turns the normal to agree with the vector given, and leaves it otherwise.
    EXPECT_EQ(vector(run("CV 0,0,-1.0").values), (Vec3{0, 0, -1}));
    EXPECT_EQ(vector(run("CV .1,0,-1.0").values), (Vec3{0, 0, -1}));
    EXPECT_EQ(vector(run("CV 0,.5,.5").values), (Vec3{0, 0, 1}));
}

TEST_F(PlaneMachine, TouchesAnswerBallCentreOrContactPoint) {
    // "VT": approach from the clearance along the vector and touch back.
    EXPECT_EQ(point(run("VT 3.0,4.0,1.0,0,0,1.0,NO").values), (Vec3{3, 4, 1}));
    EXPECT_EQ(point(run("VT 3.0,4.0,2.5,0,0,1.0,NO").values), (Vec3{3, 4, 1}));
    EXPECT_EQ(point(run("VT 3.0,4.0,1.0,0,0,1.0,CO").values), (Vec3{3, 4, 0}));
    // The vector is made unit.
    EXPECT_EQ(point(run("VT 3.0,4.0,1.0,0,0,7.0,NO").values), (Vec3{3, 4, 1}));
    // "TC": from the current position along the vector, beyond it by the overtravel.
    run("WM X1.0,Y2.0,Z6.0");
    CommandOutcome tc = run("TC XI0,YI0,ZI-5.0");
    EXPECT_TRUE(tc.touch);
    EXPECT_EQ(point(tc.values), (Vec3{1, 2, 1}));
    run("WM X1.0,Y2.0,Z10.0");
    EXPECT_EQ(point(run("TC XI0,YI0,ZI-5.0").values), (Vec3{1, 2, 1})); // 9 of 5 + 5 travel
    EXPECT_EQ(machine.touches(), 6);
}

TEST_F(PlaneMachine, ATouchThatFindsNothingEndsWhereItsTravelEnds) {
    run("WM X1.0,Y2.0,Z20.0");
    CommandOutcome tc = run("TC XI0,YI0,ZI-5.0");
    EXPECT_EQ(point(tc.values), (Vec3{1, 2, 10}));
    ASSERT_EQ(tc.warnings.size(), 1);
    EXPECT_TRUE(tc.warnings[0].contains(QStringLiteral("found no surface")))
        << tc.warnings[0].toStdString();
    EXPECT_EQ(machine.position(), (Vec3{1, 2, 10}));
    // "VT" far above the part: approach from z = 25, travel 10.
    EXPECT_EQ(point(run("VT 0,0,20.0,0,0,1.0,NO").values), (Vec3{0, 0, 15}));
    // "VT" from the material's side: its approach runs into the part, and the
    // machine stops where the ball met the surface.
    CommandOutcome inside = machine.execute(QStringLiteral("VT 0,0,1.0,0,0,-1.0,NO"));
    ASSERT_TRUE(inside.error);
    EXPECT_EQ(inside.error->number, kHostCollision);
    EXPECT_EQ(inside.error->description, QStringLiteral("collision at (0, 0, 1)"));
    EXPECT_EQ(inside.collision, (Vec3{0, 0, 1}));
    EXPECT_EQ(machine.position(), (Vec3{0, 0, 1}));
}

TEST_F(PlaneMachine, ConstructionFromTouchesStartsAScanLine) {
    run("CB INTERNAL");
    run("VT 0,0,1.0,0,0,1.0,NV");
    run("VT 1.0,0,1.0,0,0,1.0,NV");
    run("VT 0,1.0,1.0,0,0,1.0,NV");
    CommandOutcome bp = run("BP INTERNAL");
    EXPECT_TRUE(bp.touchPlane);
    EXPECT_EQ(vector(bp.values), (Vec3{0, 0, 1}));
    EXPECT_EQ(point(bp.values), (Vec3{1.0 / 3, 1.0 / 3, 1}));
}

TEST_F(PlaneMachine, FaultsAreAnsweredWithErrorsAndChangeNothing) {
    run("PR");
    struct Case {
        const char* command;
        qint32 number;
    };
    for (const Case& c :
         {Case{"XY 1", kHostUnknownCommand}, Case{"VT 1,2,3", kHostMalformedCommand},
          Case{"VT 1.0,2.0,3.0,0,0,0,NO", kHostMalformedCommand},
          Case{"TC XI0,YI0,ZI0", kHostMalformedCommand}, Case{"BP INTERNAL", kHostConstructionFault},
          Case{"BM INTERNAL,1.0,2.0,3.0", kHostConstructionFault},
          Case{"QU @Starting Point@,$C", kHostNoOperatorTouch}}) {
        const Vec3 before = machine.position();
        CommandOutcome out = machine.execute(QString::fromLatin1(c.command));
        ASSERT_TRUE(out.error) << c.command;
        EXPECT_EQ(out.error->number, c.number) << c.command;
        EXPECT_TRUE(out.error->description.contains(QString::fromLatin1(c.command).left(2)))
            << c.command;
        EXPECT_EQ(out.values.s7, 2) << c.command;
        EXPECT_EQ(machine.position(), before) << c.command;
    }
    // A construction of two points is refused when it is built.
    run("CB INTERNAL");
    run("BM INTERNAL,0,0,0");
    run("BM INTERNAL,1.0,0,0");
    CommandOutcome bp = machine.execute(QStringLiteral("BP INTERNAL"));
    ASSERT_TRUE(bp.error);
    EXPECT_EQ(bp.error->number, kHostConstructionFault);
    // Collinear points give a zero normal and a warning.
    run("CB INTERNAL");
    run("BM INTERNAL,0,0,0");
    run("BM INTERNAL,1.0,0,0");
    run("BM INTERNAL,2.0,0,0");
    bp = run("BP INTERNAL");
    EXPECT_EQ(vector(bp.values), (Vec3{0, 0, 0}));
    EXPECT_EQ(bp.warnings.size(), 1);
}

TEST(HostBooks, OperatorTouchesAndTheProbeDirection) {
    SimConfig config = SimConfig::forUnits(false);
    config.operatorTouches = {{Vec3{6, 8, 0}, std::nullopt},
                              {Vec3{5, 5, std::sqrt(50.0)}, Vec3{0, 0, -1}}};
    SimExecutor machine(std::make_shared<SpherePart>(Vec3{0, 0, 0}, 10), config);
    EXPECT_EQ(machine.execute(QStringLiteral("CP")).values.s0D, QString());
    // Against the surface normal at (6, 8, 0): radially inwards.
    CommandOutcome first = machine.execute(QStringLiteral("QU @Starting Point@,$CQ"));
    EXPECT_NEAR(norm(point(first.values) - Vec3{6.6, 8.8, 0}), 0, 1e-12);
    EXPECT_EQ(machine.execute(QStringLiteral("CP")).values.s0D, QStringLiteral("0,NPR,0"));
    // Straight down onto the sphere at x = y = 5.
    CommandOutcome second = machine.execute(QStringLiteral("QU @Direction Point@,$C"));
    EXPECT_NEAR(norm(point(second.values)) - 11, 0, 1e-12);
    EXPECT_NEAR(point(second.values).x, 5, 1e-12);
    EXPECT_EQ(machine.execute(QStringLiteral("CP")).values.s0D, QStringLiteral("0,0,NPR"));
    EXPECT_EQ(machine.execute(QStringLiteral("QU @Ending Point@,$C")).error->number,
              kHostNoOperatorTouch);

    EXPECT_EQ(ProbeDirectionText({0, 0, 1}), QStringLiteral("0,0,PR"));
    EXPECT_EQ(ProbeDirectionText({0.1, 0.9, 0.2}), QStringLiteral("0,PR,0"));
    EXPECT_EQ(ProbeDirectionText({-0.8, 0.6, 0}), QStringLiteral("NPR,0,0"));
    EXPECT_EQ(ProbeDirectionText({1, 0, 0}), QStringLiteral("PR,0,0"));
}

TEST(HostBooks, InchMachineAndSpeed) {
    SimConfig config = SimConfig::forUnits(true);
    config.speed = 2; // inch per second
    SimExecutor machine(std::make_shared<PlanePart>(Vec3{0, 0, 0}, Vec3{0, 0, 1}), config);
    EXPECT_NEAR(machine.execute(QStringLiteral("PR")).values.s7, 2 / 25.4, 1e-15);
    EXPECT_EQ(machine.execute(QStringLiteral("PR")).seconds, 0);
    EXPECT_NEAR(point(machine.execute(QStringLiteral("IM")).values).z, 50 / 25.4, 1e-12);
    // 1 inch over and down to 0.2 above the plane, then a touch of 0.2 - 1/25.4.
    EXPECT_NEAR(machine.execute(QStringLiteral("WM X1.0,Y0,Z.2")).seconds,
                norm(Vec3{1, 0, 0.2 - 50 / 25.4}) / 2, 1e-12);
    CommandOutcome tc = machine.execute(QStringLiteral("TC XI0,YI0,ZI-.2"));
    EXPECT_NEAR(point(tc.values).z, 1 / 25.4, 1e-15);
    EXPECT_NEAR(tc.seconds, (0.2 - 1 / 25.4) / 2, 1e-12);
}

} // namespace
