#pragma once

// The agent's side of the host's context object: IHostContext over the bus
// or the creator's link. Every call waits for its reply while the agent keeps
// dispatching events, so the host may call the agent back (CommandComplete
// during CommandPost). A failed call raises the host's AgentError, or error
// kBusCallFailed when the connection itself failed (no reply, host gone).
//
// A command is posted with CommandPostCompleting while the host knows it: a
// command the host answers as finished has its machine-data values applied
// and onCompleted called before CommandPost returns, as a host calling
// CommandComplete during CommandPost would. A host that answers UnknownMethod
// gets CommandPost from then on.

#include "agent/HostContract.h"
#include "bus/RemoteObject.h"

#include <functional>
#include <memory>

inline const QString kHostContextInterface = QStringLiteral("AgentMorvane.HostContext");

class BusHostContext : public IHostContext, public std::enable_shared_from_this<BusHostContext> {
public:
    explicit BusHostContext(const RemoteObject& context);
    ~BusHostContext() override;

    // The host's bus name (empty on the link) and the object's path.
    QString Service() const { return context.Service(); }
    QString Path() const { return context.Path(); }
    // Called with the identifier of a command the host answered as finished.
    std::function<void(qint32 id)> onCompleted;

    QVariant Language() override;
    QVariant CommandPost(const QString& command, bool post, bool& flag) override;
    void CommandAbort(qint32& id) override;
    void AgentComplete(bool& cancelled) override;
    void MonitorEventPost(qint16 code, QVariantList& data) override;
    void MonitorMessagePost(QString& key, qint16 kind, const QString& text) override;
    QVariant CommonDataProcess() override;
    QVariant CommonDataHandle() override;
    QString MachineKey() override;
    QString UserKey() override;

private:
    RemoteObject context;
    bool completing = true; // the host answers CommandPostCompleting
};
