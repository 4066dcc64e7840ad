#pragma once

#include "agent/HostContract.h"
#include "host/HostBooks.h"

#include <QStringList>
#include <functional>
#include <memory>

// What a host shares with the machine-data objects it hands out:
// the values of the last finished command and the machine's settings. Shared,
// so a machine-data object the agent still holds stays valid after the host
// object is gone.
struct HostShared {
    HostValues values;
    bool inches = false;
    qint32 decimals = 4;
    QVariant process;
    QVariant handle;
    // Each member of the machine-data objects calls this first, when set,
    // with its name ("MachineData.s", ...); it may refuse the call by raising.
    std::function<void(const QString& member)> entering;
};

// The machine-data object of a host.
class HostMachineData : public IMachineData {
public:
    explicit HostMachineData(std::shared_ptr<HostShared> shared) : shared(std::move(shared)) {}

    // True when given the host's own CommonDataProcess and CommonDataHandle.
    QVariant Initialize(const QVariant& process, const QVariant& handle) override;
    QVariant Inches() override;
    QVariant S6A(qint16 which) override;
    QVariant s(qint16 k, qint16 zero) override;
    QVariant s7() override;
    QVariant s8() override;
    QVariant s0D() override;

private:
    void enter(const QString& member) const;

    std::shared_ptr<HostShared> shared;
};

// Registers a creator of machine-data objects over `shared` under the
// machine-data ProgID, replacing any other.
void RegisterHostMachineData(const std::shared_ptr<HostShared>& shared);
