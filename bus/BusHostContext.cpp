/*
 * Implements the host context on the agent side. Each member becomes a call on the remote context
 * object, and the agent waits for its reply. Values cross the wire through ToWire and FromWire,
 * and in-out parameters are overwritten from the reply. CommandPost first tries
 * CommandPostCompleting, whose reply also says whether the command already finished and carries
 * machine-data values. After an UnknownMethod error it uses plain CommandPost from then on.
 */
#include "bus/BusHostContext.h"

#include "bus/BusMachineData.h"
#include "bus/Wire.h"

BusHostContext::BusHostContext(const RemoteObject& context) : context(context) {}

BusHostContext::~BusHostContext() = default;

// Each member keeps this object alive while it waits: a Terminate served
// during the wait releases the agent's reference.
QVariant BusHostContext::Language() {
    auto self = shared_from_this();
    return FromWire(context.Await(QStringLiteral("Language")).Value());
}

QVariant BusHostContext::CommandPost(const QString& command, bool post, bool& flag) {
    auto self = shared_from_this();
    // Reply values: 0 is the id, 1 the flag, 2 whether the command already finished, and 3 the
    // list handed to ApplyValues.
    if (completing) {
        const RemoteReply reply =
            context.Call(QStringLiteral("CommandPostCompleting"), {command, post, flag}).Wait();
        if (!reply.IsError()) {
            flag = reply.Value(1).toBool();
            const QVariant id = FromWire(reply.Value(0));
            if (reply.Value(2).toBool()) {
                // The values are applied before onCompleted, so a completion handler that reads
                // machine data sees this command's values.
                BusMachineData::ApplyValues(context.Service(), reply.Value(3).toList());
                if (onCompleted)
                    onCompleted(id.toInt());
            }
            return id;
        }
        // The host does not have it: the command was not taken, post it plainly.
        if (reply.ErrorName() != u"org.freedesktop.DBus.Error.UnknownMethod")
            throw reply.Error(QStringLiteral("CommandPost"));
        completing = false;
    }
    const RemoteReply reply = context.Await(QStringLiteral("CommandPost"), {command, post, flag});
    flag = reply.Value(1).toBool();
    return FromWire(reply.Value(0));
}

void BusHostContext::CommandAbort(qint32& id) {
    auto self = shared_from_this();
    // The host's answer replaces the caller's id.
    id = context.Await(QStringLiteral("CommandAbort"), {id}).Value().toInt();
}

void BusHostContext::AgentComplete(bool& cancelled) {
    auto self = shared_from_this();
    cancelled = context.Await(QStringLiteral("AgentComplete"), {cancelled}).Value().toBool();
}

void BusHostContext::MonitorEventPost(qint16 code, QVariantList& data) {
    auto self = shared_from_this();
    const RemoteReply reply = context.Await(QStringLiteral("MonitorEventPost"),
                                            {QVariant::fromValue(code), ToWireList(data)});
    // The data list is both sent and replaced: it goes out converted to wire form, and the host's
    // returned list comes back converted.
    data = FromWireList(reply.Value().toList());
}

void BusHostContext::MonitorMessagePost(QString& key, qint16 kind, const QString& text) {
    auto self = shared_from_this();
    key =
        context.Await(QStringLiteral("MonitorMessagePost"), {key, QVariant::fromValue(kind), text})
            .Value()
            .toString();
}

QVariant BusHostContext::CommonDataProcess() {
    auto self = shared_from_this();
    return FromWire(context.Await(QStringLiteral("CommonDataProcess")).Value());
}

QVariant BusHostContext::CommonDataHandle() {
    auto self = shared_from_this();
    return FromWire(context.Await(QStringLiteral("CommonDataHandle")).Value());
}

QString BusHostContext::MachineKey() {
    auto self = shared_from_this();
    return context.Await(QStringLiteral("MachineKey")).Value().toString();
}

QString BusHostContext::UserKey() {
    auto self = shared_from_this();
    return context.Await(QStringLiteral("UserKey")).Value().toString();
}
