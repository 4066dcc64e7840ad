#pragma once

// A host over the simulated machine with the fault modes tests need: commands
// that never complete, completion inside CommandPost, and host members that
// raise when called.

#include "host/Host.h"
#include "sim/SimMachine.h"

#include <QStringList>
#include <functional>
#include <memory>

class TestHost : public Host {
public:
    TestHost(std::shared_ptr<const Part> part, const SimConfig& config);

    SimMachine& sim() { return *simMachine; }

    // Commands for which this answers True are never reported finished.
    std::function<bool(const QString& command)> neverCompletes;
    // Reports each command finished before CommandPost returns.
    bool completeInsidePost = false;
    // Host members that raise when called: "CommandPost", "Language", ...,
    // and "MachineData.s", "MachineData.Initialize", ... for the machine-data object.
    QStringList& failingCalls() { return *failing; }

protected:
    void entering(const QString& member) override;
    void scheduleCompletion(qint32 id, const QString& command, double seconds) override;

private:
    TestHost(std::shared_ptr<SimMachine> machine, const SimConfig& config);

    std::shared_ptr<SimMachine> simMachine;
    // Shared with the machine-data objects, which may outlive the host.
    std::shared_ptr<QStringList> failing = std::make_shared<QStringList>();
};
