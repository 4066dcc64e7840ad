/*
 * Handles the creator's request for a private link. Link checks the caller, starts a LinkHandover
 * bound to the creator's process id and answers the creator's end of it as a file descriptor. When
 * the creator sends its socket over that end, onHandedOver turns the socket into a LinkBus and
 * reports it through onLinked. While a handover is pending or a link exists, further Link calls
 * fail.
 */
#include "bus/PeerLink.h"

#include "bus/LinkBus.h"
#include "bus/LinkHandover.h"
#include "bus/Wire.h"
#include "peeradaptor.h"

#include <QDBusConnectionInterface>
#include <unistd.h>

PeerLink::PeerLink(const QDBusConnection& bus, const QString& creator, QObject* parent)
    : QObject(parent), bus(bus), creator(creator) {
    new PeerAdaptor(this);
    PolishAdaptors(this);
    this->bus.registerObject(kPeerPath, this);
}

PeerLink::~PeerLink() {
    bus.unregisterObject(kPeerPath);
}

qint64 PeerLink::Dropped() const {
    return handover ? handover->Dropped() : droppedBefore;
}

QDBusUnixFileDescriptor PeerLink::Link() {
    auto refuse = [this](const QString& name, const QString& why) {
        sendErrorReply(name, why);
        return QDBusUnixFileDescriptor();
    };
    auto failed = [&](const QString& why) {
        return refuse(kAgentErrorName,
                      AgentErrorMessage(AgentError(kStartFailed, QStringLiteral("Link"), why)));
    };
    // The call must come from the creator's unique name over this same bus connection; calls from
    // inside this process are refused as well.
    if (!calledFromDBus() || QDBusContext::connection().name() != bus.name() ||
        message().service() != creator)
        return refuse(kAccessDeniedName,
                      QStringLiteral("Only the connection that created this agent may link to it"));
    if (handover || connection)
        return failed(QStringLiteral("The agent is linked already"));
    if (!(bus.connectionCapabilities() & QDBusConnection::UnixFileDescriptorPassing))
        return failed(QStringLiteral("The bus carries no file descriptors"));
    // The process behind the creator's connection, as the bus daemon knows it.
    const QDBusReply<uint> pid = bus.interface()->servicePid(creator);
    // A failed reply or a pid of 0 is refused, since the handover is bound to that pid.
    if (!pid.isValid() || pid.value() == 0)
        return failed(QStringLiteral("The creator's process is unknown"));
    try {
        handover = new LinkHandover(qint64(pid.value()), this);
    } catch (const AgentError& e) {
        return failed(e.description);
    }
    handover->onHandedOver = [this](int socket) {
        // The drop count is saved before the handover is freed, so Dropped keeps answering it
        // afterwards.
        droppedBefore = handover->Dropped();
        handover->deleteLater();
        handover = nullptr;
        try {
            connection = new LinkBus(socket, LinkBus::Side::Task, this);
        } catch (const AgentError&) {
            return; // the creator sees its link close
        }
        if (onLinked)
            onLinked(connection);
    };
    const int end = handover->TakeCreatorEnd();
    QDBusUnixFileDescriptor answer(end); // a copy goes with the reply
    ::close(end);
    return answer;
}
