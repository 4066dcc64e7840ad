#include "bus/AgentClient.h"

#include "agentfactoryproxy.h"
#include "bus/AgentFactoryExport.h"
#include "bus/BusCall.h"
#include "bus/MeasureExport.h"
#include "measureproxy.h"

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
    const QString path = reply.argumentAt<1>().path();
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

AgentClient::~AgentClient() = default;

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
