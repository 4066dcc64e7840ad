#pragma once

// The host's own error numbers and source: what the host posts and logs when
// a command cannot be executed, whichever machine stands behind it.

#include <QString>

// The command is not in the vocabulary, or its arguments cannot be read.
inline constexpr qint32 kHostUnknownCommand = 6001, kHostMalformedCommand = 6002;
// "BM/BP INTERNAL" without a construction, or with other than three points.
inline constexpr qint32 kHostConstructionFault = 6003;
// "QU" found no operator's touch.
inline constexpr qint32 kHostNoOperatorTouch = 6004;
// A host member failed when called.
inline constexpr qint32 kHostFailedCall = 6005;
// The machine: a collision of the probe with the part, or a failure that ends the task.
inline constexpr qint32 kHostCollision = 6006, kHostMachineFailure = 6007;

// The source text of the host's error events and raised errors.
inline const QString kHostSource = QStringLiteral("MorvaneHost");

struct HostError {
    qint32 number = 0;
    QString description;
};
