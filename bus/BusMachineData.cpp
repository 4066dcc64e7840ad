#include "bus/BusMachineData.h"

#include "bus/BusCall.h"
#include "machinedatafactoryproxy.h"
#include "machinedataproxy.h"
#include "platform/ClassRegistry.h"

#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusMetaType>

namespace {
// Every object of this process, for the values answered with a completion.
QList<BusMachineData*>& objects() {
    static QList<BusMachineData*> all;
    return all;
}
} // namespace

BusMachineData::BusMachineData(const QDBusConnection& connection, const QString& service,
                               const QString& path)
    : service(service), path(path),
      proxy(std::make_unique<MachineDataProxy>(service, path, connection)) {
    objects() << this;
    QDBusConnection(connection)
        .connect(service, path, QString::fromLatin1(MachineDataProxy::staticInterfaceName()),
                 QStringLiteral("Values"), this,
                 SLOT(onValues(QList<double>, QDBusVariant, QDBusVariant, QDBusVariant)));
}

BusMachineData::~BusMachineData() {
    objects().removeOne(this);
}

void BusMachineData::ApplyValues(const QString& service, const QVariantList& values) {
    QList<BusMachineData*> own;
    for (BusMachineData* object : objects())
        if (object->service == service) {
            own << object;
            QCoreApplication::sendPostedEvents(object, QEvent::MetaCall);
        }
    bool wellMade = values.size() % 5 == 0;
    for (qsizetype i = 0; wellMade && i < values.size(); i += 5) {
        const QVariant& where = values[i];
        const QVariant& s = values[i + 1];
        wellMade = where.userType() == qMetaTypeId<QDBusObjectPath>() &&
                   (s.userType() == qMetaTypeId<QDBusArgument>() ||
                    s.userType() == qMetaTypeId<QList<double>>());
        if (!wellMade)
            break;
        const QString path = where.value<QDBusObjectPath>().path();
        const QList<double> read = qdbus_cast<QList<double>>(s);
        for (BusMachineData* object : own) {
            if (object->path != path)
                continue;
            if (read.isEmpty()) // the host cannot read them now: so do the calls
                object->values.reset();
            else
                object->values = Snapshot{read, FromWire(values[i + 2]), FromWire(values[i + 3]),
                                          FromWire(values[i + 4])};
        }
    }
    if (!wellMade)
        for (BusMachineData* object : own)
            object->values.reset();
}

void BusMachineData::onValues(const QList<double>& s, const QDBusVariant& s7,
                              const QDBusVariant& s8, const QDBusVariant& s0D) {
    // An empty s: the host cannot read them now, the reads are calls.
    if (s.isEmpty())
        values.reset();
    else
        values = Snapshot{s, FromWire(s7), FromWire(s8), FromWire(s0D)};
}

QVariant BusMachineData::Initialize(const QVariant& process, const QVariant& handle) {
    ++calls;
    return FromWire(AwaitReply(proxy->Initialize(ToWire(process), ToWire(handle)),
                               QStringLiteral("MachineData.Initialize"))
                        .value());
}

QVariant BusMachineData::Inches() {
    ++calls;
    return FromWire(AwaitReply(proxy->Inches(), QStringLiteral("MachineData.Inches")).value());
}

QVariant BusMachineData::S6A(qint16 which) {
    ++calls;
    return FromWire(AwaitReply(proxy->S6A(which), QStringLiteral("MachineData.S6A")).value());
}

QVariant BusMachineData::s(qint16 k, qint16 zero) {
    if (values && zero == 0 && k >= 0 && k < values->s.size())
        return values->s[k];
    ++calls;
    return FromWire(AwaitReply(proxy->s(k, zero), QStringLiteral("MachineData.s")).value());
}

QVariant BusMachineData::s7() {
    if (values)
        return values->s7;
    ++calls;
    return FromWire(AwaitReply(proxy->s7(), QStringLiteral("MachineData.s7")).value());
}

QVariant BusMachineData::s8() {
    if (values)
        return values->s8;
    ++calls;
    return FromWire(AwaitReply(proxy->s8(), QStringLiteral("MachineData.s8")).value());
}

QVariant BusMachineData::s0D() {
    if (values)
        return values->s0D;
    ++calls;
    return FromWire(AwaitReply(proxy->s0D(), QStringLiteral("MachineData.s0D")).value());
}

void RegisterBusMachineData(const QDBusConnection& connection, const QString& progID,
                            const QString& service) {
    ClassRegistry::Register(
        progID, [connection, progID, service]() -> std::shared_ptr<AutomationObject> {
            MachineDataFactoryProxy factory(service, QStringLiteral("/ZarnCoreData"), connection);
            auto reply = factory.Create();
            WaitForReply(reply);
            if (reply.isError())
                throw AgentError(429, QStringLiteral("ClassRegistry"),
                                 QStringLiteral("Cannot create object '%1' (%2)")
                                     .arg(progID, reply.error().message()));
            // The object lives on the connection that answered.
            const QString owner = reply.reply().service();
            return std::make_shared<BusMachineData>(connection, owner, reply.value().path());
        });
}
