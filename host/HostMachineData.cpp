/*
 * Each machine-data member first passes its name to the shared entering hook, which may raise to
 * refuse the call, and then reads the HostShared state, so every object created over the same
 * HostShared shows the values of the host's last completion.
 */
#include "host/HostMachineData.h"

#include "platform/ClassRegistry.h"

void HostMachineData::enter(const QString& member) const {
    if (shared->entering)
        shared->entering(member);
}

QVariant HostMachineData::Initialize(const QVariant& process, const QVariant& handle) {
    enter(QStringLiteral("MachineData.Initialize"));
    return process == shared->process && handle == shared->handle;
}

QVariant HostMachineData::Inches() {
    enter(QStringLiteral("MachineData.Inches"));
    return shared->inches;
}

QVariant HostMachineData::S6A(qint16 which) {
    enter(QStringLiteral("MachineData.S6A"));
    // The decimals are answered only for which == 1; anything else answers 0.
    return which == 1 ? shared->decimals : 0;
}

QVariant HostMachineData::s(qint16 k, qint16) {
    enter(QStringLiteral("MachineData.s"));
    // An index outside 0..16 answers 0.0, and the second argument is ignored.
    return (k >= 0 && k < 17) ? shared->values.s[k] : 0.0;
}

QVariant HostMachineData::s7() {
    enter(QStringLiteral("MachineData.s7"));
    return shared->values.s7;
}

QVariant HostMachineData::s8() {
    enter(QStringLiteral("MachineData.s8"));
    return shared->values.s8;
}

QVariant HostMachineData::s0D() {
    enter(QStringLiteral("MachineData.s0D"));
    return shared->values.s0D;
}

void RegisterHostMachineData(const std::shared_ptr<HostShared>& shared) {
    // Each creation makes a new object over the same captured shared state.
    ClassRegistry::Register(kMachineDataProgID, [shared]() -> std::shared_ptr<AutomationObject> {
        return std::make_shared<HostMachineData>(shared);
    });
}
