#pragma once

// A machine over one plane surface for scan tests: it answers the scan's
// commands with what a probe of the given ball diameter reports there. Touches
// give the ball centre where the ball meets the plane; "BP INTERNAL" gives the
// normal of the three construction points (in the order the host happens to
// use, so it may point either way) and "CV" turns it towards the vector sent.

#include "ScriptedHost.h"
#include "scan/Vector.h"

#include <QList>

struct PlaneMachine {
    Vector surfacePoint{0, 0, 0};
    Vector surfaceNormal{0, 0, 1}; // unit, towards the probe's side
    double ballDiameter = 2;
    double clearance = 5;
    Vector clearPoint{0, 0, 50}; // the position "IM" reports
    QString probeDirection;      // s0D after "CP"
    QList<Vector> taught;        // the points the "QU" prompts answer, in order

    // Sets the machine values a command leaves.
    void Answer(const QString& command, MachineValues& values);

    // The distance of p from the surface (positive on the probe's side).
    double Height(const Vector& p) const;

private:
    // The ball centre when the ball moves from p along u onto the surface.
    Vector touch(const Vector& p, const Vector& u) const;
    Vector position;
    Vector normal;
    QList<Vector> construction;
    int nextTaught = 0;
};

// The numbers of a command's arguments: "VT 1.0,-.5,0,..,NO" gives 1, -0.5, 0, ...
// (texts and axis letters are skipped).
QList<double> CommandNumbers(const QString& command);
