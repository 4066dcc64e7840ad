/*
 * Executes one agent command text on the machine and keeps the books between commands. execute
 * parses the text and either answers the parse error at once or hands the parsed command to run,
 * which answers from the configuration and the books or issues one machine request whose callback
 * absorbs the step and finishes. Each command lives in a shared Running record that the callbacks
 * capture, so it outlives execute when the machine answers later; finish stamps the current values
 * and the total machine time, then calls done. The plane construction and the last touch direction
 * persist across commands, so the order of CB, BM or VT NV, BP and CV matters.
 */
#include "host/HostBooks.h"

#include <cmath>

// Each coordinate uses 'g' with ten significant digits, e.g. (1.5, -2, 100).
QString PointText(const Vec3& v) {
    return QStringLiteral("(%1, %2, %3)")
        .arg(v.x, 0, 'g', 10)
        .arg(v.y, 0, 'g', 10)
        .arg(v.z, 0, 'g', 10);
}

QString CollisionText(const Vec3& centre) {
    return QStringLiteral("collision at %1").arg(PointText(centre));
}

QString ProbeDirectionText(const Vec3& travel) {
    // Only a strictly larger magnitude replaces the axis, so ties keep the lower one: travel (0.3,
    // -0.9, 0.9) picks Y, negative, giving "0,NPR,0"; a zero vector gives "PR,0,0" because 0 >= 0.
    int axis = 0;
    for (int i = 1; i < 3; ++i)
        if (std::fabs(travel[i]) > std::fabs(travel[axis]))
            axis = i;
    QStringList parts{QStringLiteral("0"), QStringLiteral("0"), QStringLiteral("0")};
    parts[axis] = travel[axis] >= 0 ? QStringLiteral("PR") : QStringLiteral("NPR");
    return parts.join(u',');
}

// One command on its way through the machine.
struct HostBooks::Running {
    HostCommand command;
    CommandOutcome out;
    Done done;
};

void HostBooks::execute(const QString& command, Machine& machine, Done done) {
    // Counts every posted text, malformed ones included.
    ++nCommands;
    auto r = std::make_shared<Running>();
    r->done = std::move(done);
    HostCommandFault fault;
    if (const auto cmd = ParseHostCommand(command, fault)) {
        r->command = *cmd;
        run(*cmd, machine, r);
        return;
    }
    // A refused text touches no book state; finish still stamps the current values, so the agent
    // reads what the previous command left.
    r->out.error = HostError{fault.unknown ? kHostUnknownCommand : kHostMalformedCommand,
                             QStringLiteral("%1 \"%2\": %3")
                                 .arg(fault.unknown ? QStringLiteral("Unknown command")
                                                    : QStringLiteral("Malformed command"),
                                      command, fault.reason)};
    finish(r);
}

void HostBooks::finish(const std::shared_ptr<Running>& r) {
    r->out.values = vals;
    seconds += r->out.seconds;
    // done is moved into a local before the call, leaving the record without it.
    const Done done = std::move(r->done);
    done(r->out);
}

void HostBooks::setPoint(const Vec3& p) {
    vals.s[2] = p.x;
    vals.s[3] = p.y;
    vals.s[4] = p.z;
}

// Adds the step's time, keeps only the first collision and the first error, counts a touch
// whenever the step carries a centre, and reports false only for a fault that ends the task; only
// the Position callback uses that answer.
bool HostBooks::absorb(const MachineStep& step, CommandOutcome& out) {
    out.seconds += step.seconds;
    if (step.collision && !out.collision) {
        // The first collision of a command counts; one that does not stop the
        // machine is a note.
        out.collision = step.collision;
        if (!step.fault)
            out.warnings << CollisionText(*step.collision);
    }
    out.warnings << step.warnings;
    if (step.centre) {
        ++nTouches;
        out.touch = true;
        out.centre = step.centre;
    }
    if (step.touchDirection) {
        lastTouchDirection = step.touchDirection;
        out.touchDirection = *step.touchDirection;
    }
    // An error already on the outcome is not replaced.
    if (step.fault) {
        if (!out.error)
            out.error = HostError{step.fault->number, step.fault->description};
        if (step.fault->endsTask) {
            out.endsTask = true;
            return false;
        }
    }
    return true;
}

Machine::Done HostBooks::centreOf(const std::shared_ptr<Running>& r) {
    return [this, r](const MachineStep& step) {
        absorb(step, r->out);
        // The centre becomes the point whenever the step carries one, whatever absorb answered.
        if (step.centre)
            setPoint(*step.centre);
        finish(r);
    };
}

void HostBooks::run(const HostCommand& cmd, Machine& machine, const std::shared_ptr<Running>& r) {
    using K = HostCommand::Kind;
    CommandOutcome& out = r->out;
    // Callers write "return fail(...)", so a failed command never reaches the finish at the end of
    // the switch.
    auto fail = [&](qint32 number, const QString& description) {
        out.error = HostError{number, description};
        finish(r);
    };

    switch (cmd.kind) {
    case K::ProbeDiameter:
        // PR and CL both answer through s7.
        vals.s7 = config_.probeDiameter;
        break;
    case K::Clearance:
        vals.s7 = config_.clearance;
        break;
    case K::BeginBlock:
    case K::EndBlock:
    case K::Prompt:
    case K::OperatorWait:
        break;
    case K::Manual:
        // MN only asks the machine to abort and completes at once, without waiting for the
        // machine.
        machine.abort();
        break;
    case K::AxisMove:
    case K::Move: {
        // Axes the command omits keep the current position: standing at (10, 20, 30), "WM X5,Z1"
        // targets (5, 20, 1).
        Vec3 target = machine.position();
        for (int axis = 0; axis < 3; ++axis)
            if (cmd.axes[axis])
                target[axis] = cmd.point[axis];
        machine.move(target, [this, r](const MachineStep& step) {
            absorb(step, r->out);
            finish(r);
        });
        return;
    }
    case K::Position:
        machine.readPosition([this, r](const MachineStep& step) {
            // The point slots change only when no task-ending fault came back.
            if (absorb(step, r->out))
                setPoint(step.position);
            finish(r);
        });
        return;
    case K::BeginPlane:
        if (constructionOpen)
            out.warnings << QStringLiteral("CB INTERNAL drops an open construction of %1 points")
                                .arg(construction.size());
        constructionOpen = true;
        constructionTouched = false;
        construction.clear();
        break;
    case K::PlanePoint:
        // A BM point does not set constructionTouched, so BP reports touchPlane only if a VT NV
        // added a point.
        if (!constructionOpen)
            return fail(kHostConstructionFault, QStringLiteral("BM INTERNAL without CB INTERNAL"));
        construction << cmd.point;
        break;
    case K::BuildPlane: {
        if (!constructionOpen)
            return fail(kHostConstructionFault, QStringLiteral("BP INTERNAL without CB INTERNAL"));
        // The construction closes before the count is checked, so a failed BP also needs a new CB.
        constructionOpen = false;
        if (construction.size() != 3)
            return fail(kHostConstructionFault,
                        QStringLiteral("BP INTERNAL needs three points, the construction has %1")
                            .arg(construction.size()));
        const Vec3 a = construction[0], b = construction[1], c = construction[2];
        const Vec3 n = cross(b - a, c - a);
        const Vec3 centroid = (a + b + c) * (1.0 / 3);
        Vec3 normal;
        // The tolerance scales with the edge lengths, making the test independent of units. For
        // (0,0,0), (1,0,0), (0,1,0) the normal is (0,0,1) and the centroid (1/3, 1/3, 0).
        if (norm(n) > 1e-12 * norm(b - a) * norm(c - a))
            normal = unit(n);
        else
            out.warnings << QStringLiteral(
                "BP INTERNAL: the three points are collinear; the normal is zero");
        vals.s[14] = normal.x;
        vals.s[15] = normal.y;
        vals.s[16] = normal.z;
        setPoint(centroid);
        out.touchPlane = constructionTouched;
        break;
    }
    case K::OrientVector: {
        const Vec3 n{vals.s[14], vals.s[15], vals.s[16]};
        // Flips the stored normal only when it points away from the given vector: normal (0,0,1)
        // with "CV 0,0,-1" becomes (0,0,-1); a zero dot product leaves it.
        if (dot(n, cmd.vector) < 0) {
            vals.s[14] = -n.x;
            vals.s[15] = -n.y;
            vals.s[16] = -n.z;
        }
        break;
    }
    case K::VectorTouch: {
        const Vec3 n = unit(cmd.vector);
        // Written as !(norm > 0) so that a NaN norm is refused as well.
        if (!(norm(n) > 0))
            return fail(kHostMalformedCommand, QStringLiteral("VT with a zero vector"));
        ProbeRequest request{cmd.point, n, config_.clearance, config_.overtravel, false};
        machine.probe(request, [this, r](const MachineStep& step) {
            absorb(step, r->out);
            if (step.centre) {
                const HostCommand& c = r->command;
                // CO takes the step's point when the machine gives one; NO and NV take the ball
                // centre.
                setPoint(c.flag == u"CO" && step.point ? *step.point : *step.centre);
                if (c.flag == u"NV") {
                    r->out.constructionTouch = true;
                    if (constructionOpen) {
                        construction << *step.centre;
                        constructionTouched = true;
                    } else {
                        r->out.warnings << QStringLiteral("VT ...,NV outside a construction");
                    }
                }
            }
            finish(r);
        });
        return;
    }
    case K::Touch: {
        // From where the probe stands along the vector, up to the overtravel beyond.
        const double length = norm(cmd.vector);
        if (!(length > 0))
            return fail(kHostMalformedCommand, QStringLiteral("TC with a zero vector"));
        // The request mirrors a VT: the nominal point is the position plus the vector, the normal
        // points back along it and the stand-off is its length. At (0,0,10), "TC XI0,YI0,ZI-10"
        // gives nominal point (0,0,0), normal (0,0,1) and stand-off 10, so the search starts where
        // the probe stands.
        ProbeRequest request{machine.position() + cmd.vector, cmd.vector * (-1 / length), length,
                             config_.overtravel, true};
        machine.probe(request, centreOf(r));
        return;
    }
    case K::OperatorTouch:
        machine.operatorTouch(cmd.text, centreOf(r));
        return;
    case K::ProbeDirection:
        // The direction comes from whichever earlier command last carried one, however many
        // commands ago.
        if (lastTouchDirection) {
            vals.s0D = ProbeDirectionText(*lastTouchDirection);
        } else {
            vals.s0D.clear();
            out.warnings << QStringLiteral("CP before any touch: the direction is empty");
        }
        break;
    case K::SoftProbe:
        vals.s8 = config_.softProbe ? 1 : 0;
        break;
    }
    // Only the commands answered without the machine reach this point.
    finish(r);
}
