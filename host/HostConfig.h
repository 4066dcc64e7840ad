#pragma once

#include <QString>

// The host's settings for one machine: its unit and what the host answers for
// it. Every length is in the machine's unit.
struct HostConfig {
    bool inches = false;
    qint32 decimals = 4;      // the length format's decimals ("S6A")
    double probeDiameter = 2; // answered to "PR"
    double clearance = 5;     // answered to "CL"; the stand-off of "VT"
    double overtravel = 5;    // how far a touch may search beyond its nominal point
    bool softProbe = true;    // "PB" answers 1
    qint32 language = 1033;
    QString machineKey = QStringLiteral("Machines\\Sim");
    QString userKey = QStringLiteral("Users\\Sim");

    // One millimetre in the machine's unit.
    double mm() const { return inches ? 1 / 25.4 : 1.0; }
    QString unitName() const { return inches ? QStringLiteral("inch") : QStringLiteral("mm"); }

    // The defaults for a millimetre or an inch machine: a 2 mm ball, 5 mm
    // clearance and overtravel, in the machine's unit.
    void setUnits(bool inch) {
        inches = inch;
        decimals = inch ? 5 : 4;
        probeDiameter = 2 * mm();
        clearance = 5 * mm();
        overtravel = 5 * mm();
    }
};
