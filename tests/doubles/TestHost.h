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
    ~TestHost() override;

    SimMachine& sim() { return *simMachine; }

    // Commands for which this answers True are never reported finished.
    std::function<bool(const QString& command)> neverCompletes;
    // Reports each command finished before CommandPost returns.
    bool completeInsidePost = false;
    // Host members that raise when called: "CommandPost", "Language", ...,
    // and "MachineData.s", "MachineData.Initialize", ... for the machine-data object.
    QStringList& failingCalls() { return *failing; }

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

protected:
    void scheduleCompletion(qint32 id, const QString& command, double seconds) override;

private:
    TestHost(std::shared_ptr<SimMachine> machine, const SimConfig& config);
    void raiseIfFailing(const QString& member) const;

    std::shared_ptr<SimMachine> simMachine;
    // Shared with the machine-data objects, which may outlive the host.
    std::shared_ptr<QStringList> failing = std::make_shared<QStringList>();
};
