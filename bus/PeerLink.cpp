#include "bus/PeerLink.h"

#include "bus/Wire.h"
#include "peeradaptor.h"

#include <QDBusServer>
#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTimer>

PeerLink::PeerLink(const QDBusConnection& bus, const QString& creator, QObject* parent)
    : QObject(parent), bus(bus), creator(creator) {
    new PeerAdaptor(this);
    PolishAdaptors(this);
    this->bus.registerObject(kPeerPath, this);
}

PeerLink::~PeerLink() {
    closeSocket();
    bus.unregisterObject(kPeerPath);
    for (const QString& name : std::as_const(knocking))
        QDBusConnection::disconnectFromPeer(name);
    if (peer) {
        peer->unregisterObject(kPeerPath);
        QDBusConnection::disconnectFromPeer(peer->name());
    }
}

void PeerLink::closeSocket() {
    delete server;
    server = nullptr;
    if (!folder)
        return;
    // The bus library unlinks the socket too, in its own thread and in its
    // own time: whoever comes second finds it gone.
    const QString path = folder->path();
    folder->setAutoRemove(false);
    folder.reset();
    QFile::remove(path + QStringLiteral("/s"));
    QDir().rmdir(path);
}

void PeerLink::refuse(const QString& why) {
    sendErrorReply(kAccessDeniedName, why);
}

void PeerLink::drop(const QString& name) {
    knocking.removeAll(name);
    QDBusConnection(name).unregisterObject(kPeerPath);
    // After the refusal has gone out.
    QTimer::singleShot(0, [name] { QDBusConnection::disconnectFromPeer(name); });
}

QString PeerLink::Link(QString& secretOut) {
    if (!calledFromDBus() || connection().name() != bus.name() || message().service() != creator) {
        refuse(QStringLiteral("Only the connection that created this agent may link to it"));
        return {};
    }
    if (server || peer) {
        sendErrorReply(kAgentErrorName, AgentErrorMessage(AgentError(
                                            kStartFailed, QStringLiteral("Link"),
                                            QStringLiteral("The agent is linked already"))));
        return {};
    }
    folder =
        std::make_unique<QTemporaryDir>(QDir::tempPath() + QStringLiteral("/morvane-peer-XXXXXX"));
    if (!folder->isValid()) {
        sendErrorReply(kAgentErrorName,
                       AgentErrorMessage(AgentError(kStartFailed, QStringLiteral("Link"),
                                                    QStringLiteral("No folder for the socket"))));
        return {};
    }
    // The folder is the user's alone (mode 0700).
    server =
        new QDBusServer(QStringLiteral("unix:path=") + folder->path() + QStringLiteral("/s"), this);
    if (!server->isConnected()) {
        const QString why = server->lastError().message();
        delete server;
        server = nullptr;
        sendErrorReply(kAgentErrorName,
                       AgentErrorMessage(AgentError(kStartFailed, QStringLiteral("Link"), why)));
        return {};
    }
    connect(server, &QDBusServer::newConnection, this, &PeerLink::knock);
    quint32 words[8];
    QRandomGenerator::system()->fillRange(words);
    secret =
        QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(words), sizeof words).toHex());
    secretOut = secret;
    return server->address();
}

void PeerLink::knock(const QDBusConnection& connection) {
    if (peer) {
        QDBusConnection::disconnectFromPeer(connection.name());
        return;
    }
    knocking << connection.name();
    // Hello is all a connection finds until it is the creator's.
    QDBusConnection(connection).registerObject(kPeerPath, this);
}

void PeerLink::Hello(const QString& said) {
    if (!calledFromDBus())
        return;
    const QString name = connection().name();
    if (!knocking.contains(name)) {
        refuse(QStringLiteral("Hello is said on the agent's own socket"));
        return;
    }
    if (peer || secret.isEmpty() || said != secret) {
        refuse(QStringLiteral("Only the connection that created this agent may link to it"));
        drop(name);
        return;
    }
    knocking.removeAll(name);
    peer = connection();
    secret.clear();
    // Nobody else gets in: the socket goes, and so does every other connection made to it.
    closeSocket();
    for (const QString& other : QStringList(knocking))
        drop(other);
    if (onLinked)
        onLinked(*peer);
}
