// A session of the kind conformance suites play against an I++ DME server,
// every line of it checked: its text, the standard's syntax, and that our
// own reader reads it back as itself.
#include "IppGrammar.h"
#include "Wire.h"
#include "hostapp/ServedPart.h"
#include "ipp/IppServer.h"
#include "sim/PlanePart.h"

#include <gtest/gtest.h>

using namespace Ipp;

namespace {

// Every line the server sends must pass three checks: it is a response under the standard's
// grammar, our own parser accepts it, and the parsed response written back with toLine() gives the
// same text plus the CRLF terminator. The ASSERT only leaves this helper, so the test itself keeps
// going.
void checkLine(const QByteArray& line) {
    EXPECT_TRUE(IppGrammar::isResponse(line)) << line.constData();
    const auto r = ParseResponse(line, nullptr);
    ASSERT_TRUE(r) << line.constData();
    EXPECT_EQ(r->toLine(), line + "\r\n");
}

// The ball centre a daemon's report gives.
Vec3 reported(const QByteArray& line) {
    // A daemon that reports X(), Y() and Z() sends three data items, and the first argument of
    // each one is that coordinate.
    const auto r = ParseResponse(line, nullptr);
    // Any other shape gives HUGE_VAL for every coordinate, so the y and z checks in the move test
    // fail and do not compare against made-up numbers.
    if (!r || r->data.size() != 3)
        return {HUGE_VAL, HUGE_VAL, HUGE_VAL};
    return {r->data[0].args.value(0).number, r->data[1].args.value(0).number,
            r->data[2].args.value(0).number};
}

// Plays a whole session and checks each reply line exactly: the acknowledgement (&), data (#),
// errors (!) and completion (%), all under the command's tag.
TEST(IppSuiteSession, EveryLineIsTheStandards) {
    // The plane z = 0 under a 1 mm ball, home at Z 50, moving at 100 mm/s.
    IppServerConfig config;
    // This sets the GoTo speed the session reports as Tool.GoToPar.Speed(100.0). The move check
    // below needs it: the 50 mm move takes 0.5 s.
    config.speed = 100;
    IppServer server(ServedPart(std::make_shared<PlanePart>(Vec3{0, 0, 0}, Vec3{0, 0, 1})), config);
    // Port 0 lets the system pick a free port, and server.port() tells the Wire which one it got.
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost, 0, nullptr));
    Wire wire(server.port());
    // Each entry pairs a command with every line expected back for it. The number of expected
    // lines also tells exchange() how many replies to wait for.
    const std::pair<const char*, QList<QByteArray>> start[] = {
        {"00001 StartSession()", {"00001 &", "00001 %"}},
        {"00002 GetDMEVersion()", {"00002 &", "00002 # DMEVersion(\"1.4.3\")", "00002 %"}},
        {"00003 GetMachineClass()", {"00003 &", "00003 # GetMachineClass(CartCMM)", "00003 %"}},
        {"00004 IsHomed()", {"00004 &", "00004 # IsHomed(0)", "00004 %"}},
        {"00005 Home()", {"00005 &", "00005 %"}},
        {"00006 IsHomed()", {"00006 &", "00006 # IsHomed(1)", "00006 %"}},
        // Home() disabled the user.
        {"00007 IsUserEnabled()", {"00007 &", "00007 # IsUserEnabled(0)", "00007 %"}},
        {"00008 EnumTools()",
         {"00008 &", "00008 # \"RefTool\"", "00008 # \"NoTool\"", "00008 # \"Probe1\"", "00008 %"}},
        {"00009 ChangeTool(\"Probe1\")", {"00009 &", "00009 %"}},
        {"00010 GetChangeToolAction(\"RefTool\")",
         {"00010 &", "00010 # ChangeToolAction(Switch, X(0.0), Y(0.0), Z(0.0))", "00010 %"}},
        {"00011 GetProp(Tool.Name(), Tool.AvrRadius())",
         {"00011 &", "00011 # Tool.Name(\"Probe1\"), Tool.AvrRadius(1.0)", "00011 %"}},
        {"00012 GetProp(Tool.GoToPar.Speed(), Tool.GoToPar.Speed.Act(), "
         "Tool.GoToPar.Speed.Def(), Tool.GoToPar.Speed.Max(), Tool.GoToPar.Speed.Min())",
         {"00012 &",
          "00012 # Tool.GoToPar.Speed(100.0), Tool.GoToPar.Speed.Act(100.0), "
          "Tool.GoToPar.Speed.Def(100.0), Tool.GoToPar.Speed.Max(1000.0), "
          "Tool.GoToPar.Speed.Min(0.1)",
          "00012 %"}},
        {"00013 GetProp(Tool.PtMeasPar.Approach.Act(), Tool.PtMeasPar.Approach.Def(), "
         "Tool.PtMeasPar.Approach.Max(), Tool.PtMeasPar.Approach.Min())",
         {"00013 &",
          "00013 # Tool.PtMeasPar.Approach.Act(2.0), Tool.PtMeasPar.Approach.Def(2.0), "
          "Tool.PtMeasPar.Approach.Max(1000.0), Tool.PtMeasPar.Approach.Min(0.0)",
          "00013 %"}},
        {"00014 SetProp(Tool.PtMeasPar.Approach.Act(3), Tool.PtMeasPar.Search(4))",
         {"00014 &", "00014 %"}},
        // Beyond Max: set to Max, with the standard's warning.
        {"00015 SetProp(Tool.PtMeasPar.Speed(5000))",
         {"00015 &", "00015 ! Error(1, 0504, \"SetProp\", \"Argument out of range\")", "00015 %"}},
        {"00016 GetProp(Tool.PtMeasPar.Speed(), Tool.PtMeasPar.Approach(), "
         "Tool.PtMeasPar.Approach.Def())",
         {"00016 &",
          "00016 # Tool.PtMeasPar.Speed(1000.0), Tool.PtMeasPar.Approach(3.0), "
          "Tool.PtMeasPar.Approach.Def(2.0)",
          "00016 %"}},
        {"00017 SetProp(Tool.GoToPar.Speed.Max(5000))",
         {"00017 &", "00017 ! Error(3, 0510, \"SetProp\", \"Bad property\")", "00017 %"}},
        {"00018 ClearAllErrors()", {"00018 &", "00018 %"}},
        {"00019 FindTool(\"RefTool\")", {"00019 &", "00019 %"}},
        {"00020 GetProp(FoundTool.Name(), FoundTool.GoToPar.Speed.Max())",
         {"00020 &", "00020 # FoundTool.Name(\"RefTool\"), FoundTool.GoToPar.Speed.Max(1000.0)",
          "00020 %"}},
        // A CartCMM has no rotary table to report.
        {"00021 OnPtMeasReport(X(), Y(), Z(), R(), Tool.A(), Tool.B())",
         {"00021 &", "00021 ! Error(3, 0509, \"OnPtMeasReport\", \"Bad argument\")", "00021 %"}},
        {"00022 ClearAllErrors()", {"00022 &", "00022 %"}},
        {"00023 OnPtMeasReport(X(), Y(), Z(), Tool.A(), Tool.B(), IJK(), ER())",
         {"00023 &", "00023 %"}},
        {"00024 Get(X(), Y(), Z(), Tool.A(), Tool.B())",
         {"00024 &", "00024 # X(0.0), Y(0.0), Z(50.0), Tool.A(0.0), Tool.B(0.0)", "00024 %"}},
        {"E0025 OnMoveReportE(Time(0.1), Dis(5), X(), Y(), Z())", {"E0025 &", "E0025 %"}},
    };
    // The lambda is generic, so both the start and rest arrays can be played. It uses EXPECT
    // rather than ASSERT, so one wrong reply still lets the rest of the script run.
    auto play = [&wire](const auto& script) {
        for (const auto& [line, expected] : script) {
            const QList<QByteArray> got = wire.exchange(line, expected.size());
            EXPECT_EQ(got, expected) << line;
            // Lines are checked against the grammar even when they differ from the script, so a
            // malformed reply is reported too.
            for (const QByteArray& l : got)
                checkLine(l);
        }
    };
    play(start);

    // A move of 50 mm at 100 mm/s: the daemon reports on the way, no more
    // than ten times a second, ending where the move ended.
    wire.send("00026 GoTo(X(40), Y(30), Z(50))");
    QList<QByteArray> move = wire.take(1);
    ASSERT_EQ(move.value(0), "00026 &");
    QList<QByteArray> reports;
    // Each poll takes every line received so far and sorts it by tag: E0025 lines go to reports,
    // all others to move. Polling stops once the completion 00026 % is in.
    ASSERT_TRUE(waitFor([&] {
        for (const QByteArray& l : wire.take(wire.lines.size(), 0))
            (l.startsWith("E0025 ") ? reports : move) << l;
        return move.contains("00026 %");
    }));
    EXPECT_EQ(move, (QList<QByteArray>{"00026 &", "00026 %"}));
    // The predicate is never true, so this only waits 250 ms while events are processed, letting a
    // report sent after the completion come in.
    waitFor([] { return false; }, 250); // the last report may follow the completion
    reports << wire.take(wire.lines.size(), 0);
    // At 100 mm/s the move lasts 0.5 s. With reports at most every 0.1 s, or every 5 mm of travel,
    // that allows a handful of reports plus the final one, so the test accepts 2 to 7.
    EXPECT_GE(reports.size(), 2);
    EXPECT_LE(reports.size(), 7);
    // The move starts at X 0, so even the first report must lie strictly beyond it.
    double x = 0;
    for (const QByteArray& l : reports) {
        checkLine(l);
        EXPECT_TRUE(l.startsWith("E0025 # X(")) << l.constData();
        const Vec3 p = reported(l);
        EXPECT_GT(p.x, x) << l.constData();
        // The path is a straight line from (0, 0) to (40, 30) at constant Z, so Y = 30/40 · X =
        // 0.75 · X at every point reported.
        EXPECT_NEAR(p.y, 0.75 * p.x, 1e-9) << l.constData();
        EXPECT_EQ(p.z, 50) << l.constData();
        x = p.x;
    }
    EXPECT_EQ(reports.value(reports.size() - 1), "E0025 # X(40.0), Y(30.0), Z(50.0)");

    // The rest of the session runs after the daemon is stopped. It covers probing with and without
    // a direction, a collision and the error state it leaves, the machine limits, an unsupported
    // scan, and ending the session twice.
    const std::pair<const char*, QList<QByteArray>> rest[] = {
        {"00027 StopDaemon(E0025)", {"00027 &", "00027 %"}},
        {"00028 PtMeas(X(40), Y(30), Z(0), IJK(0, 0, 1))",
         {"00028 &",
          "00028 # X(40.0), Y(30.0), Z(0.0), Tool.A(0.0), Tool.B(0.0), IJK(0.0, 0.0, 1.0), "
          "ER(1.0)",
          "00028 %"}},
        {"00029 GoTo(X(40.5), Y(30), Z(10))", {"00029 &", "00029 %"}},
        // Without IJK: from where the probe stands.
        {"00030 PtMeas(X(40.5), Y(30), Z(0))",
         {"00030 &",
          "00030 # X(40.5), Y(30.0), Z(0.0), Tool.A(0.0), Tool.B(0.0), IJK(0.0, 0.0, 1.0), "
          "ER(1.0)",
          "00030 %"}},
        {"00031 GoTo(Z(10))", {"00031 &", "00031 %"}},
        // Approached from below the plane: the approach runs through the part.
        {"00032 PtMeas(X(40), Y(30), Z(0), IJK(0, 0, -1))",
         {"00032 &", "00032 ! Error(3, 2504, \"PtMeas\", \"Collision\")", "00032 %"}},
        {"E0033 GetErrStatusE()", {"E0033 &", "E0033 # ErrStatus(1)", "E0033 %"}},
        {"00034 Get(X())",
         {"00034 &", "00034 ! Error(2, 0514, \"Get\", \"Use ClearAllErrors to continue\")",
          "00034 %"}},
        {"00035 ClearAllErrors()", {"00035 &", "00035 %"}},
        {"00036 Get(X(), Y(), Z())", {"00036 &", "00036 # X(40.5), Y(30.0), Z(10.0)", "00036 %"}},
        {"00037 GoTo(X(5000))",
         {"00037 &",
          "00037 ! Error(3, 2500, \"GoTo\", \"Machine limit encountered [Move Out Of Limits]\")",
          "00037 %"}},
        {"00038 ClearAllErrors()", {"00038 &", "00038 %"}},
        {"00039 ScanOnLine(0, 0, 10, 40, 0, 10, 0, 0, 1, 0.5)",
         {"00039 &", "00039 ! Error(3, 0501, \"ScanOnLine\", \"Unsupported command\")", "00039 %"}},
        {"00040 ClearAllErrors()", {"00040 &", "00040 %"}},
        {"E0041 StopAllDaemons()",
         {"E0041 &", "E0041 ! Error(3, 0008, \"StopAllDaemons\", \"Protocol error\")", "E0041 %"}},
        {"00042 ClearAllErrors()", {"00042 &", "00042 %"}},
        {"00043 EndSession()", {"00043 &", "00043 %"}},
        {"00044 EndSession()", {"00044 &", "00044 %"}},
    };
    play(rest);
    // After the second EndSession nothing more may arrive within 100 ms: no late daemon report and
    // no stray reply.
    EXPECT_TRUE(wire.take(1, 100).isEmpty());
    // The collision in 00032 and the out-of-limits GoTo in 00037 did not move the machine, so it
    // still stands where 00029 and 00031 left it.
    EXPECT_EQ(server.session().position(), (Vec3{40.5, 30, 10}));
}

} // namespace
