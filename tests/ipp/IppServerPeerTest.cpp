// The I++ DME server under a peer that misbehaves: a client that never reads
// its answers, clients that reconnect at once, numbers at the edge of the
// double range.
#include "Wire.h"
#include "hostapp/ServedPart.h"
#include "ipp/IppServer.h"
#include "sim/PlanePart.h"

#include <gtest/gtest.h>

using namespace Ipp;

namespace {

int errorCode(const QByteArray& line) {
    const auto r = ParseResponse(line, nullptr);
    return r && r->kind == Response::Kind::Error ? r->error.code : -1;
}

struct Peer : ::testing::Test {
    IppServerConfig config;
    std::unique_ptr<IppServer> server;

    void start() {
        server = std::make_unique<IppServer>(
            ServedPart(std::make_shared<PlanePart>(Vec3{0, 0, 0}, Vec3{0, 0, 1})), config);
        ASSERT_TRUE(server->listen(QHostAddress::LocalHost, 0, nullptr));
    }
};

// A client that sends and never reads: the server stops reading from it once
// its answers back up, instead of queueing them without end.
TEST_F(Peer, AClientThatNeverReadsIsNoLongerRead) {
    config.homed = true;
    start();
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, server->port());
    ASSERT_TRUE(waitFor([&] { return socket.state() == QAbstractSocket::ConnectedState; }));
    socket.setReadBufferSize(1); // takes nearly nothing of what the server sends
    QByteArray lines = "00001 StartSession()\r\n";
    const QByteArray line = "00002 IsHomed()\r\n";
    const int count = 32 * 1024 * 1024 / int(line.size());
    lines += line.repeated(count);
    socket.write(lines);
    // Long enough for the server to run them all if it reads everything.
    waitFor([] { return false; }, 4000);
    EXPECT_GT(server->session().commandsRun(), 100);
    EXPECT_LT(server->session().commandsRun(), count / 2);
    socket.abort();
}

// Answers that keep waiting past a limit, or none of them taken for a
// while, drop the client, and the machine is free for the next one at once.
TEST_F(Peer, AClientThatNeverReadsIsDropped) {
    config.homed = true;
    start();
    QStringList log;
    QObject::connect(server.get(), &IppServer::logLine, [&](const QString& l) { log << l; });
    for (const bool stalls : {true, false}) {
        SCOPED_TRACE(stalls ? "no answer taken for a while" : "too many answers waiting");
        IppServer::Limits limits;
        limits.pauseAbove = stalls ? 16 * 1024 : 64 * 1024 * 1024;
        limits.dropAbove = stalls ? 64 * 1024 * 1024 : 1024 * 1024;
        limits.stallMs = 300;
        server->setLimits(limits);
        log.clear();
        QTcpSocket socket;
        socket.connectToHost(QHostAddress::LocalHost, server->port());
        ASSERT_TRUE(waitFor([&] { return socket.state() == QAbstractSocket::ConnectedState; }));
        socket.setReadBufferSize(1);
        socket.write("00001 StartSession()\r\n" +
                     QByteArray("00002 IsHomed()\r\n").repeated(2 * 1024 * 1024));
        ASSERT_TRUE(waitFor([&] { return log.join(u'\n').contains("dropped client"); }, 20000))
            << log.join(u'\n').toStdString();
        EXPECT_TRUE(log.join(u'\n').contains(stalls ? "took none of its answers"
                                                    : "bytes of answers wait for it"))
            << log.join(u'\n').toStdString();
        socket.abort();
        Wire next(server->port());
        EXPECT_EQ(next.exchange("00001 StartSession()", 2).value(1), "00001 %");
        next.socket.abort();
        ASSERT_TRUE(waitFor([&] { return !server->session().inSession(); }));
    }
}

// Clients that come one right after the other are each served, and each
// starts from the machine's defaults: what the one before set is gone.
TEST_F(Peer, ReconnectingClientsAreServedAndStartFromTheDefaults) {
    config.homed = true;
    config.speed = 40;
    start();
    for (int k = 0; k < 20; ++k) {
        SCOPED_TRACE(k);
        Wire wire(server->port());
        ASSERT_EQ(wire.exchange("00001 StartSession()", 2).value(1), "00001 %");
        ASSERT_EQ(wire.exchange("00002 GetProp(Tool.GoToPar.Speed(), Tool.PtMeasPar.Approach())", 3)
                      .value(1),
                  "00002 # Tool.GoToPar.Speed(40.0), Tool.PtMeasPar.Approach(2.0)");
        ASSERT_EQ(wire.exchange("00003 SetProp(Tool.GoToPar.Speed(50), "
                                "Tool.PtMeasPar.Approach(7))",
                                2)
                      .value(1),
                  "00003 %");
        if (k % 2)
            wire.send("00004 EndSession()");
        wire.socket.disconnectFromHost();
    }
}

// Numbers at the edge of the double range move nothing the machine cannot
// reach, and no move takes a time the machine cannot keep.
TEST_F(Peer, EdgeNumbersMoveNothingBeyondTheMachine) {
    config.homed = true;
    config.speed = 100;
    start();
    Wire wire(server->port());
    ASSERT_EQ(wire.exchange("00001 StartSession()", 2).value(1), "00001 %");
    const Vec3 home = server->session().position();
    const char* far[] = {
        "GoTo(X(1e300))",
        "GoTo(X(-1e300), Y(1e300))",
        "GoTo(X(1.5e154), Y(1.5e154), Z(1.5e154))",
        "PtMeas(X(0), Y(0), Z(-1e300), IJK(0, 0, 1))",
        "PtMeas(X(1e200), Y(0), Z(0), IJK(0, 0, 1e-300))",
    };
    int tag = 2;
    for (const char* command : far) {
        SCOPED_TRACE(command);
        const QByteArray t = Tag{false, tag++}.text();
        const QList<QByteArray> got = wire.exchange(t + ' ' + command, 3);
        EXPECT_EQ(errorCode(got.value(1)), kMachineLimit) << got.value(1).constData();
        EXPECT_EQ(got.value(2), t + " %");
        EXPECT_EQ(server->session().position(), home);
        const QByteArray c = Tag{false, tag++}.text();
        EXPECT_EQ(wire.exchange(c + " ClearAllErrors()", 2).value(1), c + " %");
    }
    // A speed of next to nothing is set to the slowest the machine moves at,
    // with the standard's warning, and a short move still ends in its time.
    QList<QByteArray> got = wire.exchange("00020 SetProp(Tool.GoToPar.Speed(1e-9))", 3);
    EXPECT_EQ(errorCode(got.value(1)), kArgumentOutOfRange);
    EXPECT_EQ(got.value(2), "00020 %");
    EXPECT_EQ(wire.exchange("00021 GetProp(Tool.GoToPar.Speed())", 3).value(1),
              "00021 # Tool.GoToPar.Speed(0.1)");
    got = wire.exchange("00022 GoTo(Z(" + FormatNumber(home.z + 0.02) + "))", 2);
    EXPECT_EQ(got.value(1), "00022 %");
}

// With travel limits that let a move through, a move whose length or time is
// beyond what the machine can keep is refused all the same.
TEST_F(Peer, AMoveOfNoFiniteLengthOrTimeIsRefused) {
    config.homed = true;
    config.speed = 100;
    config.limits = TravelLimits{{-1e300, -1e300, -1e300}, {1e300, 1e300, 1e300}};
    start();
    Wire wire(server->port());
    ASSERT_EQ(wire.exchange("00001 StartSession()", 2).value(1), "00001 %");
    const Vec3 home = server->session().position();
    int tag = 2;
    for (const char* command : {"GoTo(X(1e300), Y(1e300))", "GoTo(X(1e9))",
                                "PtMeas(X(1e200), Y(1e200), Z(0), IJK(0, 0, 1))"}) {
        SCOPED_TRACE(command);
        const QByteArray t = Tag{false, tag++}.text();
        const QList<QByteArray> got = wire.exchange(t + ' ' + command, 3);
        EXPECT_EQ(errorCode(got.value(1)), kUnableToMove) << got.value(1).constData();
        EXPECT_EQ(got.value(2), t + " %");
        EXPECT_FALSE(server->session().moving());
        EXPECT_EQ(server->session().position(), home);
        const QByteArray c = Tag{false, tag++}.text();
        EXPECT_EQ(wire.exchange(c + " ClearAllErrors()", 2).value(1), c + " %");
    }
}

} // namespace
