#pragma once

// The simulated machine behind an I++ DME server: a part of the simulator
// (in millimetres) as the machine the server stands for.

#include "ipp/IppServedMachine.h"
#include "sim/Part.h"

#include <memory>

// It homes to the part's home position; its axes reach 500 mm beyond the
// part's default patch and the home position every way.
std::shared_ptr<IppServedMachine> ServedPart(std::shared_ptr<const Part> partMm);
