/*
 * Adds fault modes to Host: a host member whose name is in the shared failing list raises
 * AgentError on entry, and a command can be finished inside CommandPost or held until aborted.
 */
#include "TestHost.h"

#include "platform/AgentError.h"

namespace {

void raiseIf(const QStringList& failing, const QString& member) {
    if (failing.contains(member))
        throw AgentError(kHostFailedCall, kHostSource + u'.' + member,
                         member + QStringLiteral(" failed (simulated fault)"));
}

} // namespace

TestHost::TestHost(std::shared_ptr<const Part> part, const SimConfig& config)
    : TestHost(std::make_shared<SimMachine>(std::move(part), config), config) {}

TestHost::TestHost(std::shared_ptr<SimMachine> machine, const SimConfig& config)
    : Host(machine, config), simMachine(std::move(machine)) {
    sharedData()->entering = [failing = failing](const QString& member) { raiseIf(*failing, member); };
}

void TestHost::entering(const QString& member) {
    raiseIf(*failing, member);
}

void TestHost::scheduleCompletion(qint32 id, const QString& command, double seconds) {
    // completeInsidePost is checked before neverCompletes; a command matching neither gets Host's
    // timed completion.
    if (completeInsidePost)
        finish(id);
    else if (neverCompletes && neverCompletes(command))
        return; // held until aborted
    else
        Host::scheduleCompletion(id, command, seconds);
}
