/*
 * Serves machine-data objects at /ZarnCoreData on the bus under the ProgID's name and, after
 * RegisterOn, on one link to the agent as well. Create checks the caller, builds the object
 * through ClassRegistry::Create and wraps it in a MachineDataExport at a numbered path. It records
 * the creator so that creatorLeft can free the object when that creator leaves the bus or the link
 * closes. The objects list holds QPointers, so an export deleted elsewhere reads as null; Objects
 * and SendValues skip such entries and creatorLeft prunes them.
 */
#include "bus/MachineDataService.h"

#include "agent/HostContract.h"
#include "bus/LinkBus.h"
#include "bus/MachineDataExport.h"
#include "bus/ServedCall.h"
#include "bus/Wire.h"
#include "machinedatafactoryadaptor.h"
#include "platform/ClassRegistry.h"

#include <QDBusConnectionInterface>
#include <QDBusServiceWatcher>

MachineDataService::MachineDataService(const QDBusConnection& connection, const QString& progID,
                                       QObject* parent)
    : QObject(parent), connection(connection), progID(progID) {
    // The adaptor is a child of this object and dies with it; it must exist before registerObject
    // so that its interface is exported.
    new MachineDataFactoryAdaptor(this);
    PolishAdaptors(this);
    this->connection.registerObject(QStringLiteral("/ZarnCoreData"), this);
    if (!this->connection.registerService(progID))
        throw AgentError(kBusCallFailed, QStringLiteral("MachineDataService"),
                         QStringLiteral("Cannot own the bus name %1: %2")
                             .arg(progID, this->connection.lastError().message()));
    // The watcher starts with no names; Create adds each bus creator's unique name, and its
    // unregistration frees that creator's bus objects (link null).
    creators = new QDBusServiceWatcher(QString(), this->connection,
                                       QDBusServiceWatcher::WatchForUnregistration, this);
    connect(creators, &QDBusServiceWatcher::serviceUnregistered, this,
            [this](const QString& name) { creatorLeft(nullptr, name); });
}

MachineDataService::~MachineDataService() {
    for (const auto& object : objects)
        delete object.data();
    connection.unregisterObject(QStringLiteral("/ZarnCoreData"));
    // link is a QPointer, so a LinkBus already destroyed reads null and is left alone.
    if (link)
        link->Unserve(QStringLiteral("/ZarnCoreData"));
    connection.unregisterService(progID);
}

void MachineDataService::RegisterOn(LinkBus* own, const QString& agent) {
    link = own;
    linkAgent = agent;
    link->Serve(QStringLiteral("/ZarnCoreData"), this, this);
    // own is captured rather than read from the field, so the objects made on this very link are
    // the ones freed when it closes.
    connect(own, &LinkBus::closed, this, [this, own] { creatorLeft(own, linkAgent); });
}

qsizetype MachineDataService::Objects() const {
    qsizetype alive = 0;
    for (const auto& object : objects)
        alive += object ? 1 : 0;
    return alive;
}

void MachineDataService::creatorLeft(LinkBus* on, const QString& creator) {
    // Both creator and link must match, so a bus creator whose name equals linkAgent keeps its
    // link objects apart. Deleting nulls the QPointers, which removeAll then drops.
    for (auto& object : objects)
        if (object && object->Creator() == creator && object->Link() == on)
            delete object.data();
    objects.removeAll(nullptr);
}

QVariantList MachineDataService::SendValues(const QString& answered) {
    QVariantList values;
    for (const auto& object : objects) {
        if (!object)
            continue;
        // With answered empty every object sends its own values. Otherwise that creator's changed
        // objects are flattened into the reply, e.g. two changed objects give [path1, values1…,
        // path2, values2…].
        if (answered.isEmpty() || object->Creator() != answered) {
            object->SendValues();
            continue;
        }
        const QVariantList changed = object->TakeValues();
        if (!changed.isEmpty())
            values << QVariant::fromValue(QDBusObjectPath(object->Path())) << changed;
    }
    return values;
}

QDBusObjectPath MachineDataService::Create() {
    const ServedCall call(this, *this);
    // Every call on the link is the agent's; on the bus, only its own.
    if (call.FromBus() && (peer.isEmpty() || call.Sender() != peer)) {
        // An empty peer refuses every bus caller, so before setPeer only calls over the link
        // succeed.
        call.ReplyError(kAccessDeniedName,
                        QStringLiteral("Only the host's agent may create machine-data objects"));
        return QDBusObjectPath(QStringLiteral("/"));
    }
    try {
        auto data = std::dynamic_pointer_cast<IMachineData>(ClassRegistry::Create(progID));
        if (!data)
            throw AgentError(13, QStringLiteral("ClassRegistry"), QStringLiteral("Type mismatch"));
        // Pre-increment makes the first path /ZarnCoreData/1, and next only grows, so paths are
        // not reused within one service.
        const QString path = QStringLiteral("/ZarnCoreData/%1").arg(++next);
        if (LinkBus* onLink = call.Link()) {
            objects << new MachineDataExport(onLink, path, linkAgent, std::move(data), this);
        } else {
            // Only bus creators are watched; objects made on the link are freed when the link
            // closes instead.
            creators->addWatchedService(call.Sender());
            objects << new MachineDataExport(connection, path, call.Sender(), std::move(data),
                                             this);
        }
        return QDBusObjectPath(path);
    } catch (const AgentError& e) {
        // Registry failures and a result that is not an IMachineData both reach the caller as
        // kAgentErrorName.
        call.ReplyError(kAgentErrorName, AgentErrorMessage(e));
    }
    return QDBusObjectPath(QStringLiteral("/"));
}
