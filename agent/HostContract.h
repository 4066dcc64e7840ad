#pragma once

// The two host objects the agent talks to, member by member. Arguments come in
// the host's order; by-reference arguments are references; results the agent
// converts are variants. Every call may fail by raising AgentError, and any call
// may dispatch events while it runs (a remote host blocks on its transport).

#include "platform/ClassRegistry.h"

#include <QString>
#include <QVariant>
#include <QVariantList>

// ProgID of the machine-data object.
inline const QString kMachineDataProgID = QStringLiteral("ZarnCoreData.ZarnCoreData");

// Monitor event codes.
enum MonitorEventCode : qint16 { kErrorEvent = 9, kScanEvent = 16 };

// The host's context object, handed to Measure::Initialize.
class IHostContext {
public:
    virtual ~IHostContext() = default;

    // The host's language identifier (converted to a 32-bit integer by the agent).
    virtual QVariant Language() = 0;
    // Posts one command; answers its identifier. The host calls
    // Measure::CommandComplete when the command has finished, during or after this call.
    virtual QVariant CommandPost(const QString& command, bool post, bool& flag) = 0;
    virtual void CommandAbort(qint32& id) = 0;
    virtual void AgentComplete(bool& cancelled) = 0;
    virtual void MonitorEventPost(qint16 code, QVariantList& data) = 0;
    virtual void MonitorMessagePost(QString& key, qint16 kind, const QString& text) = 0;
    virtual QVariant CommonDataProcess() = 0;
    virtual QVariant CommonDataHandle() = 0;
    virtual QString MachineKey() = 0;
    virtual QString UserKey() = 0;
};

// The machine-data object, created by ProgID kMachineDataProgID.
class IMachineData : public AutomationObject {
public:
    virtual QVariant Initialize(const QVariant& process, const QVariant& handle) = 0;
    virtual QVariant Inches() = 0;
    virtual QVariant S6A(qint16 which) = 0;
    // k = 2..4: the point of the last command; k = 14..16: its vector.
    virtual QVariant s(qint16 k, qint16 zero) = 0;
    virtual QVariant s7() = 0;
    virtual QVariant s8() = 0;
    virtual QVariant s0D() = 0;
};
