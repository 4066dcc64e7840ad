// The creator's link against a process of the same user that monitors the
// bus, on a bus configured as a user's session bus is (monitors allowed).
// The monitor does get a copy of the socket Link answers; what it can do with
// it: nothing. It reads nothing, the socket it hands over is dropped unused,
// D-Bus spoken on the copy gets no answer, and the creator's link works.
#include "bus/AgentClient.h"
#include "bus/LinkBus.h"
#include "bus/LinkHandover.h"
#include "bus/MeasureExport.h"
#include "bus/PeerLink.h"
#include "bus/PrivateBus.h"
#include "bus/RemoteObject.h"

#include <QDBusConnectionInterface>
#include <QDBusUnixFileDescriptor>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <optional>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// A bus like the user's session bus, with this build's services.
class SessionLikeBus {
public:
    SessionLikeBus() {
        const QString config = folder.filePath(QStringLiteral("session.conf"));
        QFile file(config);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QStringLiteral("<busconfig><include>/usr/share/dbus-1/session.conf</include>"
                                  "<servicedir>%1</servicedir></busconfig>\n")
                       .arg(QStringLiteral(MORVANE_BIN_DIR "/../share/dbus-1/services"))
                       .toUtf8());
        file.close();
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("MORVANE_AGENT_WINDOWS"), QStringLiteral("none"));
        daemon.setProcessEnvironment(environment);
        daemon.start(QStringLiteral("dbus-daemon"),
                     {QStringLiteral("--config-file=") + config, QStringLiteral("--nofork"),
                      QStringLiteral("--print-address=1")});
        if (daemon.waitForStarted(5000) && daemon.waitForReadyRead(5000))
            address = QString::fromLocal8Bit(daemon.readLine().trimmed());
    }
    ~SessionLikeBus() {
        daemon.terminate();
        if (!daemon.waitForFinished(2000)) {
            daemon.kill();
            daemon.waitForFinished(2000);
        }
    }
    QString address;

private:
    QTemporaryDir folder;
    QProcess daemon;
};

// The intruder's lines up to "done" (or its end).
QStringList intruderLines(QProcess& intruder, QStringList& seen, const QString& until) {
    QElapsedTimer clock;
    clock.start();
    // An empty `until`: whatever it says before it ends.
    while ((until.isEmpty() || !seen.contains(until)) && clock.elapsed() < 15000) {
        while (intruder.canReadLine())
            seen << QString::fromUtf8(intruder.readLine().trimmed());
        if ((until.isEmpty() || !seen.contains(until)) && !intruder.waitForReadyRead(200) &&
            intruder.state() == QProcess::NotRunning)
            break;
    }
    return seen;
}

} // namespace

TEST(LinkIntruder, AMonitorOfTheBusGetsNothingOutOfTheLink) {
    struct Case {
        const char* name;
        bool intruderFirst; // it tries everything before the creator hands its socket over
    };
    const Case cases[] = {{"the monitor tries first", true}, {"as it comes", false}};
    SessionLikeBus bus;
    ASSERT_FALSE(bus.address.isEmpty());
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString name = QStringLiteral("intruded-%1").arg(++n);
        {
            QDBusConnection connection = QDBusConnection::connectToBus(bus.address, name);
            ASSERT_TRUE(connection.isConnected());
            QProcess intruder;
            intruder.start(QStringLiteral(MORVANE_BIN_DIR "/link-intruder"), {bus.address});
            QStringList seen;
            ASSERT_TRUE(intruderLines(intruder, seen, QStringLiteral("monitoring"))
                            .contains(QStringLiteral("monitoring")))
                << seen.join(u'|').toStdString();

            AgentClient agent(connection);
            std::optional<RemoteReply> answer;
            if (c.intruderFirst) {
                // The creator's own steps, with the monitor's attempts in between.
                answer = RemoteObject(connection, agent.Service(), kPeerPath, kPeerInterface)
                             .Await(QStringLiteral("Link"));
                intruderLines(intruder, seen, QStringLiteral("done"));
            } else {
                ASSERT_TRUE(agent.LinkPeer()) << agent.LinkFailure().toStdString();
                intruderLines(intruder, seen, QStringLiteral("done"));
            }
            const QString said = seen.join(u'|');
            // The monitor was handed a copy: the attempts below were real.
            EXPECT_TRUE(seen.contains(QStringLiteral("copied"))) << said.toStdString();
            EXPECT_TRUE(seen.contains(QStringLiteral("read: nothing"))) << said.toStdString();
            EXPECT_FALSE(said.contains(QStringLiteral("answered"))) << said.toStdString();
            if (c.intruderFirst) {
                // The task read the monitor's socket and dropped it unused.
                EXPECT_TRUE(seen.contains(QStringLiteral("handed: sent"))) << said.toStdString();
                EXPECT_TRUE(seen.contains(QStringLiteral("socket: closed unused")))
                    << said.toStdString();
            }
            EXPECT_TRUE(seen.contains(QStringLiteral("done"))) << said.toStdString();

            LinkBus* link = agent.Link();
            std::unique_ptr<LinkBus> ownLink;
            if (c.intruderFirst) {
                const auto handover = answer->Value().value<QDBusUnixFileDescriptor>();
                QString why;
                const int socket = HandOverLinkSocket(
                    handover.fileDescriptor(),
                    connection.interface()->servicePid(agent.Service()).value(), &why);
                ASSERT_GE(socket, 0) << why.toStdString();
                ownLink = std::make_unique<LinkBus>(socket, LinkBus::Side::Creator);
                link = ownLink.get();
            }
            // The creator's link serves the creator.
            const RemoteObject measure(link, kMeasureObjectPath, kMeasureInterface);
            EXPECT_EQ(measure.Await(QStringLiteral("Name")).Value().toString(),
                      QStringLiteral("AgentMorvane"));
            EXPECT_FALSE(measure.Call(QStringLiteral("Complete")).Wait().IsError());
            measure.Call(QStringLiteral("Terminate")).Wait();
            intruder.waitForFinished(5000);
        }
        QDBusConnection::disconnectFromBus(name);
    }
}

// The run's own bus (PrivateBus) lets nobody watch: no monitor, no
// eavesdropping on what the creator and its agent say, the Link that hands
// over a socket included. A bus configured as a user's session bus lets both,
// which shows the attempts are real ones.
TEST(LinkIntruder, TheRunsBusLetsNobodyWatch) {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("MORVANE_AGENT_WINDOWS"), QStringLiteral("none"));
    PrivateBus runs(QStringLiteral(MORVANE_BIN_DIR "/../share/dbus-1/services"), environment);
    SessionLikeBus sessionLike;
    struct Case {
        const char* name;
        QString address;
        bool watched;
    };
    const Case cases[] = {{"the run's bus", runs.Address(), false},
                          {"a bus like the session bus", sessionLike.address, true}};
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QStringList seen;
        QProcess monitor;
        monitor.start(QStringLiteral(MORVANE_BIN_DIR "/link-intruder"), {c.address});
        intruderLines(monitor, seen, c.watched ? QStringLiteral("monitoring") : QString());
        EXPECT_EQ(seen.value(0),
                  c.watched ? QStringLiteral("monitoring")
                            : QStringLiteral("refused: org.freedesktop.DBus.Error.AccessDenied"));
        monitor.kill();
        monitor.waitForFinished(2000);

        seen.clear();
        QProcess eavesdropper;
        eavesdropper.start(QStringLiteral(MORVANE_BIN_DIR "/link-intruder"),
                           {QStringLiteral("--eavesdrop"), c.address});
        ASSERT_TRUE(intruderLines(eavesdropper, seen, QStringLiteral("eavesdropping"))
                        .contains(QStringLiteral("eavesdropping")));
        const QString name = QStringLiteral("watched-%1").arg(++n);
        {
            QDBusConnection connection = QDBusConnection::connectToBus(c.address, name);
            AgentClient agent(connection);
            EXPECT_TRUE(agent.LinkPeer()) << agent.LinkFailure().toStdString();
            agent.Measure().Call(QStringLiteral("Terminate")).Wait();
        }
        QDBusConnection::disconnectFromBus(name);
        intruderLines(eavesdropper, seen, QStringLiteral("done"));
        const QStringList overheard = seen.filter(QStringLiteral("overheard:"));
        EXPECT_EQ(!overheard.isEmpty(), c.watched) << seen.join(u'|').toStdString();
        EXPECT_EQ(overheard.contains(QStringLiteral("overheard: Link")), c.watched);
    }
}

// The creator takes the handover socket only from the process the bus names
// as its agent, and only a socket of that kind.
TEST(LinkIntruder, TheCreatorChecksTheAgentAnswering) {
    struct Case {
        const char* name;
        int type;
        qint64 pidOffset;
        bool taken;
    };
    const Case cases[] = {
        {"the agent's own pair", SOCK_SEQPACKET, 0, true},
        {"a pair another process made", SOCK_SEQPACKET, 1, false},
        {"a stream socket", SOCK_STREAM, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        int pair[2];
        ASSERT_EQ(socketpair(AF_UNIX, c.type | SOCK_CLOEXEC, 0, pair), 0);
        QString why;
        // This process plays the agent that made the pair.
        const int socket = HandOverLinkSocket(pair[1], qint64(getpid()) + c.pidOffset, &why);
        EXPECT_EQ(socket >= 0, c.taken) << why.toStdString();
        if (socket >= 0)
            ::close(socket);
        ::close(pair[0]);
        ::close(pair[1]);
    }
}
