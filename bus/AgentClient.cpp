#include "bus/AgentClient.h"

#include "agentfactoryproxy.h"
#include "bus/AgentFactoryExport.h"
#include "bus/BusCall.h"
#include "bus/MeasureExport.h"
#include "bus/PeerLink.h"
#include "measureproxy.h"
#include "peerproxy.h"

#include <QDBusServiceWatcher>
#include <climits>

AgentClient::AgentClient(const QDBusConnection& connection, QObject* parent)
    : QObject(parent), connection(connection) {
    AgentFactoryProxy factory(kAgentProgID, kAgentFactoryPath, connection);
    auto reply = factory.Create();
    WaitForReply(reply);
    if (reply.isError())
        throw AgentError(429, QStringLiteral("AgentClient"),
                         QStringLiteral("Cannot create object '%1' (%2)")
                             .arg(kAgentProgID, reply.error().message()));
    service = reply.argumentAt<0>();
    path = reply.argumentAt<1>().path();
    proxy = std::make_unique<MeasureProxy>(service, path, connection);
    // A member such as NewMeasureRectangle runs as long as the scan.
    proxy->setTimeout(INT_MAX);
    watcher = new QDBusServiceWatcher(service, connection,
                                      QDBusServiceWatcher::WatchForUnregistration, this);
    connect(watcher, &QDBusServiceWatcher::serviceUnregistered, this, [this] {
        if (vanished)
            return;
        vanished = true;
        if (onVanished)
            onVanished();
    });
    this->connection.connect(service, path, kAgentEventsInterface, kDialogShownSignal, this,
                             SLOT(dialogShown()));
    this->connection.connect(service, path, kAgentEventsInterface, kMessageShownSignal, this,
                             SLOT(messageShown(QDBusMessage)));
    this->connection.connect(service, path, kAgentEventsInterface, kOperatorEndedSignal, this,
                             SLOT(operatorEnded()));
    this->connection.connect(service, path, kAgentEventsInterface, kPatternStartedSignal, this,
                             SLOT(patternStarted(QString)));
    // The agent may have gone between the answer and the watch.
    if (!this->connection.interface()->isServiceRegistered(service).value())
        vanished = true;
}

AgentClient::~AgentClient() {
    proxy.reset();
    if (!peerName.isEmpty())
        QDBusConnection::disconnectFromPeer(peerName);
}

QDBusConnection AgentClient::Peer() const {
    return QDBusConnection(peerName.isEmpty() ? QStringLiteral("-") : peerName);
}

bool AgentClient::LinkPeer() {
    if (vanished || !peerName.isEmpty())
        return !peerName.isEmpty();
    PeerProxy link(service, kPeerPath, connection);
    auto answer = link.Link();
    WaitForReply(answer);
    if (answer.isError())
        return false;
    static int links = 0;
    const QString name = QStringLiteral("morvane-peer-%1").arg(++links);
    QDBusConnection peer = QDBusConnection::connectToPeer(answer.argumentAt<0>(), name);
    PeerProxy door(QString(), kPeerPath, peer);
    auto hello = door.Hello(answer.argumentAt<1>());
    WaitForReply(hello);
    if (!peer.isConnected() || hello.isError()) {
        QDBusConnection::disconnectFromPeer(name);
        return false;
    }
    peerName = name;
    proxy = std::make_unique<MeasureProxy>(QString(), path, peer);
    proxy->setTimeout(INT_MAX);
    peer.connect(QString(), path, kAgentEventsInterface, kDialogShownSignal, this,
                 SLOT(dialogShown()));
    peer.connect(QString(), path, kAgentEventsInterface, kMessageShownSignal, this,
                 SLOT(messageShown(QDBusMessage)));
    peer.connect(QString(), path, kAgentEventsInterface, kOperatorEndedSignal, this,
                 SLOT(operatorEnded()));
    peer.connect(QString(), path, kAgentEventsInterface, kPatternStartedSignal, this,
                 SLOT(patternStarted(QString)));
    return true;
}

void AgentClient::messageShown(const QDBusMessage& message) {
    if (onMessageShown)
        onMessageShown(message.arguments().value(0).toString());
}

void AgentClient::operatorEnded() {
    if (onOperatorEnded)
        onOperatorEnded();
}

void AgentClient::patternStarted(const QString& json) {
    if (onPatternStarted)
        onPatternStarted(json);
}

void AgentClient::dialogShown() {
    if (onDialogShown)
        onDialogShown();
}
