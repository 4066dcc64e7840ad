// The host's traffic with an I++ DME machine, read by a proxy between the two
// that checks the ordering rules of the protocol on whole scans (and can slip
// in a line of the machine's own): a new
// transaction only after the previous one's Ack (StartSession only after its
// completion), after AbortE nothing until its completion and then
// ClearAllErrors first, and no EndSession while a transaction is open.
#include "TestHost.h"
#include "Wire.h"
#include "hostapp/ScanRun.h"
#include "hostapp/ServedPart.h"
#include "ipp/IppHostLink.h"
#include "ipp/IppServer.h"
#include "sim/PartFile.h"

#include <QPointer>
#include <set>

namespace {

using namespace Ipp;

// Forwards one client to the server line by line and judges the client's lines.
class OrderingProxy : public QObject {
public:
    explicit OrderingProxy(quint16 serverPort) : upstreamPort(serverPort) {
        listener.listen(QHostAddress::LocalHost, 0);
        connect(&listener, &QTcpServer::newConnection, this, [this] {
            client = listener.nextPendingConnection();
            server = new QTcpSocket(this);
            connect(client, &QTcpSocket::readyRead, this, [this] { fromClient(); });
            connect(server, &QTcpSocket::readyRead, this, [this] { fromServer(); });
            connect(client, &QTcpSocket::disconnected, server, &QTcpSocket::disconnectFromHost);
            server->connectToHost(QHostAddress::LocalHost, upstreamPort);
            server->waitForConnected(5000);
        });
    }
    quint16 port() const { return listener.serverPort(); }

    // A line of the machine's own, sent to the client after the n-th line of the server.
    std::pair<int, QByteArray> inject{-1, {}};

    QStringList faults;         // each rule broken, with the line
    QList<QByteArray> sent;     // the client's lines, in order
    QList<QByteArray> received; // the server's lines, in order

private:
    void fault(const QString& why, const QByteArray& line) {
        faults << QStringLiteral("%1: \"%2\"").arg(why, QString::fromLatin1(line));
    }

    void fromClient() {
        clientReader.feed(client->readAll());
        while (const auto line = clientReader.next()) {
            sent << line->text;
            const std::optional<Command> cmd = ParseCommand(line->text, nullptr);
            if (!cmd) {
                fault(QStringLiteral("unreadable command"), line->text);
            } else {
                if (awaitingAck)
                    fault(QStringLiteral("sent before the Ack of %1").arg(QString::fromLatin1(awaitingAck->text())),
                          line->text);
                if (sessionStarting)
                    fault(QStringLiteral("sent before StartSession completed"), line->text);
                if (abortOpen)
                    fault(QStringLiteral("sent before AbortE completed"), line->text);
                if (mustClear && cmd->name != "ClearAllErrors")
                    fault(QStringLiteral("not ClearAllErrors after AbortE"), line->text);
                if (cmd->name == "EndSession" && !open.empty())
                    fault(QStringLiteral("EndSession while %1 are open")
                              .arg(QString::fromLatin1(QByteArrayList(open.begin(), open.end()).join(' '))),
                          line->text);
                mustClear = false;
                awaitingAck = cmd->tag;
                open.insert(cmd->tag.text());
                if (cmd->name == "StartSession")
                    sessionStarting = cmd->tag;
                if (cmd->name == "AbortE")
                    abortOpen = cmd->tag;
            }
            server->write(line->text + "\r\n");
        }
        server->flush();
    }

    void fromServer() {
        serverReader.feed(server->readAll());
        while (const auto line = serverReader.next()) {
            received << line->text;
            const std::optional<Response> r = ParseResponse(line->text, nullptr);
            if (r && awaitingAck && r->tag == *awaitingAck)
                awaitingAck.reset();
            if (r && r->kind == Response::Kind::Done) {
                // The standard queue completes in order: an earlier command
                // whose error came without its completion is over too.
                if (!r->tag.event)
                    open.erase(open.begin(), open.upper_bound(r->tag.text()));
                open.erase(r->tag.text());
                if (sessionStarting && r->tag == *sessionStarting)
                    sessionStarting.reset();
                if (abortOpen && r->tag == *abortOpen) {
                    abortOpen.reset();
                    mustClear = true;
                }
            }
            client->write(line->text + "\r\n");
            if (received.size() == inject.first)
                client->write(inject.second);
        }
        client->flush();
    }

    quint16 upstreamPort;
    QTcpServer listener;
    QPointer<QTcpSocket> client;
    QTcpSocket* server = nullptr;
    LineReader clientReader, serverReader;
    std::optional<Tag> awaitingAck, sessionStarting, abortOpen;
    bool mustClear = false;
    std::set<QByteArray> open;
};

struct Outcome {
    ScanResult result;
    QStringList failures;
    QStringList warnings; // the host's
    QStringList faults;
    QList<QByteArray> sent;
    QList<QByteArray> received;
};

// One scan of the built-in plane through the proxy.
Outcome scanThroughProxy(const ScanRequest& request, double speed = 0,
                         std::pair<int, QByteArray> inject = {-1, {}}) {
    const std::shared_ptr<Part> plane =
        PartFromJson(BuiltinPartText(QStringLiteral("plane")), QStringLiteral("plane"));
    IppServerConfig serverConfig;
    serverConfig.homed = true;
    serverConfig.speed = speed;
    IppServer server(ServedPart(plane), serverConfig);
    EXPECT_TRUE(server.listen(QHostAddress::LocalHost, 0, nullptr));
    OrderingProxy proxy(server.port());
    proxy.inject = inject;
    Outcome out;
    {
        IppHostLink link;
        const QString error = link.open(QStringLiteral("127.0.0.1"), proxy.port(), SimConfig::forUnits(false));
        EXPECT_TRUE(error.isEmpty()) << error.toStdString();
        if (error.isEmpty()) {
            auto host = std::make_shared<Host>(link.machine(), SimConfig::forUnits(false));
            ScanRequest r = request;
            std::function<void()> stop;
            r.onStoppable = [&](std::function<void()> s) { stop = std::move(s); };
            host->onMachineFailure = [&](const QString& m) {
                out.failures << m;
                if (stop)
                    stop();
            };
            out.result = RunScan(host, r);
            out.warnings = host->warnings;
            link.close();
        }
    }
    EXPECT_TRUE(waitFor([&] { return !server.session().inSession(); }));
    out.faults = proxy.faults;
    out.sent = proxy.sent;
    out.received = proxy.received;
    return out;
}

ScanRequest planeScan(double z) {
    ScanRequest r;
    r.pattern.start = {-20, -15, z};
    r.pattern.direction = {20, -15, z};
    r.pattern.end = {20, 15, z};
    r.pattern.distance = 4;
    r.pattern.scans = 3;
    r.pattern.plane = QStringLiteral("XY");
    r.timeoutMs = 60000;
    return r;
}

int indexOf(const QList<QByteArray>& lines, const QByteArray& method, int from = 0) {
    for (int i = from; i < lines.size(); ++i)
        if (lines[i].mid(6).startsWith(method + "("))
            return i;
    return -1;
}

TEST(IppOrdering, AWholeScanKeepsEveryOrderingRule) {
    const Outcome o = scanThroughProxy(planeScan(1));
    EXPECT_TRUE(o.result.finished);
    EXPECT_TRUE(o.failures.isEmpty()) << o.failures.join(u'\n').toStdString();
    EXPECT_TRUE(o.faults.isEmpty()) << o.faults.mid(0, 10).join(u'\n').toStdString();
    EXPECT_GE(indexOf(o.sent, "PtMeas"), 0);
    EXPECT_EQ(indexOf(o.sent, "EndSession"), o.sent.size() - 1);
}

TEST(IppOrdering, ACancelledScanAbortsClearsAndThenEndsTheSession) {
    ScanRequest r = planeScan(1);
    r.cancelAfterPoints = 5;
    // Moves take their time, so the cancel finds one running.
    const Outcome o = scanThroughProxy(r, 200);
    EXPECT_FALSE(o.result.finished);
    EXPECT_TRUE(o.faults.isEmpty()) << o.faults.mid(0, 10).join(u'\n').toStdString();
    const int abort = indexOf(o.sent, "AbortE");
    ASSERT_GE(abort, 0);
    EXPECT_EQ(indexOf(o.sent, "ClearAllErrors", abort), abort + 1);
    EXPECT_GT(indexOf(o.sent, "EndSession", abort), abort + 1);
}

TEST(IppOrdering, AScanThatCollidesClearsTheErrorBeforeEndingTheSession) {
    // The pattern lies 10 mm inside the plane: the first approach runs through it.
    const Outcome o = scanThroughProxy(planeScan(-10));
    EXPECT_FALSE(o.result.finished);
    ASSERT_FALSE(o.failures.isEmpty());
    EXPECT_TRUE(o.failures[0].contains(QStringLiteral("2504"))) << o.failures[0].toStdString();
    EXPECT_TRUE(o.faults.isEmpty()) << o.faults.mid(0, 10).join(u'\n').toStdString();
    const int end = indexOf(o.sent, "EndSession");
    ASSERT_GE(end, 0);
    EXPECT_EQ(indexOf(o.sent, "ClearAllErrors"), end - 1);
}

// A warning the machine reports on its own is logged, and the scan goes on.
TEST(IppOrdering, AWarningOfTheMachineIsLoggedAndTheScanGoesOn) {
    const Outcome o = scanThroughProxy(
        planeScan(1), 0, {40, ErrorLine(Tag{true, 0}, ErrorInfo{1, 500, "HealthCheck", "Low air pressure"})});
    EXPECT_TRUE(o.result.finished);
    EXPECT_TRUE(o.failures.isEmpty()) << o.failures.join(u'\n').toStdString();
    EXPECT_TRUE(o.warnings.contains(QStringLiteral(
        "the measuring machine reported error 0500 (severity 1) in HealthCheck: Low air pressure")))
        << o.warnings.join(u'\n').toStdString();
}

} // namespace
