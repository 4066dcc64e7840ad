#include "bus/MachineDataService.h"

#include "agent/HostContract.h"
#include "bus/MachineDataExport.h"
#include "bus/Wire.h"
#include "machinedatafactoryadaptor.h"
#include "platform/ClassRegistry.h"

#include <QDBusConnectionInterface>

MachineDataService::MachineDataService(const QDBusConnection& connection, const QString& progID,
                                       QObject* parent)
    : QObject(parent), connection(connection), progID(progID) {
    new MachineDataFactoryAdaptor(this);
    PolishAdaptors(this);
    this->connection.registerObject(QStringLiteral("/ZarnCoreData"), this);
    if (!this->connection.registerService(progID))
        throw AgentError(kBusCallFailed, QStringLiteral("MachineDataService"),
                         QStringLiteral("Cannot own the bus name %1: %2")
                             .arg(progID, this->connection.lastError().message()));
}

MachineDataService::~MachineDataService() {
    for (const auto& object : objects)
        delete object.data();
    connection.unregisterObject(QStringLiteral("/ZarnCoreData"));
    if (ownConnection)
        ownConnection->unregisterObject(QStringLiteral("/ZarnCoreData"));
    connection.unregisterService(progID);
}

void MachineDataService::RegisterOn(const QDBusConnection& own, const QString& agent) {
    ownConnection = own;
    ownAgent = agent;
    ownConnection->registerObject(QStringLiteral("/ZarnCoreData"), this);
}

QVariantList MachineDataService::SendValues(const QString& answered) {
    QVariantList values;
    for (const auto& object : objects) {
        if (!object)
            continue;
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
    try {
        auto data = std::dynamic_pointer_cast<IMachineData>(ClassRegistry::Create(progID));
        if (!data)
            throw AgentError(13, QStringLiteral("ClassRegistry"), QStringLiteral("Type mismatch"));
        const QString path = QStringLiteral("/ZarnCoreData/%1").arg(++next);
        const bool own = calledFromDBus() && ownConnection &&
                         QDBusContext::connection().name() == ownConnection->name();
        const QString creator = own ? ownAgent : calledFromDBus() ? message().service() : QString();
        objects << new MachineDataExport(own ? *ownConnection : connection, path, creator,
                                         std::move(data), this, own);
        return QDBusObjectPath(path);
    } catch (const AgentError& e) {
        sendErrorReply(kAgentErrorName, AgentErrorMessage(e));
    }
    return QDBusObjectPath(QStringLiteral("/"));
}
