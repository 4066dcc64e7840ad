// The simulated CMM as an I++ DME server, driven line by line over loopback.
#include "ipp/IppServer.h"
#include "IppGrammar.h"
#include "Wire.h"
#include "hostapp/ServedPart.h"
#include "sim/PlanePart.h"
#include "sim/SpherePart.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <gtest/gtest.h>

using namespace Ipp;

namespace {

// The error of an error line; empty for any other line.
std::optional<ErrorInfo> errorOf(const QByteArray& line) {
    // With no reason requested, any line that is not a parsable error line, including a malformed
    // one, yields nullopt.
    const auto r = ParseResponse(line, nullptr);
    if (r && r->kind == Response::Kind::Error)
        return r->error;
    return std::nullopt;
}
// -1 stands for "no error line", so it can be compared against table rows that expect none.
int errorCode(const QByteArray& line) {
    const auto e = errorOf(line);
    return e ? e->code : -1;
}

// The plane z = 0 under a 1 mm ball; moves at once unless a speed is set.
struct Server : ::testing::Test {
    // Tests edit config and then call start() again; the new server replaces the one built in
    // SetUp, which is destroyed when the unique_ptr is reassigned.
    IppServerConfig config;
    std::unique_ptr<IppServer> server;
    // The log collects every logLine, so tests can check details that go to the log and never into
    // an error's text.
    QStringList log;

    void start() {
        server = std::make_unique<IppServer>(
            ServedPart(std::make_shared<PlanePart>(Vec3{0, 0, 0}, Vec3{0, 0, 1})), config);
        // The connection is made before listen, so no log line from the first client is missed.
        QObject::connect(server.get(), &IppServer::logLine, [this](const QString& l) { log << l; });
        QString error;
        // Port 0 lets the system pick a free port, which server->port() then reports to each Wire.
        ASSERT_TRUE(server->listen(QHostAddress::LocalHost, 0, &error)) << error.toStdString();
    }
    void SetUp() override { start(); }
    // A client with an open session on a homed machine.
    std::unique_ptr<Wire> ready() {
        // ready() uses tags 00001 and 00002, so tests that call it continue from 00003.
        auto wire = std::make_unique<Wire>(server->port());
        EXPECT_EQ(wire->exchange("00001 StartSession()", 2),
                  (QList<QByteArray>{"00001 &", "00001 %"}));
        EXPECT_EQ(wire->exchange("00002 Home()", 2), (QList<QByteArray>{"00002 &", "00002 %"}));
        return wire;
    }
};

TEST_F(Server, SessionScriptIsAnsweredLineForLine) {
    Wire wire(server->port());
    // Each command's complete list of answer lines is compared in order. In 00017, a target at Z
    // 0.5 reports Z 0.0 because the surface lies at z = 0. With the approach of 3 set by 00011 and
    // a negative retract, 00024 ends 3 above its target point of z = 0, which Get(Z()) reads as
    // 3.0.
    const std::pair<const char*, QList<QByteArray>> script[] = {
        {"00001 StartSession()", {"00001 &", "00001 %"}},
        {"00002 IsHomed()", {"00002 &", "00002 # IsHomed(0)", "00002 %"}},
        {"00003 Home()", {"00003 &", "00003 %"}},
        {"00004 IsHomed()", {"00004 &", "00004 # IsHomed(1)", "00004 %"}},
        {"00005 EnableUser()", {"00005 &", "00005 %"}},
        {"00006 GetDMEVersion()", {"00006 &", "00006 # DMEVersion(\"1.4.3\")", "00006 %"}},
        {"00007 GetMachineClass()", {"00007 &", "00007 # GetMachineClass(CartCMM)", "00007 %"}},
        {"E0008 GetErrStatusE()", {"E0008 &", "E0008 # ErrStatus(0)", "E0008 %"}},
        {"00009 ChangeTool(\"Probe1\")", {"00009 &", "00009 %"}},
        {"00010 FindTool(\"RefTool\")", {"00010 &", "00010 %"}},
        {"00011 SetProp(Tool.PtMeasPar.Approach(3), Tool.PtMeasPar.Search(4))",
         {"00011 &", "00011 %"}},
        {"00012 GetProp(Tool.PtMeasPar.Approach(), Tool.PtMeasPar.Search(), Tool.Name(), "
         "FoundTool.Name())",
         {"00012 &",
          "00012 # Tool.PtMeasPar.Approach(3.0), Tool.PtMeasPar.Search(4.0), "
          "Tool.Name(\"Probe1\"), FoundTool.Name(\"RefTool\")",
          "00012 %"}},
        {"00013 OnPtMeasReport(X(), Y(), Z(), IJK(), ER())", {"00013 &", "00013 %"}},
        {"00014 GoTo(X(10), Y(20), Z(30))", {"00014 &", "00014 %"}},
        {"00015 Get(X(), Y(), Z())", {"00015 &", "00015 # X(10.0), Y(20.0), Z(30.0)", "00015 %"}},
        {"00016 PtMeas(X(10), Y(20), Z(0), IJK(0, 0, 1))",
         {"00016 &", "00016 # X(10.0), Y(20.0), Z(0.0), IJK(0.0, 0.0, 1.0), ER(1.0)", "00016 %"}},
        {"00017 PtMeas(X(-5), Y(20), Z(0.5), IJK(0, 0, 1))",
         {"00017 &", "00017 # X(-5.0), Y(20.0), Z(0.0), IJK(0.0, 0.0, 1.0), ER(1.0)", "00017 %"}},
        {"00018 PtMeas(X(0), Y(0), Z(-1.5), IJK(0, 0, 1))",
         {"00018 &", "00018 # X(0.0), Y(0.0), Z(0.0), IJK(0.0, 0.0, 1.0), ER(1.0)", "00018 %"}},
        // Without IJK the probe approaches from where it stands.
        {"00019 PtMeas(X(0), Y(0), Z(0))",
         {"00019 &", "00019 # X(0.0), Y(0.0), Z(0.0), IJK(0.0, 0.0, 1.0), ER(1.0)", "00019 %"}},
        // The ball stops on the surface: its centre is the radius above it.
        {"00020 Get(X(), Y(), Z())", {"00020 &", "00020 # X(0.0), Y(0.0), Z(1.0)", "00020 %"}},
        {"00021 OnPtMeasReport(Z(), X())", {"00021 &", "00021 %"}},
        {"00022 PtMeas(X(1), Y(2), Z(0), IJK(0, 0, 2))",
         {"00022 &", "00022 # Z(0.0), X(1.0)", "00022 %"}},
        // A negative retract takes the probe back to where its approach began.
        {"00023 SetProp(Tool.PtMeasPar.Retract(-1))", {"00023 &", "00023 %"}},
        {"00024 PtMeas(X(1), Y(2), Z(0), IJK(0, 0, 1))",
         {"00024 &", "00024 # Z(0.0), X(1.0)", "00024 %"}},
        {"00025 Get(Z())", {"00025 &", "00025 # Z(3.0)", "00025 %"}},
        {"00026 DisableUser()", {"00026 &", "00026 %"}},
        {"00027 EndSession()", {"00027 &", "00027 %"}},
    };
    for (const auto& [line, expected] : script)
        EXPECT_EQ(wire.exchange(line, expected.size()), expected) << line;
    // After the last transaction, no stray line may arrive within 50 ms.
    EXPECT_TRUE(wire.take(1, 50).isEmpty());
}

// Every refused line gets the standard's error: its number, the severity and
// text the standard gives the number, the method named on the line (the line
// reader's when none can be read), and "%" after it; a line whose tag cannot
// be read is answered under E0000. Errors of severity 2 or more hold the
// machine until ClearAllErrors(), which each such row is followed by.
TEST_F(Server, RefusedLinesGetTheStandardsErrors) {
    Wire wire(server->port());
    struct Row {
        const char* line;
        QList<QByteArray> heads; // each response line's first characters
        // -1 marks rows that must produce no error line at all.
        int code;                // the error number of the row; -1: none
        const char* method;      // the error's method field
    };
    const Row rows[] = {
        // Before the session.
        {"00001 Home()", {"00001 &", "00001 !", "00001 %"}, kProtocolError, "Home"},
        {"E0002 AbortE()", {"E0002 &", "E0002 !", "E0002 %"}, kProtocolError, "AbortE"},
        {"00003 EndSession()", {"00003 &", "00003 %"}, -1, ""},
        {"00004 StartSession()", {"00004 &", "00004 %"}, -1, ""},
        {"00005 StartSession()", {"00005 &", "00005 !", "00005 %"}, kProtocolError, "StartSession"},
        // Lines the parser refuses.
        {"Home()", {"E0000 !"}, kIllegalTag, "ReadLine"},
        {"00000 Home()", {"E0000 !"}, kIllegalTag, "Home"},
        {"E0000 AbortE()", {"E0000 !"}, kIllegalTag, "AbortE"},
        {"00006Home()", {"00006 &", "00006 !", "00006 %"}, kNoSpaceAtPos6, "ReadLine"},
        {"00007 GoTo(X(1)", {"00007 &", "00007 !", "00007 %"}, kProtocolError, "GoTo"},
        {"00008 GoTo(X(\x7f))", {"00008 &", "00008 !", "00008 %"}, kIllegalCharacter, "GoTo"},
        {"E0009 GoTo(X(1)", {"E0009 &", "E0009 !", "E0009 %"}, kProtocolError, "GoTo"},
        // Well-formed, but wrong.
        {"00010 Fly()", {"00010 &", "00010 !", "00010 %"}, kUnsupportedCommand, "Fly"},
        {"E0011 Fly()", {"E0011 &", "E0011 !", "E0011 %"}, kUnsupportedCommand, "Fly"},
        {"E0012 GoTo(X(1))", {"E0012 &", "E0012 !", "E0012 %"}, kProtocolError, "GoTo"},
        {"00013 AbortE()", {"00013 &", "00013 !", "00013 %"}, kProtocolError, "AbortE"},
        {"00014 GoTo(X(1))", {"00014 &", "00014 !", "00014 %"}, kBadContext, "GoTo"}, // not homed
        {"00015 Home(1)", {"00015 &", "00015 !", "00015 %"}, kIncorrectArguments, "Home"},
        {"00016 Home()", {"00016 &", "00016 %"}, -1, ""},
        {"00017 GoTo()", {"00017 &", "00017 !", "00017 %"}, kIncorrectArguments, "GoTo"},
        {"00018 GoTo(X(\"1\"))", {"00018 &", "00018 !", "00018 %"}, kBadArgument, "GoTo"},
        {"00019 GoTo(W(1))", {"00019 &", "00019 !", "00019 %"}, kArgumentNotRecognized, "GoTo"},
        {"00020 GoTo(X(1), X(2))", {"00020 &", "00020 !", "00020 %"}, kIncorrectArguments, "GoTo"},
        {"00021 GoTo(X(1), R(90))", {"00021 &", "00021 !", "00021 %"}, kBadArgument, "GoTo"},
        {"00022 GoTo(X(1), Tool.A(30))", {"00022 &", "00022 !", "00022 %"}, kBadArgument, "GoTo"},
        {"00023 GoTo(X(1), Tool.A(0), Tool.B(0))", {"00023 &", "00023 %"}, -1, ""},
        {"00024 ChangeTool(\"Laser\")",
         {"00024 &", "00024 !", "00024 %"},
         kToolNotFound,
         "ChangeTool"},
        {"00025 ChangeTool(Probe1)",
         {"00025 &", "00025 !", "00025 %"},
         kIncorrectArguments,
         "ChangeTool"},
        {"00026 GetProp(Tool.Color())", {"00026 &", "00026 !", "00026 %"}, kBadProperty, "GetProp"},
        {"00027 GetProp()", {"00027 &", "00027 !", "00027 %"}, kIncorrectArguments, "GetProp"},
        {"00028 GetProp(FoundTool.PtMeasPar.Speed())",
         {"00028 &", "00028 !", "00028 %"},
         kToolNotDefined,
         "GetProp"},
        {"00029 SetProp(Tool.GoToPar.Speed.Max(5))",
         {"00029 &", "00029 !", "00029 %"},
         kBadProperty,
         "SetProp"},
        {"00030 SetProp(Tool.Name(\"x\"))",
         {"00030 &", "00030 !", "00030 %"},
         kBadProperty,
         "SetProp"},
        {"00031 SetProp(Tool.GoToPar.Speed(\"fast\"))",
         {"00031 &", "00031 !", "00031 %"},
         kBadArgument,
         "SetProp"},
        // Out of range: set to the limit, with a warning, and the transaction goes on.
        {"00032 SetProp(Tool.PtMeasPar.Search(-1))",
         {"00032 &", "00032 !", "00032 %"},
         kArgumentOutOfRange,
         "SetProp"},
        {"00033 OnPtMeasReport(W())",
         {"00033 &", "00033 !", "00033 %"},
         kBadProperty,
         "OnPtMeasReport"},
        {"00034 OnPtMeasReport()",
         {"00034 &", "00034 !", "00034 %"},
         kBadProperty,
         "OnPtMeasReport"},
        {"00035 OnPtMeasReport(X(), X())",
         {"00035 &", "00035 !", "00035 %"},
         kBadProperty,
         "OnPtMeasReport"},
        // A CartCMM has no rotary table.
        {"00036 OnPtMeasReport(X(), R())",
         {"00036 &", "00036 !", "00036 %"},
         kBadArgument,
         "OnPtMeasReport"},
        {"00037 Get(R())", {"00037 &", "00037 !", "00037 %"}, kBadArgument, "Get"},
        {"00038 Get(IJK())", {"00038 &", "00038 !", "00038 %"}, kBadContext, "Get"},
        {"00039 Get(ER())", {"00039 &", "00039 !", "00039 %"}, kBadArgument, "Get"},
        {"00040 Get(Temperature())",
         {"00040 &", "00040 !", "00040 %"},
         kArgumentNotRecognized,
         "Get"},
        {"00041 Get()", {"00041 &", "00041 !", "00041 %"}, kIncorrectArguments, "Get"},
        {"00042 PtMeas(X(0), Y(0), Z(0), IJK(0, 0, 0))",
         {"00042 &", "00042 !", "00042 %"},
         kVectorHasNoNorm,
         "PtMeas"},
        {"00043 PtMeas(IJK(0, 0, 1))",
         {"00043 &", "00043 !", "00043 %"},
         kIncorrectArguments,
         "PtMeas"},
        {"00044 PtMeas(X(0), Y(0), Z(20), IJK(0, 0, 1))",
         {"00044 &", "00044 !", "00044 %"},
         kSurfaceNotFound,
         "PtMeas"},
        {"00045 GoTo(X(100000))", {"00045 &", "00045 !", "00045 %"}, kMachineLimit, "GoTo"},
        {"E0046 OnMoveReportE(Time(0.05), X())",
         {"E0046 &", "E0046 !", "E0046 %"},
         kBadProperty,
         "OnMoveReportE"},
        {"E0047 OnMoveReportE(X(), Y())",
         {"E0047 &", "E0047 !", "E0047 %"},
         kBadProperty,
         "OnMoveReportE"},
        {"E0048 OnMoveReportE(Dis(1), IJK())",
         {"E0048 &", "E0048 !", "E0048 %"},
         kBadContext,
         "OnMoveReportE"},
        {"00049 StopDaemon(E0999)",
         {"00049 &", "00049 !", "00049 %"},
         kDaemonDoesNotExist,
         "StopDaemon"},
        {"00050 StopDaemon(00001)",
         {"00050 &", "00050 !", "00050 %"},
         kIncorrectArguments,
         "StopDaemon"},
        {"00051 StopAllDaemons()",
         {"00051 &", "00051 !", "00051 %"},
         kNoDaemonsActive,
         "StopAllDaemons"},
        {"00052 GetChangeToolAction(\"Laser\")",
         {"00052 &", "00052 !", "00052 %"},
         kToolNotFound,
         "GetChangeToolAction"},
        {"00053 EnumProp(Tool.PtMeasPar())",
         {"00053 &", "00053 !", "00053 %"},
         kUnsupportedCommand,
         "EnumProp"},
    };
    // Clearing tags start at 90001, above every tag used in the rows, so the answers cannot be
    // confused.
    int clearTag = 90000;
    for (const Row& row : rows) {
        // exchange reads exactly as many lines as the row expects; a shorter result means an
        // answer was missing or late.
        const QList<QByteArray> got = wire.exchange(row.line, row.heads.size());
        ASSERT_EQ(got.size(), row.heads.size()) << row.line;
        for (qsizetype k = 0; k < got.size(); ++k) {
            // Only each line's start is compared; the full error is checked against StandardError
            // below.
            EXPECT_TRUE(got[k].startsWith(row.heads[k]))
                << row.line << " -> " << got[k].constData();
            EXPECT_TRUE(IppGrammar::isResponse(got[k])) << got[k].constData();
        }
        std::optional<ErrorInfo> error;
        // Only the first error line counts, since each row expects at most one.
        for (const QByteArray& l : got)
            if (!error)
                error = errorOf(l);
        EXPECT_EQ(error ? error->code : -1, row.code) << row.line;
        if (!error)
            continue;
        // The error must equal the standard's entry for its number exactly, with the severity and
        // text unchanged and only the method filled in.
        const ErrorInfo standard = StandardError(row.code, row.method);
        EXPECT_EQ(*error, standard) << row.line;
        // Only errors of stopping severity hold the machine, and only inside a session. Warnings
        // such as rows 00032 and 00051, and errors before StartSession, need no clearing.
        if (StopsMotion(error->severity) && server->session().inSession()) {
            const QByteArray tag = QByteArray::number(++clearTag);
            EXPECT_EQ(wire.exchange(tag + " ClearAllErrors()", 2),
                      (QList<QByteArray>{tag + " &", tag + " %"}))
                << "after " << row.line;
        }
    }
    // An overlong line is refused under E0000 and the next one is read whole.
    wire.send(QByteArray(kMaxLine + 10, 'x'));
    // The overlong line gets one error under E0000, with no "&" or "%". Being a protocol error, it
    // holds the machine, which is why ClearAllErrors follows.
    EXPECT_EQ(errorCode(wire.take(1).value(0)), kProtocolError);
    EXPECT_EQ(wire.exchange("00060 ClearAllErrors()", 2).value(1), "00060 %");
    // IsHomed(1) holds because row 00016 homed the machine.
    EXPECT_EQ(wire.exchange("00061 IsHomed()", 3).value(1), "00061 # IsHomed(1)");
    EXPECT_TRUE(wire.take(1, 50).isEmpty());
    // The details go to the log, never into the error's text.
    EXPECT_TRUE(log.join(u'\n').contains(QStringLiteral("W(1)"))) << log.join(u'\n').toStdString();
}

// An error of severity 2 or more holds the machine until ClearAllErrors(),
// whatever its number; one of severity 0 or 1 is a warning and does not.
TEST_F(Server, AnErrorOfSeverityTwoOrMoreHoldsTheMachine) {
    auto wire = ready();
    struct Row {
        const char* command;
        int code;
        bool holds;
    };
    const Row rows[] = {
        {"Fly()", kUnsupportedCommand, true},                                // severity 3
        {"GoTo(W(1))", kArgumentNotRecognized, true},                        // severity 3
        {"GetProp(Tool.Color())", kBadProperty, true},                       // severity 3
        {"PtMeas(X(0), Y(0), Z(20), IJK(0, 0, 1))", kSurfaceNotFound, true}, // severity 2
        {"SetProp(Tool.GoToPar.Speed(1e6))", kArgumentOutOfRange, false},    // severity 1
        {"StopAllDaemons()", kNoDaemonsActive, false},                       // severity 1
    };
    // Tags start at 101, clear of the 00097 to 00099 used inside the loop.
    int n = 100;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.command);
        const QByteArray t = Tag{false, ++n}.text();
        const QList<QByteArray> got = wire->exchange(t + ' ' + row.command, 3);
        EXPECT_EQ(errorCode(got.value(1)), row.code);
        EXPECT_EQ(got.value(2), t + " %");
        // The event tag E0001 can be reused each time because its previous transaction has
        // finished by then.
        const QList<QByteArray> status = wire->exchange("E0001 GetErrStatusE()", 3);
        EXPECT_EQ(status.value(1), row.holds ? "E0001 # ErrStatus(1)" : "E0001 # ErrStatus(0)");
        if (!row.holds)
            continue;
        // While the machine is held, an ordinary command is refused with kUseClearAllErrors.
        EXPECT_EQ(errorCode(wire->exchange("00099 Get(X())", 3).value(1)), kUseClearAllErrors);
        // The extended status names what holds the machine.
        const QList<QByteArray> xtd = wire->exchange("00098 GetXtdErrStatus()", 6);
        EXPECT_EQ(xtd.mid(1, 3),
                  (QList<QByteArray>{"00098 # IsHomed(1)", "00098 # IsUserEnabled(0)",
                                     "00098 # ErrStatus(1)"}));
        // The error reported as holding the machine is the same one that caused the hold.
        EXPECT_EQ(errorOf(xtd.value(4)), errorOf(got.value(1)));
        EXPECT_EQ(xtd.value(5), "00098 %");
        EXPECT_EQ(wire->exchange("00097 ClearAllErrors()", 2).value(1), "00097 %");
        EXPECT_EQ(wire->exchange("E0002 GetErrStatusE()", 3).value(1), "E0002 # ErrStatus(0)");
    }
}

// The transactions waiting behind one that ends in an error of severity 2 or
// more end with "Transaction aborted", each after the one before it.
TEST_F(Server, AnErrorEndsTheTransactionsWaitingBehindIt) {
    // Speed 100 makes moves take time, so the commands sent next wait behind the PtMeas.
    config.speed = 100;
    start();
    auto wire = ready();
    // The three lines are sent without waiting, so they queue behind the measurement.
    wire->send("00003 PtMeas(X(0), Y(0), Z(20), IJK(0, 0, 1))"); // finds no surface
    wire->send("00004 Get(X())");
    wire->send("00005 ClearAllErrors()");
    const QList<QByteArray> got = wire->take(9);
    ASSERT_EQ(got.size(), 9);
    // All three "&" lines come before any result, so each line is acknowledged while the
    // transactions ahead of it are still running.
    EXPECT_EQ(got.mid(0, 3), (QList<QByteArray>{"00003 &", "00004 &", "00005 &"}));
    EXPECT_EQ(got[3], "00003 ! Error(2, 1006, \"PtMeas\", \"Surface not found\")");
    EXPECT_EQ(got[4], "00003 %");
    EXPECT_EQ(got[5], "00004 ! Error(2, 0006, \"Get\", \"Transaction aborted (Use ClearAllErrors "
                      "To Continue)\")");
    EXPECT_EQ(got[6], "00004 %");
    // The queued ClearAllErrors is itself aborted rather than run, so the machine stays held, as
    // ErrStatus(1) shows afterwards.
    EXPECT_EQ(errorCode(got[7]), kTransactionAborted);
    EXPECT_EQ(got[8], "00005 %");
    EXPECT_EQ(wire->exchange("E0006 GetErrStatusE()", 3).value(1), "E0006 # ErrStatus(1)");
}

TEST_F(Server, AbortEEndsARunningMoveAndTheQueueBehindIt) {
    config.speed = 10; // 10 mm/s: the 100 mm move takes 10 s
    start();
    auto wire = ready();
    const Vec3 origin = server->session().position();
    wire->send("00003 GoTo(X(100))");
    wire->send("00004 GoTo(X(0))");
    EXPECT_EQ(wire->take(2), (QList<QByteArray>{"00003 &", "00004 &"}));
    // After 300 ms at 10 mm/s the move is roughly 3 mm along, well short of X 100.
    waitFor([] { return false; }, 300);
    // AbortE is acknowledged first. Then the running move and the queued move each end with the
    // aborted error and "%", and the AbortE's own "%" comes last.
    const QList<QByteArray> got = wire->exchange("E0005 AbortE()", 6);
    ASSERT_EQ(got.size(), 6);
    EXPECT_EQ(got[0], "E0005 &");
    EXPECT_EQ(got[1], "00003 ! Error(2, 0006, \"GoTo\", \"Transaction aborted (Use ClearAllErrors "
                      "To Continue)\")");
    EXPECT_EQ(got[2], "00003 %");
    EXPECT_EQ(errorCode(got[3]), kTransactionAborted);
    EXPECT_EQ(got[4], "00004 %");
    EXPECT_EQ(got[5], "E0005 %");
    EXPECT_FALSE(server->session().moving());
    // It stopped part of the way; after ClearAllErrors the machine goes on.
    const double x = server->session().position().x;
    EXPECT_GT(x, origin.x);
    EXPECT_LT(x, 100);
    EXPECT_EQ(errorCode(wire->exchange("00006 Get(X())", 3).value(1)), kUseClearAllErrors);
    EXPECT_EQ(wire->exchange("00007 ClearAllErrors()", 2).value(1), "00007 %");
    const QList<QByteArray> pos = wire->exchange("00008 Get(X())", 3);
    // Get reports exactly where the move stopped, written by FormatNumber, so no further motion
    // happened after the abort.
    EXPECT_EQ(pos.value(1), "00008 # X(" + FormatNumber(x) + ")");
}

TEST_F(Server, OneClientAtATimeAndADroppedClientLeavesTheMachineReady) {
    auto first = ready();
    Wire second(server->port());
    // While a session is open, a second client receives one E0000 error naming "Connect" and is
    // then disconnected.
    const QList<QByteArray> refused = second.take(1);
    ASSERT_EQ(refused.size(), 1);
    EXPECT_EQ(refused[0], "E0000 ! Error(3, 0008, \"Connect\", \"Protocol error\")");
    EXPECT_TRUE(
        waitFor([&] { return second.socket.state() == QAbstractSocket::UnconnectedState; }));
    // The first client's session is unaffected by the refused connection.
    EXPECT_EQ(first->exchange("00003 GoTo(Z(40))", 2).value(1), "00003 %");

    // The first client drops; the next one starts its own session where the
    // machine stands.
    first->socket.abort();
    first.reset();
    // The session ends once the socket drops, without an EndSession.
    EXPECT_TRUE(waitFor([&] { return !server->session().inSession(); }));
    Wire third(server->port());
    EXPECT_EQ(third.exchange("00001 StartSession()", 2).value(1), "00001 %");
    // The position persists across sessions: the new client finds the probe at the Z 40 where the
    // last one left it.
    EXPECT_EQ(third.exchange("00002 Get(Z())", 3).value(1), "00002 # Z(40.0)");
}

TEST_F(Server, TheCollisionHookStopsAMoveBeforeItStarts) {
    auto wire = ready();
    Vec3 seenFrom, seenTo;
    // The hook receives the move's start and end. Returning a text refuses the move with the
    // collision error of severity 3, and the text goes only to the log.
    server->session().collisionCheck = [&](const Vec3& from,
                                           const Vec3& to) -> std::optional<QString> {
        seenFrom = from;
        seenTo = to;
        if (to.z < 10)
            return QStringLiteral("the fixture");
        return std::nullopt;
    };
    const Vec3 before = server->session().position();
    EXPECT_EQ(wire->exchange("00003 GoTo(Z(20))", 2).value(1), "00003 %");
    // The hook sees the full target, with X and Y unchanged from where the probe stood.
    EXPECT_EQ(seenTo, (Vec3{before.x, before.y, 20}));
    const QList<QByteArray> got = wire->exchange("00004 GoTo(Z(5))", 3);
    EXPECT_EQ(got.value(1), "00004 ! Error(3, 2504, \"GoTo\", \"Collision\")");
    EXPECT_EQ(got.value(2), "00004 %");
    EXPECT_TRUE(log.join(u'\n').contains(QStringLiteral("the fixture")));
    EXPECT_EQ(server->session().position().z, 20);
    // PtMeas checks its approach move.
    EXPECT_EQ(wire->exchange("00005 ClearAllErrors()", 2).value(1), "00005 %");
    EXPECT_EQ(errorCode(wire->exchange("00006 PtMeas(X(0), Y(0), Z(0), IJK(0, 0, 1))", 2).value(1)),
              kCollision);
    // PtMeas checks its approach start: target (0, 0, 0) plus the default approach of 2 along IJK
    // gives (0, 0, 2), which is below 10 and so refused.
    EXPECT_EQ(seenTo, (Vec3{0, 0, 2}));
}

} // namespace

namespace {

// Mutated lines of a session (a fixed seed): every line is answered, every
// answer keeps to the standard's syntax and reads back as itself, every
// transaction opens with "&" and ends with "%", and the session never
// crashes.
TEST(SimSession, MutatedLinesAreAnsweredWithWellFormedResponses) {
    IppServerConfig config;
    config.homed = true;
    IppSession session(ServedPart(std::make_shared<PlanePart>(Vec3{0, 0, 0}, Vec3{0, 0, 1})),
                       config);
    QList<QByteArray> out;
    // The session is driven directly, without a socket; every line it emits is collected here.
    QObject::connect(&session, &IppSession::send, [&](const QByteArray& line) { out << line; });
    const QByteArray script[] = {
        "00001 StartSession()",
        "00002 SetProp(Tool.PtMeasPar.Approach(3), Tool.PtMeasPar.Search(4))",
        "00003 OnPtMeasReport(X(), Y(), Z(), IJK(), ER(), Q(), Tool.A())",
        "00004 GoTo(X(10), Y(20), Z(30))",
        "00005 PtMeas(X(10), Y(20), Z(0), IJK(0, 0, 1))",
        "00006 GetProp(Tool.PtMeasPar.Approach.Max(), FoundTool.Name())",
        "E0007 GetErrStatusE()",
        "00008 ChangeTool(\"Probe1\")",
        "00009 Get(X(), Y(), Z(), Tool.B())",
        "00010 ClearAllErrors()",
        "00011 EnumTools()",
        "00012 GetXtdErrStatus()",
        "00013 GetChangeToolAction(\"RefTool\")",
        "00014 StopAllDaemons()",
    };
    // The alphabet holds the characters that matter to the syntax; sizeof minus 1 leaves out the
    // terminating NUL.
    const char alphabet[] = "0123456789E ()\",.-+eXYZIJK&%#!Tool";
    quint32 seed = 12345;
    // A 32-bit LCG with a fixed seed makes every run identical. Shifting by 8 drops the low bits,
    // which cycle with short periods.
    auto rnd = [&seed](quint32 n) {
        seed = seed * 1664525u + 1013904223u;
        return (seed >> 8) % n;
    };
    for (int i = 0; i < 5000; ++i) {
        QByteArray line = script[rnd(std::size(script))];
        // Zero to three mutations are applied: insert one character, delete one, or keep the text
        // before a point and repeat the rest 0 to 2 times, where 0 cuts the line short.
        for (quint32 m = rnd(4); m > 0; --m) {
            const qsizetype at = rnd(quint32(line.size() + 1));
            switch (rnd(3)) {
            case 0:
                line.insert(at, alphabet[rnd(sizeof alphabet - 1)]);
                break;
            case 1:
                line.remove(at, 1);
                break;
            default:
                line = line.left(at) + line.mid(at).repeated(int(rnd(3)));
            }
        }
        out.clear();
        // The line is passed as if it had been read whole, not as an overlong line.
        session.receive({line, false});
        ASSERT_FALSE(out.isEmpty()) << line.constData();
        // Answers are grouped by their five-character tag, recording the marker at index 6 ("&",
        // "%", "#" or "!").
        std::map<QByteArray, QList<QByteArray>> byTag;
        for (const QByteArray& answer : out) {
            QString why;
            ASSERT_TRUE(answer.endsWith("\r\n"));
            const QByteArray text = answer.chopped(2);
            const auto r = ParseResponse(text, &why);
            ASSERT_TRUE(r) << line.constData() << " -> " << text.constData() << ": "
                           << why.toStdString();
            EXPECT_EQ(r->toLine(), answer) << line.constData();
            EXPECT_TRUE(IppGrammar::isResponse(text))
                << line.constData() << " -> " << text.constData();
            byTag[text.left(5)] << text.mid(6, 1);
        }
        for (const auto& [tag, kinds] : byTag) {
            // E0000 errors stand alone, with no "&" or "%", so they are left out of the pairing
            // check.
            if (tag == "E0000")
                continue;
            EXPECT_EQ(kinds.first(), "&") << line.constData() << " -> " << tag.constData();
            EXPECT_EQ(kinds.last(), "%") << line.constData() << " -> " << tag.constData();
            // Exactly one "%" per tag: a transaction must never be closed twice.
            EXPECT_EQ(kinds.count("%"), 1) << line.constData() << " -> " << tag.constData();
        }
    }
    // Over 100 commands must have run, so the mutated lines include enough valid ones to drive the
    // session and not only its error paths.
    EXPECT_GT(session.commandsRun(), 100);
}

} // namespace

// Without a hook of its own the server checks the ball's whole path against
// the part: a move whose ends are both clear but that runs through the part
// is refused and the probe stays where it was.
TEST(ServerCollisions, AMoveThroughThePartIsRefusedEvenWithBothEndsClear) {
    // The ball has radius 1 and the sphere radius 10, so the centre must stay more than 11 from
    // the origin. Both ends, at X -20 and X 20, are 20 away, but the straight path passes through
    // the sphere's centre.
    IppServerConfig config;
    config.probeRadius = 1;
    config.home = Vec3{-20, 0, 0};
    config.homed = true;
    IppServer server(ServedPart(std::make_shared<SpherePart>(Vec3{0, 0, 0}, 10.0)), config);
    QStringList log;
    QObject::connect(&server, &IppServer::logLine, [&](const QString& l) { log << l; });
    QString error;
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost, 0, &error)) << error.toStdString();
    Wire wire(server.port());
    EXPECT_EQ(wire.exchange("00001 StartSession()", 2).value(1), "00001 %");
    const QList<QByteArray> got = wire.exchange("00002 GoTo(X(20), Y(0), Z(0))", 3);
    EXPECT_EQ(errorCode(got.value(1)), kCollision);
    EXPECT_EQ(got.value(2), "00002 %");
    EXPECT_TRUE(log.join(u'\n').contains("collision at")) << log.join(u'\n').toStdString();
    // The refused move leaves the probe exactly at home.
    EXPECT_EQ(server.session().position(), (Vec3{-20, 0, 0}));
    EXPECT_EQ(wire.exchange("00003 ClearAllErrors()", 2).value(1), "00003 %");
    // At Z 15 the path stays above the sphere's top at 10 plus the ball's 1, so this move is
    // allowed once the error is cleared.
    EXPECT_EQ(wire.exchange("00004 GoTo(X(-20), Y(0), Z(15))", 2).value(1), "00004 %");
}
