#include "bus/BusHostContext.h"

#include "bus/BusCall.h"
#include "bus/BusMachineData.h"
#include "hostcontextproxy.h"

#include <climits>

BusHostContext::BusHostContext(const QDBusConnection& connection, const QString& service,
                               const QString& path)
    : service(service), path(path),
      proxy(std::make_unique<HostContextProxy>(service, path, connection)) {
    // A command runs as long as the machine needs; the host decides when it ends.
    proxy->setTimeout(INT_MAX);
}

BusHostContext::~BusHostContext() = default;

// Each member keeps this object alive while it waits: a Terminate served
// during the wait releases the agent's reference.
QVariant BusHostContext::Language() {
    auto self = shared_from_this();
    return FromWire(AwaitReply(proxy->Language(), QStringLiteral("Language")).value());
}

QVariant BusHostContext::CommandPost(const QString& command, bool post, bool& flag) {
    auto self = shared_from_this();
    if (completing) {
        auto reply = proxy->CommandPostCompleting(command, post, flag);
        WaitForReply(reply);
        if (!reply.isError()) {
            flag = reply.argumentAt<1>();
            const QVariant id = FromWire(reply.argumentAt<0>());
            if (reply.argumentAt<2>()) {
                BusMachineData::ApplyValues(service, reply.argumentAt<3>());
                if (onCompleted)
                    onCompleted(id.toInt());
            }
            return id;
        }
        // The host does not have it: the command was not taken, post it plainly.
        if (reply.error().type() != QDBusError::UnknownMethod)
            throw AgentErrorFromBus(reply.error(), QStringLiteral("CommandPost"));
        completing = false;
    }
    auto reply = AwaitReply(proxy->CommandPost(command, post, flag), QStringLiteral("CommandPost"));
    flag = reply.argumentAt<1>();
    return FromWire(reply.argumentAt<0>());
}

void BusHostContext::CommandAbort(qint32& id) {
    auto self = shared_from_this();
    id = AwaitReply(proxy->CommandAbort(id), QStringLiteral("CommandAbort")).value();
}

void BusHostContext::AgentComplete(bool& cancelled) {
    auto self = shared_from_this();
    cancelled =
        AwaitReply(proxy->AgentComplete(cancelled), QStringLiteral("AgentComplete")).value();
}

void BusHostContext::MonitorEventPost(qint16 code, QVariantList& data) {
    auto self = shared_from_this();
    auto reply = AwaitReply(proxy->MonitorEventPost(code, ToWireList(data)),
                            QStringLiteral("MonitorEventPost"));
    data = FromWireList(reply.value());
}

void BusHostContext::MonitorMessagePost(QString& key, qint16 kind, const QString& text) {
    auto self = shared_from_this();
    key =
        AwaitReply(proxy->MonitorMessagePost(key, kind, text), QStringLiteral("MonitorMessagePost"))
            .value();
}

QVariant BusHostContext::CommonDataProcess() {
    auto self = shared_from_this();
    return FromWire(
        AwaitReply(proxy->CommonDataProcess(), QStringLiteral("CommonDataProcess")).value());
}

QVariant BusHostContext::CommonDataHandle() {
    auto self = shared_from_this();
    return FromWire(
        AwaitReply(proxy->CommonDataHandle(), QStringLiteral("CommonDataHandle")).value());
}

QString BusHostContext::MachineKey() {
    auto self = shared_from_this();
    return AwaitReply(proxy->MachineKey(), QStringLiteral("MachineKey")).value();
}

QString BusHostContext::UserKey() {
    auto self = shared_from_this();
    return AwaitReply(proxy->UserKey(), QStringLiteral("UserKey")).value();
}
