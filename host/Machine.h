#pragma once

// What the host asks of a measuring machine, whatever kind it is: move the
// probe, tell where it stands, probe one point, let the operator touch one,
// and stop. Everything else the agent's commands need (constructions, the
// last touch direction, the machine-data values) the host computes itself.
//
// Lengths are in the host's unit. Each request calls its `done` exactly once
// with what happened, a failure included. A failure outside any request (a
// lost connection), or one the machine cannot tie to a request, goes to
// onFault, and requests still open are then never finished. A machine may
// call `done` before the request returns (a simulated one does); the host
// relies on neither.

#include "host/HostError.h"
#include "host/Vec3.h"

#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

// A failure of the machine, under one of the host's error numbers.
// `endsTask`: the machine stopped and the task cannot go on (a crash, a lost
// connection); otherwise the request finished and the failure is only reported.
struct MachineFault {
    qint32 number = 0;
    QString description;
    bool endsTask = true;
};

// What one request of the machine gave.
struct MachineStep {
    Vec3 position; // the probe-ball centre when the request ended
    // A probing: the ball centre in contact and the surface point touched
    // (both the ball centre where the probe stopped when it found nothing),
    // and the direction the ball travelled to touch.
    std::optional<Vec3> centre;
    std::optional<Vec3> point;
    std::optional<Vec3> touchDirection;
    double seconds = 0;  // the machine time it took, when the machine keeps its own clock
    QStringList warnings; // notes for the command log
    // Where the probe ball first entered the part on the way (the ball centre),
    // when the machine knows it.
    std::optional<Vec3> collision;
    std::optional<MachineFault> fault;
};

// A single-point probing: the probe goes to `nominal + normal * approach`
// (unless `fromHere`: it probes from where it stands), then travels along
// -normal for at most approach + search until it touches.
struct ProbeRequest {
    Vec3 nominal;
    Vec3 normal; // unit, towards the probe side
    double approach = 0;
    double search = 0;
    bool fromHere = false;
};

class Machine {
public:
    using Done = std::function<void(const MachineStep&)>;

    virtual ~Machine() = default;

    // The probe-ball centre as the machine last reported it.
    virtual Vec3 position() const = 0;
    // A straight move of the probe to `target`.
    virtual void move(const Vec3& target, Done done) = 0;
    // Reads the probe's position.
    virtual void readPosition(Done done) = 0;
    virtual void probe(const ProbeRequest& request, Done done) = 0;
    // The operator touches a point by hand, prompted with `prompt`.
    virtual void operatorTouch(const QString& prompt, Done done) = 0;
    // Stops whatever the machine does; a request it ends is never finished.
    virtual void abort() = 0;
    // The machine's settings as the command log's first line describes them.
    virtual QJsonObject describe() const { return {}; }

    // A failure outside any request, or one that ended a request (see above).
    std::function<void(const MachineFault&)> onFault;
    // A note of the machine outside any request (a warning it reported), for the log.
    std::function<void(const QString& text)> onNote;
    // Where the probe ball goes as the machine reports it while it works: a
    // ball centre, and the machine time from now until the ball stands there
    // (0: it stands there now). For the operator's view; the host's books
    // rely on nothing it says.
    std::function<void(const Vec3& centre, double after)> onPosition;
};

// "(x, y, z)" with ten significant digits, for notes in the log.
QString PointText(const Vec3& p);
// "collision at (x, y, z)": the text of a collision in the log and the summary.
QString CollisionText(const Vec3& centre);
