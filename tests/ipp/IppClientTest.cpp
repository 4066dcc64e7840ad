// The I++ DME client against the simulated server and against scripted
// machines that misbehave.
#include <cmath>
#include "Wire.h"
#include "ipp/IppClient.h"
#include "hostapp/ServedPart.h"
#include "ipp/IppServer.h"
#include "sim/PlanePart.h"

#include <QPointer>
#include <QTcpServer>

using namespace Ipp;

namespace {

// Collects the callbacks of one client.
struct Probe {
    // The connected and connectionFailed signals fill up and failure, which connectTo polls.
    IppClient client;
    bool up = false;
    QString failure;
    QList<IppClient::Reply> replies;

    Probe() {
        QObject::connect(&client, &IppClient::connected, [this] { up = true; });
        QObject::connect(&client, &IppClient::connectionFailed,
                         [this](const QString& m) { failure = m; });
    }
    // Spins the event loop until either signal arrives. The result is true only when connected, so
    // a waitFor timeout also gives false.
    bool connectTo(quint16 port) {
        client.connectToMachine(QStringLiteral("127.0.0.1"), port);
        return waitFor([this] { return up || !failure.isEmpty(); }) && up;
    }
    // Sends and waits for the reply.
    IppClient::Reply call(const QByteArray& method, const QList<Term>& args = {},
                          int timeoutMs = 5000) {
        // The callback writes into got by reference. The extra 5 s on the wait lets the client's
        // own timeout fire first, so its failed reply is the one returned. If no reply comes at
        // all, a default Reply is returned.
        std::optional<IppClient::Reply> got;
        client.send(method, args, timeoutMs, [&](const IppClient::Reply& r) { got = r; });
        EXPECT_TRUE(waitFor([&] { return got.has_value(); }, timeoutMs + 5000)) << method.constData();
        return got.value_or(IppClient::Reply{});
    }
};

// Builds a name term with one number, e.g. axis("X", 4) for X(4). Used both as GoTo and PtMeas
// arguments and to compare returned data.
Term axis(const char* name, double v) {
    return Term::name(name, {Term::num(v)});
}

// A machine that answers every command line with what `answer` gives.
struct FakeMachine {
    // Port 0 lets the system pick a free local port, which serverPort reports.
    QTcpServer server;
    QList<QTcpSocket*> clients;
    std::function<void(QTcpSocket&, const Command&)> answer;
    // A single reader is shared by every accepted socket, so bytes from all connections go into
    // one buffer.
    LineReader reader;

    FakeMachine() {
        server.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&server, &QTcpServer::newConnection, [this] {
            QTcpSocket* s = server.nextPendingConnection();
            clients << s;
            QObject::connect(s, &QTcpSocket::readyRead, [this, s] {
                reader.feed(s->readAll());
                // Drains every complete line after each read. A line that ParseCommand rejects
                // gets no answer.
                while (auto line = reader.next())
                    if (auto cmd = ParseCommand(line->text, nullptr))
                        answer(*s, *cmd);
            });
        });
    }
};

// config may be changed before serve(), as the abort test does with speed, because serve passes it
// to the new server.
struct Client : ::testing::Test {
    std::unique_ptr<IppServer> server;
    IppServerConfig config;
    Probe probe;

    // Serves a PlanePart on a free local port, connects the probe, then opens a session and homes,
    // so each test starts on a homed machine.
    void serve() {
        server = std::make_unique<IppServer>(
            ServedPart(std::make_shared<PlanePart>(Vec3{0, 0, 0}, Vec3{0, 0, 1})), config);
        ASSERT_TRUE(server->listen(QHostAddress::LocalHost, 0, nullptr));
        ASSERT_TRUE(probe.connectTo(server->port())) << probe.failure.toStdString();
        // The machine name is the host and port given to connectToMachine, joined by a colon.
        EXPECT_EQ(probe.client.machineName(), QStringLiteral("127.0.0.1:%1").arg(server->port()));
        ASSERT_TRUE(probe.call("StartSession").ok);
        ASSERT_TRUE(probe.call("Home").ok);
    }
};

TEST_F(Client, RunsTransactionsAndReadsTheirData) {
    serve();
    IppClient::Reply r = probe.call("IsHomed");
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.data, (QList<Term>{Term::name("IsHomed", {Term::integer(1)})}));
    // Asks PtMeas reports to carry X, Y, Z and IJK in that order, which is why four terms come
    // back and Y sits at index 1.
    ASSERT_TRUE(probe.call("OnPtMeasReport", {Term::name("X"), Term::name("Y"), Term::name("Z"),
                                              Term::name("IJK")})
                    .ok);
    r = probe.call("PtMeas", {axis("X", 4), axis("Y", 5), axis("Z", 0),
                              Term::name("IJK", {Term::num(0), Term::num(0), Term::num(1)})});
    ASSERT_TRUE(r.ok) << r.failure.toStdString();
    ASSERT_EQ(r.data.size(), 4);
    EXPECT_EQ(r.data[1], axis("Y", 5));

    // Several transactions in flight answer in order, each to its own callback.
    QList<QByteArray> order;
    // Both commands go out without waiting. order records completion order, and "Get Z(30.0)"
    // shows the Get saw the finished GoTo's Z and how the number prints.
    probe.client.send("GoTo", {axis("Z", 30)}, 5000, [&](auto&) { order << "GoTo"; });
    probe.client.send("Get", {Term::name("Z")}, 5000, [&](const IppClient::Reply& reply) {
        order << "Get " + reply.data.value(0).toText();
    });
    ASSERT_TRUE(waitFor([&] { return order.size() == 2; }));
    EXPECT_EQ(order, (QList<QByteArray>{"GoTo", "Get Z(30.0)"}));

    // An error response ends its transaction with a clear text.
    server->session().collisionCheck = [](const Vec3&, const Vec3&) {
        return std::optional<QString>(QStringLiteral("the clamp"));
    };
    r = probe.call("GoTo", {axis("X", 1)});
    EXPECT_FALSE(r.ok);
    ASSERT_TRUE(r.error);
    EXPECT_EQ(r.error->code, kCollision);
    EXPECT_EQ(r.failure,
              "the measuring machine refused GoTo: error 2504 (severity 3): Collision");
    // The refused transaction is gone from the open ones.
    EXPECT_EQ(probe.client.openTransactions(), 0);
}

TEST_F(Client, ANumberThatIsNotFiniteNeverReachesTheMachine) {
    serve();
    const Vec3 before = server->session().position();
    // NaN, +inf and -inf are each tried in an IJK component and in a GoTo target. The client
    // refuses them before sending, so the failure says "not sent" and the position stays put.
    for (double bad : {std::nan(""), HUGE_VAL, -HUGE_VAL}) {
        const IppClient::Reply r =
            probe.call("PtMeas", {axis("X", 1), axis("Y", 2), axis("Z", 0),
                                  Term::name("IJK", {Term::num(0), Term::num(bad), Term::num(1)})});
        EXPECT_FALSE(r.ok);
        EXPECT_TRUE(r.failure.startsWith("PtMeas not sent to the measuring machine at"))
            << r.failure.toStdString();
        EXPECT_FALSE(probe.call("GoTo", {axis("X", bad)}).ok);
    }
    EXPECT_EQ(server->session().position(), before);
    EXPECT_TRUE(probe.call("IsHomed").ok); // the session goes on
}

TEST_F(Client, AbortEEndsTheRunningMove) {
    // At speed 10 a move to X 100 is still running after the 200 ms wait. IppTravelTimeoutMs(100,
    // 10) gives the move enough time that only the abort can end it.
    config.speed = 10;
    serve();
    std::optional<IppClient::Reply> move, abort;
    probe.client.send("GoTo", {axis("X", 100)}, IppTravelTimeoutMs(100, 10),
                      [&](const IppClient::Reply& r) { move = r; });
    // A condition that is never true makes waitFor a plain 200 ms wait that keeps events flowing.
    waitFor([] { return false; }, 200);
    EXPECT_TRUE(server->session().moving());
    // The abort fails the move with kTransactionAborted, while its own reply succeeds and the
    // machine stops short of 100.
    probe.client.abort([&](const IppClient::Reply& r) { abort = r; });
    ASSERT_TRUE(waitFor([&] { return move && abort; }));
    EXPECT_FALSE(move->ok);
    EXPECT_EQ(move->error.value_or(ErrorInfo{}).code, kTransactionAborted);
    EXPECT_TRUE(abort->ok);
    EXPECT_FALSE(server->session().moving());
    EXPECT_LT(server->session().position().x, 100);
}

TEST(ClientFaults, ARefusedConnectionSaysSo) {
    quint16 port;
    {
        // The server is closed when this block ends, leaving a port nothing listens on, so the
        // connection is refused.
        QTcpServer closed;
        ASSERT_TRUE(closed.listen(QHostAddress::LocalHost, 0));
        port = closed.serverPort();
    }
    Probe probe;
    EXPECT_FALSE(probe.connectTo(port));
    EXPECT_TRUE(probe.failure.startsWith(
        QStringLiteral("cannot connect to the measuring machine at 127.0.0.1:%1: ").arg(port)))
        << probe.failure.toStdString();
    EXPECT_TRUE(probe.failure.contains(QStringLiteral("refused"), Qt::CaseInsensitive));
    // A command on a failed connection is answered, from the event loop.
    bool called = false;
    IppClient::Reply reply;
    // send must not call back from inside itself; the reply comes later from the event loop, hence
    // called is still false right after.
    probe.client.send("Home", {}, 1000, [&](const IppClient::Reply& r) {
        called = true;
        reply = r;
    });
    EXPECT_FALSE(called);
    ASSERT_TRUE(waitFor([&] { return called; }));
    EXPECT_FALSE(reply.ok);
    EXPECT_FALSE(reply.failure.isEmpty());
}

TEST(ClientFaults, MisbehavingMachinesEndTheTransactionWithAClearMessage) {
    // Each row gives a scripted machine behaviour, the client timeout, the expected start of the
    // failure, and whether the whole connection fails too.
    struct Row {
        const char* what;
        std::function<void(QTcpSocket&, const Command&)> answer;
        int timeoutMs;
        const char* failureStart; // "%1" is the machine's name
        bool connectionFails;
    };
    // malformed sends a line holding only "&" after the tag and a line with no tag. dropped
    // acknowledges, then closes the connection. silent acknowledges but never finishes, so the 300
    // ms timeout reads "0.3 s". unknown error uses code 8123 and still reports the machine's own
    // text.
    const Row rows[] = {
        {"malformed",
         [](QTcpSocket& s, const Command& c) { s.write(c.tag.text() + " & \r\nhello\r\n"); }, 5000,
         "malformed line from the measuring machine at %1 (no tag", true},
        {"dropped",
         [](QTcpSocket& s, const Command& c) {
             s.write(AckLine(c.tag));
             s.flush();
             s.disconnectFromHost();
         },
         5000, "the measuring machine at %1 closed the connection", true},
        {"silent", [](QTcpSocket& s, const Command& c) { s.write(AckLine(c.tag)); }, 300,
         "the measuring machine did not finish GoTo within 0.3 s", false},
        {"unknown error",
         [](QTcpSocket& s, const Command& c) {
             s.write(ErrorLine(c.tag, ErrorInfo{2, 8123, "GoTo", "Door open"}));
         },
         5000, "the measuring machine refused GoTo: error 8123 (severity 2): Door open", false},
    };
    for (const Row& row : rows) {
        FakeMachine machine;
        machine.answer = row.answer;
        Probe probe;
        ASSERT_TRUE(probe.connectTo(machine.server.serverPort())) << row.what;
        const IppClient::Reply r = probe.call("GoTo", {axis("X", 1)}, row.timeoutMs);
        EXPECT_FALSE(r.ok) << row.what;
        QString start = QString::fromLatin1(row.failureStart);
        start.replace(QStringLiteral("%1"), probe.client.machineName());
        EXPECT_TRUE(r.failure.startsWith(start)) << row.what << ": " << r.failure.toStdString();
        // Connection faults send the same text through connectionFailed. Timeouts and error
        // replies leave the connection up.
        EXPECT_EQ(!probe.failure.isEmpty(), row.connectionFails) << row.what;
        if (row.connectionFails) {
            EXPECT_EQ(probe.failure, r.failure) << row.what;
        }
    }
}

TEST(ClientFaults, WarningsDoNotEndATransaction) {
    FakeMachine machine;
    // The error between acknowledgement and completion is kept as a warning: the reply is still ok
    // and still carries the data.
    machine.answer = [](QTcpSocket& s, const Command& c) {
        s.write(AckLine(c.tag));
        s.write(ErrorLine(c.tag, StandardError(kArgumentOutOfRange, c.name)));
        s.write(DataLine(c.tag, {Term::num(1)}));
        s.write(DoneLine(c.tag));
    };
    Probe probe;
    ASSERT_TRUE(probe.connectTo(machine.server.serverPort()));
    const IppClient::Reply r = probe.call("SetProp", {Term::name("Tool.GoToPar.Speed", {Term::num(1e6)})});
    EXPECT_TRUE(r.ok);
    ASSERT_EQ(r.warnings.size(), 1);
    EXPECT_EQ(r.warnings[0].code, kArgumentOutOfRange);
    EXPECT_EQ(r.data, QList<Term>{Term::num(1)});
}

// What real machines send beside the plain case: events between a
// transaction's lines, an error with or without its completion, and errors
// under E0000 that answer no command.
TEST(ClientFaults, ReadsEventsErrorsAndUnsolicitedLinesAsTheyCome) {
    FakeMachine machine;
    machine.answer = [](QTcpSocket& s, const Command& c) {
        s.write(AckLine(c.tag));
        if (c.name == "Get") {
            // Lines under Tag{true, 7} and Tag{true, 0} belong to no transaction. They come out as
            // the two events, the second being the air-pressure error, and stay out of Get's data.
            s.write(DataLine(Tag{true, 7}, {Term::name("X", {Term::num(5)})}));
            s.write(ErrorLine(Tag{true, 0}, ErrorInfo{1, 500, "HealthCheck", "Low air pressure"}));
            s.write(DataLine(c.tag, {Term::name("X", {Term::num(1)}), Term::name("R", {Term::num(0)})}));
            s.write(DoneLine(c.tag));
        } else if (c.name == "GoTo") { // an error followed by its completion
            // GoTo gets an error and then its completion, PtMeas only the error. Both replies
            // carry the error. The next ClearAllErrors still succeeds, and the GoTo's late
            // completion adds no event, so the count stays at 2.
            s.write(ErrorLine(c.tag, ErrorInfo{2, 2504, "GoTo", "Collision"}));
            s.write(DoneLine(c.tag));
        } else if (c.name == "PtMeas") { // an error without it
            s.write(ErrorLine(c.tag, ErrorInfo{2, 1006, "PtMeas", "Surface not found"}));
        } else if (c.name == "Home") { // the machine stops on its own
            // A severity-3 error under tag 0 fails the connection. The pending Home reply gets the
            // same text that connectionFailed reported.
            s.write(ErrorLine(Tag{true, 0}, ErrorInfo{3, 500, "HealthCheck", "Emergency Stop"}));
        } else {
            s.write(DoneLine(c.tag));
        }
    };
    Probe probe;
    QList<Response> events;
    QObject::connect(&probe.client, &IppClient::event, [&](const Response& r) { events << r; });
    ASSERT_TRUE(probe.connectTo(machine.server.serverPort()));

    const IppClient::Reply get = probe.call("Get", {Term::name("X")});
    EXPECT_TRUE(get.ok);
    EXPECT_EQ(get.data, (QList<Term>{Term::name("X", {Term::num(1)}), Term::name("R", {Term::num(0)})}));
    ASSERT_EQ(events.size(), 2);
    EXPECT_EQ(events[1].error.text, "Low air pressure");
    EXPECT_TRUE(probe.failure.isEmpty());

    for (const char* method : {"GoTo", "PtMeas"}) {
        const IppClient::Reply r = probe.call(method, {axis("X", 1)});
        EXPECT_FALSE(r.ok) << method;
        ASSERT_TRUE(r.error) << method;
        // The machine is still there, and a stray completion is no event.
        EXPECT_TRUE(probe.call("ClearAllErrors").ok) << method;
        EXPECT_EQ(events.size(), 2) << method;
    }

    const IppClient::Reply home = probe.call("Home");
    EXPECT_FALSE(home.ok);
    EXPECT_EQ(probe.failure, QStringLiteral("the measuring machine reported error 0500 (severity 3) "
                                            "in HealthCheck: Emergency Stop"));
    EXPECT_EQ(home.failure, probe.failure);
}

// A machine that answers one probing with data lines without end: the
// transaction, and the connection, end once it brings more than one may.
TEST(ClientFaults, OneTransactionMayBringOnlySoMuch) {
    // On each tick the timer writes 500 data lines under the command's tag. The 20 s timeout is
    // long enough that the client's limit on data per transaction ends the call, not the timeout.
    FakeMachine machine;
    QTimer flood;
    QPointer<QTcpSocket> target;
    Tag tag;
    QObject::connect(&flood, &QTimer::timeout, [&] {
        // target becomes null once the socket is destroyed after the client drops the connection,
        // and the flood stops then.
        if (!target)
            return flood.stop();
        for (int i = 0; i < 500; ++i)
            target->write(DataLine(tag, {axis("X", i), axis("Y", i), axis("Z", i)}));
    });
    machine.answer = [&](QTcpSocket& s, const Command& c) {
        s.write(AckLine(c.tag));
        target = &s;
        tag = c.tag;
        flood.start(0);
    };
    Probe probe;
    ASSERT_TRUE(probe.connectTo(machine.server.serverPort()));
    const IppClient::Reply r = probe.call("PtMeas", {axis("X", 1)}, 20000);
    flood.stop();
    EXPECT_FALSE(r.ok);
    EXPECT_TRUE(r.failure.contains(QStringLiteral("sent more data for PtMeas than one transaction may bring")))
        << r.failure.toStdString();
    EXPECT_EQ(probe.failure, r.failure);
    EXPECT_FALSE(probe.client.isConnected());
}

} // namespace
