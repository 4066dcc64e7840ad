#include "TestHost.h"

#include "platform/AgentError.h"
#include "platform/ClassRegistry.h"

namespace {

void raiseIf(const QStringList& failing, const QString& member) {
    if (failing.contains(member))
        throw AgentError(kHostFailedCall, kHostSource + u'.' + member,
                         member + QStringLiteral(" failed (simulated fault)"));
}

// The host's machine-data object, raising where told.
class FaultyMachineData : public HostMachineData {
public:
    FaultyMachineData(std::shared_ptr<HostShared> shared, std::shared_ptr<QStringList> failing)
        : HostMachineData(std::move(shared)), failing(std::move(failing)) {}

    QVariant Initialize(const QVariant& process, const QVariant& handle) override {
        raiseIf(*failing, QStringLiteral("MachineData.Initialize"));
        return HostMachineData::Initialize(process, handle);
    }
    QVariant Inches() override {
        raiseIf(*failing, QStringLiteral("MachineData.Inches"));
        return HostMachineData::Inches();
    }
    QVariant S6A(qint16 which) override {
        raiseIf(*failing, QStringLiteral("MachineData.S6A"));
        return HostMachineData::S6A(which);
    }
    QVariant s(qint16 k, qint16 zero) override {
        raiseIf(*failing, QStringLiteral("MachineData.s"));
        return HostMachineData::s(k, zero);
    }
    QVariant s7() override {
        raiseIf(*failing, QStringLiteral("MachineData.s7"));
        return HostMachineData::s7();
    }
    QVariant s8() override {
        raiseIf(*failing, QStringLiteral("MachineData.s8"));
        return HostMachineData::s8();
    }
    QVariant s0D() override {
        raiseIf(*failing, QStringLiteral("MachineData.s0D"));
        return HostMachineData::s0D();
    }

private:
    std::shared_ptr<QStringList> failing;
};

std::shared_ptr<SimMachine> simOf(std::shared_ptr<const Part> part, const SimConfig& config) {
    return std::make_shared<SimMachine>(std::move(part), config);
}

} // namespace

TestHost::TestHost(std::shared_ptr<const Part> part, const SimConfig& config)
    : TestHost(simOf(std::move(part), config), config) {}

TestHost::TestHost(std::shared_ptr<SimMachine> machine, const SimConfig& config)
    : Host(machine, config), simMachine(std::move(machine)) {
    // Replaces the host's own creator.
    ClassRegistry::Register(kMachineDataProgID,
                            [shared = sharedData(), failing = failing]() -> std::shared_ptr<AutomationObject> {
                                return std::make_shared<FaultyMachineData>(shared, failing);
                            });
}

TestHost::~TestHost() = default;

void TestHost::raiseIfFailing(const QString& member) const {
    raiseIf(*failing, member);
}

void TestHost::scheduleCompletion(qint32 id, const QString& command, double seconds) {
    if (completeInsidePost)
        finish(id);
    else if (neverCompletes && neverCompletes(command))
        return; // held until aborted
    else
        Host::scheduleCompletion(id, command, seconds);
}

QVariant TestHost::Language() {
    raiseIfFailing(QStringLiteral("Language"));
    return Host::Language();
}

QVariant TestHost::CommandPost(const QString& command, bool post, bool& flag) {
    raiseIfFailing(QStringLiteral("CommandPost"));
    return Host::CommandPost(command, post, flag);
}

void TestHost::CommandAbort(qint32& id) {
    raiseIfFailing(QStringLiteral("CommandAbort"));
    Host::CommandAbort(id);
}

void TestHost::AgentComplete(bool& cancelled) {
    raiseIfFailing(QStringLiteral("AgentComplete"));
    Host::AgentComplete(cancelled);
}

void TestHost::MonitorEventPost(qint16 code, QVariantList& data) {
    raiseIfFailing(QStringLiteral("MonitorEventPost"));
    Host::MonitorEventPost(code, data);
}

void TestHost::MonitorMessagePost(QString& key, qint16 kind, const QString& text) {
    raiseIfFailing(QStringLiteral("MonitorMessagePost"));
    Host::MonitorMessagePost(key, kind, text);
}

QVariant TestHost::CommonDataProcess() {
    raiseIfFailing(QStringLiteral("CommonDataProcess"));
    return Host::CommonDataProcess();
}

QVariant TestHost::CommonDataHandle() {
    raiseIfFailing(QStringLiteral("CommonDataHandle"));
    return Host::CommonDataHandle();
}

QString TestHost::MachineKey() {
    raiseIfFailing(QStringLiteral("MachineKey"));
    return Host::MachineKey();
}

QString TestHost::UserKey() {
    raiseIfFailing(QStringLiteral("UserKey"));
    return Host::UserKey();
}
