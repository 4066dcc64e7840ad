#pragma once

#include "host/HostConfig.h"
#include "host/Vec3.h"

#include <QList>
#include <QString>
#include <optional>

// One touch of the scripted operator, answered to "QU": the probe starts the
// clearance away from `point` and travels along `approach` (unit; when not
// given, against the surface normal nearest to the point) until it touches.
struct OperatorTouch {
    Vec3 point;
    std::optional<Vec3> approach;
};

// The simulated machine's settings, with the host's for it. Every length is
// in the machine's unit.
struct SimConfig : HostConfig {
    double speed = 0;         // machine unit per second; 0: commands complete at once
    std::optional<Vec3> home; // the start position; the part's home position when not given
    // A path of the probe ball that enters the part stops the machine there
    // (as a real one stops on a crash); false only notes it and goes on.
    bool stopOnCollision = true;
    // How deep the ball may reach into the part before a path counts as a collision.
    double collisionTolerance = 1e-6;
    QList<OperatorTouch> operatorTouches;

    // The defaults for a millimetre or an inch machine (see HostConfig).
    static SimConfig forUnits(bool inches) {
        SimConfig config;
        config.setUnits(inches);
        return config;
    }
};
