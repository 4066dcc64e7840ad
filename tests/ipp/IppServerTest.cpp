// The simulated CMM as an I++ DME server, driven line by line over loopback.
#include "Wire.h"
#include "hostapp/ServedPart.h"
#include "ipp/IppServer.h"
#include "sim/PlanePart.h"
#include "sim/SpherePart.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <gtest/gtest.h>

using namespace Ipp;

namespace {

// The error number of an error line, -1 for any other line.
int errorCode(const QByteArray& line) {
    const auto r = ParseResponse(line, nullptr);
    return r && r->kind == Response::Kind::Error ? r->error.code : -1;
}

// The plane z = 0 under a 1 mm ball; moves at once unless a speed is set.
struct Server : ::testing::Test {
    IppServerConfig config;
    std::unique_ptr<IppServer> server;

    void start() {
        server = std::make_unique<IppServer>(
            ServedPart(std::make_shared<PlanePart>(Vec3{0, 0, 0}, Vec3{0, 0, 1})), config);
        QString error;
        ASSERT_TRUE(server->listen(QHostAddress::LocalHost, 0, &error)) << error.toStdString();
    }
    void SetUp() override { start(); }
    // A client with an open session on a homed machine.
    std::unique_ptr<Wire> ready() {
        auto wire = std::make_unique<Wire>(server->port());
        EXPECT_EQ(wire->exchange("00001 StartSession()", 2),
                  (QList<QByteArray>{"00001 &", "00001 %"}));
        EXPECT_EQ(wire->exchange("00002 Home()", 2), (QList<QByteArray>{"00002 &", "00002 %"}));
        return wire;
    }
};

TEST_F(Server, SessionScriptIsAnsweredLineForLine) {
    Wire wire(server->port());
    const std::pair<const char*, QList<QByteArray>> script[] = {
        {"00001 StartSession()", {"00001 &", "00001 %"}},
        {"00002 IsHomed()", {"00002 &", "00002 # IsHomed(0.0)", "00002 %"}},
        {"00003 Home()", {"00003 &", "00003 %"}},
        {"00004 IsHomed()", {"00004 &", "00004 # IsHomed(1.0)", "00004 %"}},
        {"00005 EnableUser()", {"00005 &", "00005 %"}},
        {"00006 GetDMEVersion()", {"00006 &", "00006 # DMEVersion(\"1.7\")", "00006 %"}},
        {"00007 GetMachineClass()", {"00007 &", "00007 # GetMachineClass(CartCMM)", "00007 %"}},
        {"E0008 GetErrStatusE()", {"E0008 &", "E0008 # ErrStatus(0.0)", "E0008 %"}},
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
        {"00023 DisableUser()", {"00023 &", "00023 %"}},
        {"00024 EndSession()", {"00024 &", "00024 %"}},
    };
    for (const auto& [line, expected] : script)
        EXPECT_EQ(wire.exchange(line, expected.size()), expected) << line;
    EXPECT_TRUE(wire.take(1, 50).isEmpty());
}

TEST_F(Server, MalformedAndOutOfOrderLinesGetTheStandardsErrors) {
    Wire wire(server->port());
    struct Row {
        const char* line;
        QList<QByteArray> heads; // each response line's first characters
        int code;                // the error number of the last line
    };
    const Row rows[] = {
        // Before the session.
        {"00001 Home()", {"00001 &", "00001 !"}, kProtocolError},
        {"E0002 AbortE()", {"E0002 &", "E0002 !"}, kProtocolError},
        {"00003 StartSession()", {"00003 &", "00003 %"}, -1},
        {"00004 StartSession()", {"00004 &", "00004 !"}, kProtocolError},
        // Lines the parser refuses: no acknowledgement.
        {"Home()", {"00000 !"}, kIllegalTag},
        {"00005Home()", {"00005 !"}, kNoSpaceAtPos6},
        {"00006 GoTo(X(1)", {"00006 !"}, kProtocolError},
        {"00007 GoTo(X(\x7f))", {"00007 !"}, kIllegalCharacter},
        {"00000 Home()", {"00000 !"}, kIllegalTag},
        // Well-formed, but wrong.
        {"00008 Fly()", {"00008 &", "00008 !"}, kUnsupportedCommand},
        {"E0009 GoTo(X(1))", {"E0009 &", "E0009 !"}, kProtocolError},
        {"00010 GoTo(X(1))", {"00010 &", "00010 !"}, kBadContext}, // not homed
        {"00011 Home(1)", {"00011 &", "00011 !"}, kIncorrectArguments},
        {"00012 Home()", {"00012 &", "00012 %"}, -1},
        {"00013 GoTo(X(\"1\"))", {"00013 &", "00013 !"}, kBadArgument},
        {"00014 GoTo(W(1))", {"00014 &", "00014 !"}, kArgumentNotRecognized},
        {"00015 ChangeTool(\"Laser\")", {"00015 &", "00015 !"}, kToolNotFound},
        {"00016 GetProp(Tool.Color())", {"00016 &", "00016 !"}, kBadProperty},
        {"00017 SetProp(Tool.PtMeasPar.Search(-1))", {"00017 &", "00017 !"}, kBadProperty},
        {"00018 OnPtMeasReport(Q())", {"00018 &", "00018 !"}, kArgumentNotRecognized},
        {"00019 PtMeas(X(0), Y(0), Z(0), IJK(0, 0, 0))", {"00019 &", "00019 !"}, kVectorHasNoNorm},
        // No surface within reach: the machine is in the error state until cleared.
        {"00020 PtMeas(X(0), Y(0), Z(20), IJK(0, 0, 1))", {"00020 &", "00020 !"}, kSurfaceNotFound},
        {"E0021 GetErrStatusE()", {"E0021 &", "E0021 # ErrStatus(1.0)", "E0021 %"}, -1},
        {"00022 GoTo(Z(30))", {"00022 &", "00022 !"}, kUseClearAllErrors},
        {"00023 ClearAllErrors()", {"00023 &", "00023 %"}, -1},
        {"00024 GoTo(Z(30))", {"00024 &", "00024 %"}, -1},
    };
    for (const Row& row : rows) {
        const QList<QByteArray> got = wire.exchange(row.line, row.heads.size());
        ASSERT_EQ(got.size(), row.heads.size()) << row.line;
        for (qsizetype k = 0; k < got.size(); ++k)
            EXPECT_TRUE(got[k].startsWith(row.heads[k])) << row.line << " -> " << got[k].constData();
        EXPECT_EQ(errorCode(got.last()), row.code) << row.line << " -> " << got.last().constData();
    }
    // An overlong line is refused and the next one is read whole.
    wire.send(QByteArray(kMaxLine + 10, 'x'));
    EXPECT_EQ(errorCode(wire.take(1).value(0)), kProtocolError);
    EXPECT_EQ(wire.exchange("00025 IsHomed()", 3).value(1), "00025 # IsHomed(1.0)");
    EXPECT_TRUE(wire.take(1, 50).isEmpty());
}

TEST_F(Server, AbortEEndsARunningMoveAndTheQueueBehindIt) {
    config.speed = 10; // 10 mm/s: the 100 mm move takes 10 s
    start();
    auto wire = ready();
    const Vec3 origin = server->session().position();
    wire->send("00003 GoTo(X(100))");
    wire->send("00004 GoTo(X(0))");
    EXPECT_EQ(wire->take(2), (QList<QByteArray>{"00003 &", "00004 &"}));
    waitFor([] { return false; }, 300);
    const QList<QByteArray> got = wire->exchange("E0005 AbortE()", 4);
    ASSERT_EQ(got.size(), 4);
    EXPECT_EQ(got[0], "E0005 &");
    EXPECT_EQ(errorCode(got[1]), kTransactionAborted);
    EXPECT_TRUE(got[1].startsWith("00003 ! Error(2, 0006, \"GoTo\""));
    EXPECT_EQ(errorCode(got[2]), kTransactionAborted);
    EXPECT_TRUE(got[2].startsWith("00004 !"));
    EXPECT_EQ(got[3], "E0005 %");
    EXPECT_FALSE(server->session().moving());
    // It stopped part of the way; after ClearAllErrors the machine goes on.
    const double x = server->session().position().x;
    EXPECT_GT(x, origin.x);
    EXPECT_LT(x, 100);
    EXPECT_EQ(errorCode(wire->exchange("00006 Get(X())", 2).value(1)), kUseClearAllErrors);
    EXPECT_EQ(wire->exchange("00007 ClearAllErrors()", 2).value(1), "00007 %");
    const QList<QByteArray> pos = wire->exchange("00008 Get(X())", 3);
    EXPECT_EQ(pos.value(1), "00008 # X(" + FormatNumber(x) + ")");
}

TEST_F(Server, OneClientAtATimeAndADroppedClientLeavesTheMachineReady) {
    auto first = ready();
    Wire second(server->port());
    const QList<QByteArray> refused = second.take(1);
    ASSERT_EQ(refused.size(), 1);
    EXPECT_TRUE(refused[0].startsWith("E0000 ! Error(3, 0008")) << refused[0].constData();
    EXPECT_TRUE(waitFor([&] { return second.socket.state() == QAbstractSocket::UnconnectedState; }));
    EXPECT_EQ(first->exchange("00003 GoTo(Z(40))", 2).value(1), "00003 %");

    // The first client drops; the next one starts its own session where the
    // machine stands.
    first->socket.abort();
    first.reset();
    EXPECT_TRUE(waitFor([&] { return !server->session().inSession(); }));
    Wire third(server->port());
    EXPECT_EQ(third.exchange("00001 StartSession()", 2).value(1), "00001 %");
    EXPECT_EQ(third.exchange("00002 Get(Z())", 3).value(1), "00002 # Z(40.0)");
}

TEST_F(Server, TheCollisionHookStopsAMoveBeforeItStarts) {
    auto wire = ready();
    Vec3 seenFrom, seenTo;
    server->session().collisionCheck = [&](const Vec3& from, const Vec3& to) -> std::optional<QString> {
        seenFrom = from;
        seenTo = to;
        if (to.z < 10)
            return QStringLiteral("the fixture");
        return std::nullopt;
    };
    const Vec3 before = server->session().position();
    EXPECT_EQ(wire->exchange("00003 GoTo(Z(20))", 2).value(1), "00003 %");
    EXPECT_EQ(seenTo, (Vec3{before.x, before.y, 20}));
    const QList<QByteArray> got = wire->exchange("00004 GoTo(Z(5))", 2);
    EXPECT_EQ(errorCode(got.value(1)), kCollision);
    EXPECT_TRUE(got.value(1).contains("the fixture"));
    EXPECT_EQ(server->session().position().z, 20);
    // PtMeas checks its approach move.
    EXPECT_EQ(wire->exchange("00005 ClearAllErrors()", 2).value(1), "00005 %");
    EXPECT_EQ(errorCode(wire->exchange("00006 PtMeas(X(0), Y(0), Z(0), IJK(0, 0, 1))", 2).value(1)),
              kCollision);
    EXPECT_EQ(seenTo, (Vec3{0, 0, 2}));
}

} // namespace

namespace {

// Mutated lines of a session (a fixed seed): every line is answered, every
// answer is a well-formed response, and the session never crashes.
TEST(SimSession, MutatedLinesAreAnsweredWithWellFormedResponses) {
    IppServerConfig config;
    config.homed = true;
    IppSession session(ServedPart(std::make_shared<PlanePart>(Vec3{0, 0, 0}, Vec3{0, 0, 1})), config);
    QList<QByteArray> out;
    QObject::connect(&session, &IppSession::send, [&](const QByteArray& line) { out << line; });
    const QByteArray script[] = {
        "00001 StartSession()",
        "00002 SetProp(Tool.PtMeasPar.Approach(3), Tool.PtMeasPar.Search(4))",
        "00003 OnPtMeasReport(X(), Y(), Z(), IJK(), ER())",
        "00004 GoTo(X(10), Y(20), Z(30))",
        "00005 PtMeas(X(10), Y(20), Z(0), IJK(0, 0, 1))",
        "00006 GetProp(Tool.PtMeasPar.Approach(), FoundTool.Name())",
        "E0007 GetErrStatusE()",
        "00008 ChangeTool(\"Probe1\")",
        "00009 Get(X(), Y(), Z())",
        "00010 ClearAllErrors()",
    };
    const char alphabet[] = "0123456789E ()\",.-+eXYZIJK&%#!Tool";
    quint32 seed = 12345;
    auto rnd = [&seed](quint32 n) {
        seed = seed * 1664525u + 1013904223u;
        return (seed >> 8) % n;
    };
    for (int i = 0; i < 5000; ++i) {
        QByteArray line = script[rnd(std::size(script))];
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
        session.receive({line, false});
        ASSERT_FALSE(out.isEmpty()) << line.constData();
        for (const QByteArray& answer : out) {
            QString why;
            ASSERT_TRUE(answer.endsWith("\r\n"));
            EXPECT_TRUE(ParseResponse(answer.chopped(2), &why))
                << line.constData() << " -> " << answer.constData() << ": " << why.toStdString();
        }
    }
    EXPECT_GT(session.commandsRun(), 100);
}

} // namespace

// Without a hook of its own the server checks the ball's whole path against
// the part: a move whose ends are both clear but that runs through the part
// is refused and the probe stays where it was.
TEST(ServerCollisions, AMoveThroughThePartIsRefusedEvenWithBothEndsClear) {
    IppServerConfig config;
    config.probeRadius = 1;
    config.home = Vec3{-20, 0, 0};
    config.homed = true;
    IppServer server(ServedPart(std::make_shared<SpherePart>(Vec3{0, 0, 0}, 10.0)), config);
    QString error;
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost, 0, &error)) << error.toStdString();
    Wire wire(server.port());
    EXPECT_EQ(wire.exchange("00001 StartSession()", 2).value(1), "00001 %");
    const QList<QByteArray> got = wire.exchange("00002 GoTo(X(20), Y(0), Z(0))", 2);
    EXPECT_EQ(errorCode(got.value(1)), kCollision);
    EXPECT_TRUE(got.value(1).contains("collision at")) << got.value(1).toStdString();
    EXPECT_EQ(server.session().position(), (Vec3{-20, 0, 0}));
    EXPECT_EQ(wire.exchange("00003 ClearAllErrors()", 2).value(1), "00003 %");
    EXPECT_EQ(wire.exchange("00004 GoTo(X(-20), Y(0), Z(15))", 2).value(1), "00004 %");
}
