/*
 * Connects the host to one agent. The constructor asks the factory object for a new agent and
 * keeps its bus name and path. It points measure at the agent's Measure interface on the bus and
 * subscribes the event callbacks. A service watcher, and after LinkPeer the link's closed signal,
 * both feed gone, which sets vanished and calls onVanished at most once. LinkPeer asks the agent's
 * peer object for a link and hands the received descriptor over with the agent's process id. On
 * success it moves measure and the event subscriptions onto the private link.
 */
#include "bus/AgentClient.h"

#include "bus/AgentFactoryExport.h"
#include "bus/LinkBus.h"
#include "bus/LinkHandover.h"
#include "bus/MeasureExport.h"
#include "bus/PeerLink.h"

#include <QDBusConnectionInterface>
#include <QDBusObjectPath>
#include <QDBusServiceWatcher>
#include <QDBusUnixFileDescriptor>

AgentClient::AgentClient(const QDBusConnection& connection, QObject* parent)
    : QObject(parent), connection(connection) {
    // Create's reply carries the agent's bus name as value 0 and its object path as value 1. An
    // error reply raises AgentError before any watcher or subscription is made.
    const RemoteReply created = RemoteObject(connection, kAgentProgID, kAgentFactoryPath,
                                             QStringLiteral("AgentMorvane.Factory"))
                                    .Call(QStringLiteral("Create"))
                                    .Wait();
    if (created.IsError())
        throw AgentError(429, QStringLiteral("AgentClient"),
                         QStringLiteral("Cannot create object '%1' (%2)")
                             .arg(kAgentProgID, created.ErrorMessage()));
    service = created.Value(0).toString();
    path = created.Value(1).value<QDBusObjectPath>().path();
    measure = RemoteObject(connection, service, path, kMeasureInterface);
    // The watcher is a child of this client, so Qt deletes it with the client.
    watcher = new QDBusServiceWatcher(service, connection,
                                      QDBusServiceWatcher::WatchForUnregistration, this);
    connect(watcher, &QDBusServiceWatcher::serviceUnregistered, this, &AgentClient::gone);
    subscribe(RemoteObject(connection, service, path, kAgentEventsInterface));
    // The agent may have gone between the answer and the watch.
    if (!this->connection.interface()->isServiceRegistered(service).value())
        vanished = true;
}

// link is a QPointer, so data() is null when no link was made or it was already destroyed, and
// deleting null does nothing.
AgentClient::~AgentClient() {
    // The link closes first: the agent sees its creator go at once.
    delete link.data();
}

void AgentClient::gone() {
    // Both the watcher and the link's closed signal can report the same departure; this guard
    // keeps onVanished to one call.
    if (vanished)
        return;
    vanished = true;
    if (onVanished)
        onVanished();
}

void AgentClient::subscribe(const RemoteObject& events) {
    // Each event to its callback, when one is set.
    const auto tell = [](const auto& callback, auto... arguments) {
        if (callback)
            callback(arguments...);
    };
    events.Subscribe(kDialogShownSignal, this,
                     [this, tell](const QVariantList&) { tell(onDialogShown); });
    events.Subscribe(kOperatorEndedSignal, this,
                     [this, tell](const QVariantList&) { tell(onOperatorEnded); });
    // A signal without arguments gives an empty string, because value(0) returns a default
    // QVariant on an empty list.
    events.Subscribe(kMessageShownSignal, this, [this, tell](const QVariantList& arguments) {
        tell(onMessageShown, arguments.value(0).toString());
    });
    events.Subscribe(kPatternStartedSignal, this, [this, tell](const QVariantList& arguments) {
        tell(onPatternStarted, arguments.value(0).toString());
    });
}

bool AgentClient::LinkPeer() {
    // A repeated call, or a call after the agent left, makes no new request and only reports
    // whether a link already exists.
    if (vanished || link)
        return Linked();
    const RemoteReply answer = RemoteObject(connection, service, kPeerPath, kPeerInterface)
                                   .Call(QStringLiteral("Link"))
                                   .Wait();
    if (answer.IsError()) {
        linkFailure = answer.ErrorMessage();
        return false;
    }
    const QDBusUnixFileDescriptor handover = answer.Value().value<QDBusUnixFileDescriptor>();
    // The process the bus names as the agent's must be the one that answered.
    const QDBusReply<uint> pid = connection.interface()->servicePid(service);
    // When the bus cannot give the pid, 0 is passed. A negative result means failure, and
    // HandOverLinkSocket has then filled linkFailure itself.
    const int socket = HandOverLinkSocket(handover.fileDescriptor(),
                                          pid.isValid() ? qint64(pid.value()) : 0, &linkFailure);
    if (socket < 0)
        return false;
    // LinkBus construction may throw. Its description becomes the failure text, and link, measure
    // and the subscriptions stay as they were.
    try {
        link = new LinkBus(socket, LinkBus::Side::Creator, this);
    } catch (const AgentError& e) {
        linkFailure = e.description;
        return false;
    }
    // From here on, the link closing also counts as the agent vanishing. measure calls go over the
    // link, and events are received there too.
    connect(link, &LinkBus::closed, this, &AgentClient::gone);
    measure = RemoteObject(link, path, kMeasureInterface);
    subscribe(RemoteObject(link, path, kAgentEventsInterface));
    return true;
}
