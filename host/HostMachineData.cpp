#include "host/HostMachineData.h"

#include "platform/ClassRegistry.h"

QVariant HostMachineData::Initialize(const QVariant& process, const QVariant& handle) {
    return process == shared->process && handle == shared->handle;
}

QVariant HostMachineData::Inches() {
    return shared->inches;
}

QVariant HostMachineData::S6A(qint16 which) {
    return which == 1 ? shared->decimals : 0;
}

QVariant HostMachineData::s(qint16 k, qint16) {
    return (k >= 0 && k < 17) ? shared->values.s[k] : 0.0;
}

QVariant HostMachineData::s7() {
    return shared->values.s7;
}

QVariant HostMachineData::s8() {
    return shared->values.s8;
}

QVariant HostMachineData::s0D() {
    return shared->values.s0D;
}

void RegisterHostMachineData(const std::shared_ptr<HostShared>& shared) {
    ClassRegistry::Register(kMachineDataProgID, [shared]() -> std::shared_ptr<AutomationObject> {
        return std::make_shared<HostMachineData>(shared);
    });
}
