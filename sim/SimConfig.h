#pragma once

#include "sim/Vec3.h"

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

// The simulated machine's settings. Every length is in the machine's unit.
struct SimConfig {
    bool inches = false;
    qint32 decimals = 4;      // the length format's decimals ("S6A")
    double probeDiameter = 2; // answered to "PR"
    double clearance = 5;     // answered to "CL"; the stand-off of "VT" and "QU"
    double overtravel = 5;    // how far a touch may run beyond its nominal travel
    double speed = 0;         // machine unit per second; 0: commands complete at once
    bool softProbe = true;    // "PB" answers 1
    std::optional<Vec3> home; // the start position; the part's home position when not given
    // A path of the probe ball that enters the part stops the machine there
    // (as a real one stops on a crash); false only notes it and goes on.
    bool stopOnCollision = true;
    // How deep the ball may reach into the part before a path counts as a collision.
    double collisionTolerance = 1e-6;
    // False when a real machine behind the host checks its own paths: the
    // host's bookkeeping then has no part to check them against.
    bool checkPaths = true;
    QList<OperatorTouch> operatorTouches;
    qint32 language = 1033;
    QString machineKey = QStringLiteral("Machines\\Sim");
    QString userKey = QStringLiteral("Users\\Sim");

    // One millimetre in the machine's unit.
    double mm() const { return inches ? 1 / 25.4 : 1.0; }
    QString unitName() const { return inches ? QStringLiteral("inch") : QStringLiteral("mm"); }

    // The defaults for a millimetre or an inch machine: a 2 mm ball, 5 mm
    // clearance and overtravel, in the machine's unit.
    static SimConfig forUnits(bool inches) {
        SimConfig config;
        config.inches = inches;
        const double mm = config.mm();
        config.decimals = inches ? 5 : 4;
        config.probeDiameter = 2 * mm;
        config.clearance = 5 * mm;
        config.overtravel = 5 * mm;
        return config;
    }
};
