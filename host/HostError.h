#pragma once

// The host's own error numbers and source: what the host posts and logs when
// a command cannot be executed, whichever machine stands behind it.

#include <QString>

enum HostErrorNumber : qint32 {
    kHostUnknownCommand = 6001,
    kHostMalformedCommand = 6002,
    kHostConstructionFault = 6003,
    kHostNoOperatorTouch = 6004,
    kHostFailedCall = 6005,
    kHostCollision = 6006,
    kHostMachineFailure = 6007,
};

// The source text of the host's error events and raised errors.
inline const QString kHostSource = QStringLiteral("MorvaneHost");

struct HostError {
    qint32 number = 0;
    QString description;
};
