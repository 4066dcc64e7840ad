#pragma once

// A host with the simulated machine behind it.

#include "host/Host.h"
#include "sim/SimMachine.h"

#include <memory>

inline std::shared_ptr<Host> SimulatedHost(std::shared_ptr<const Part> part, const SimConfig& config) {
    return std::make_shared<Host>(std::make_shared<SimMachine>(std::move(part), config), config);
}
