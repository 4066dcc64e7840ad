/*
 * Answers MachineData automation calls from one SimShared state that every instance shares. Each
 * member first calls raiseIfFailing, which throws an AgentError when that member's name is listed
 * in failingCalls, and otherwise returns a value read from the shared state.
 * RegisterSimMachineData binds the ProgID to a factory, so every object created through
 * ClassRegistry sees the same SimShared.
 */
#include "sim/SimMachineData.h"

#include "platform/AgentError.h"

void SimShared::raiseIfFailing(const QString& member) const {
    // Names are matched in the form "MachineData.<member>"; the error's source joins kSimSource
    // and that name with a dot.
    if (failingCalls.contains(member))
        throw AgentError(kSimFailedCall, kSimSource + u'.' + member,
                         member + QStringLiteral(" failed (simulated fault)"));
}

QVariant SimMachineData::Initialize(const QVariant& process, const QVariant& handle) {
    shared->raiseIfFailing(QStringLiteral("MachineData.Initialize"));
    // True only when both values equal the ones held in the shared state.
    return process == shared->process && handle == shared->handle;
}

QVariant SimMachineData::Inches() {
    shared->raiseIfFailing(QStringLiteral("MachineData.Inches"));
    return shared->inches;
}

QVariant SimMachineData::S6A(qint16 which) {
    shared->raiseIfFailing(QStringLiteral("MachineData.S6A"));
    // Only selector 1 answers, with the decimals; every other selector gives 0.
    return which == 1 ? shared->decimals : 0;
}

QVariant SimMachineData::s(qint16 k, qint16) {
    shared->raiseIfFailing(QStringLiteral("MachineData.s"));
    // Indexes 0 to 16 read values.s; any other k gives 0.0. The second argument is ignored.
    return (k >= 0 && k < 17) ? shared->values.s[k] : 0.0;
}

QVariant SimMachineData::s7() {
    shared->raiseIfFailing(QStringLiteral("MachineData.s7"));
    return shared->values.s7;
}

QVariant SimMachineData::s8() {
    shared->raiseIfFailing(QStringLiteral("MachineData.s8"));
    return shared->values.s8;
}

QVariant SimMachineData::s0D() {
    shared->raiseIfFailing(QStringLiteral("MachineData.s0D"));
    return shared->values.s0D;
}

void RegisterSimMachineData(const std::shared_ptr<SimShared>& shared) {
    // The lambda captures the shared pointer by value, keeping the state alive as long as the
    // factory exists.
    ClassRegistry::Register(kMachineDataProgID, [shared]() -> std::shared_ptr<AutomationObject> {
        return std::make_shared<SimMachineData>(shared);
    });
}
