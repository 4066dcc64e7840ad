/*
 * Implements machine data on the agent side. Each object adds itself to a process-wide list and
 * subscribes to its host's Values signal. A snapshot, filled either by that signal or by
 * ApplyValues from a command-post answer, lets s, s7, s8 and s0D answer locally. With no snapshot
 * they fall back to read, which counts the call and asks the host. RegisterBusMachineData
 * registers a creator that asks a remote factory for a new object and wraps the path it returns.
 */
#include "bus/BusMachineData.h"

#include "bus/Wire.h"
#include "platform/ClassRegistry.h"

#include <QCoreApplication>
#include <QDBusObjectPath>

namespace {
// Every object of this process, for the values answered with a completion.
QList<BusMachineData*>& objects() {
    // Raw pointers: each object removes itself in its destructor, so the list never outlives its
    // entries.
    static QList<BusMachineData*> all;
    return all;
}
} // namespace

BusMachineData::BusMachineData(const RemoteObject& data) : data(data) {
    objects() << this;
    data.Subscribe(QStringLiteral("Values"), this,
                   [this](const QVariantList& values) { onValues(values); });
}

BusMachineData::~BusMachineData() {
    objects().removeOne(this);
}

// Gathers this host's objects first. It runs their queued Values relays so those older values are
// applied now and then overwritten by this answer.
void BusMachineData::ApplyValues(const QString& service, const QVariantList& values) {
    QList<BusMachineData*> own;
    for (BusMachineData* object : objects())
        if (object->Service() == service) {
            own << object;
            // Values signals of the bus still queued for it.
            for (QObject* relay : object->children())
                QCoreApplication::sendPostedEvents(relay, QEvent::MetaCall);
        }
    // The list holds groups of five entries: path, s list, s7, s8 and s0D. Ten entries describe
    // two objects. Seven entries fail this check, and every object of this host loses its
    // snapshot.
    bool wellMade = values.size() % 5 == 0;
    for (qsizetype i = 0; wellMade && i < values.size(); i += 5) {
        const QVariant& where = values[i];
        const QVariant& s = values[i + 1];
        wellMade = where.userType() == qMetaTypeId<QDBusObjectPath>() &&
                   s.userType() == qMetaTypeId<QList<double>>();
        if (!wellMade)
            break;
        const QString path = where.value<QDBusObjectPath>().path();
        const QList<double> read = s.value<QList<double>>();
        // A group changes only this host's objects whose path matches. An empty s list clears that
        // object's snapshot instead.
        for (BusMachineData* object : own) {
            if (object->Path() != path)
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

void BusMachineData::onValues(const QVariantList& v) {
    // An empty s: the host cannot read them now, the reads are calls.
    const QList<double> s = v.value(0).value<QList<double>>();
    if (s.isEmpty())
        values.reset();
    else
        values = Snapshot{s, FromWire(v.value(1)), FromWire(v.value(2)), FromWire(v.value(3))};
}

QVariant BusMachineData::read(const char* member, const QVariantList& arguments) {
    ++calls;
    const QString name = QString::fromLatin1(member);
    return FromWire(
        data.Call(name, arguments).Await(QStringLiteral("MachineData.") + name).Value());
}

QVariant BusMachineData::Initialize(const QVariant& process, const QVariant& handle) {
    return read("Initialize",
                {QVariant::fromValue(ToWire(process)), QVariant::fromValue(ToWire(handle))});
}

QVariant BusMachineData::Inches() {
    return read("Inches");
}

QVariant BusMachineData::S6A(qint16 which) {
    return read("S6A", {QVariant::fromValue(which)});
}

QVariant BusMachineData::s(qint16 k, qint16 zero) {
    // Served locally only when zero is 0 and k is inside the snapshot. With three values, s(2,0)
    // is local, while s(3,0) or s(1,1) calls the host.
    if (values && zero == 0 && k >= 0 && k < values->s.size())
        return values->s[k];
    return read("s", {QVariant::fromValue(k), QVariant::fromValue(zero)});
}

QVariant BusMachineData::s7() {
    return values ? values->s7 : read("s7");
}

QVariant BusMachineData::s8() {
    return values ? values->s8 : read("s8");
}

QVariant BusMachineData::s0D() {
    return values ? values->s0D : read("s0D");
}

void RegisterBusMachineData(const RemoteObject& factory, const QString& progID) {
    // Each creation makes one waiting call to the factory's Create. An error reply becomes
    // AgentError 429 naming the ProgID.
    ClassRegistry::Register(progID, [factory, progID]() -> std::shared_ptr<AutomationObject> {
        const RemoteReply reply = factory.Call(QStringLiteral("Create")).Wait();
        if (reply.IsError())
            throw AgentError(
                429, QStringLiteral("ClassRegistry"),
                QStringLiteral("Cannot create object '%1' (%2)").arg(progID, reply.ErrorMessage()));
        // The object lives with the connection that answered.
        const QString path = reply.Value().value<QDBusObjectPath>().path();
        // On the link, the object is reached through the factory's link. On the bus, the reply's
        // sender names the connection to call, rather than the factory's service.
        return std::make_shared<BusMachineData>(
            factory.OnLink()
                ? factory.At(path, kMachineDataInterface)
                : RemoteObject(factory.Bus(), reply.Sender(), path, kMachineDataInterface));
    });
}
