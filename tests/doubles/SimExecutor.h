#pragma once

// The host's books over the simulated machine, one command at a time and
// without events: the simulated machine answers every request at once, so
// each command's outcome is there when execute() returns.

#include "host/HostBooks.h"
#include "sim/SimMachine.h"

#include <memory>
#include <optional>
#include <stdexcept>

class SimExecutor {
public:
    SimExecutor(std::shared_ptr<const Part> part, const SimConfig& config)
        : machine(std::move(part), config), books(config) {}

    CommandOutcome execute(const QString& command) {
        std::optional<CommandOutcome> out;
        books.execute(command, machine, [&](const CommandOutcome& o) { out = o; });
        if (!out)
            throw std::logic_error("the simulated machine did not answer at once");
        return *out;
    }

    Vec3 position() const { return machine.position(); }
    const HostValues& values() const { return books.values(); }
    int touches() const { return books.touches(); }
    int commands() const { return books.commands(); }
    double machineSeconds() const { return books.machineSeconds(); }
    const Part& part() const { return machine.part(); }

    SimMachine machine;
    HostBooks books;
};
