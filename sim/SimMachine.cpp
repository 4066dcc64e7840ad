#include "sim/SimMachine.h"

#include "sim/Collision.h"
#include "sim/VectorState.h"

#include <cmath>

namespace {
QString fmt(const Vec3& v) {
    return QStringLiteral("(%1, %2, %3)")
        .arg(v.x, 0, 'g', 10)
        .arg(v.y, 0, 'g', 10)
        .arg(v.z, 0, 'g', 10);
}
} // namespace

QString CollisionText(const Vec3& centre) {
    return QStringLiteral("collision at %1").arg(fmt(centre));
}

QString ProbeDirectionText(const Vec3& travel) {
    int axis = 0;
    for (int i = 1; i < 3; ++i)
        if (std::fabs(travel[i]) > std::fabs(travel[axis]))
            axis = i;
    QStringList parts{QStringLiteral("0"), QStringLiteral("0"), QStringLiteral("0")};
    parts[axis] = travel[axis] >= 0 ? QStringLiteral("PR") : QStringLiteral("NPR");
    return parts.join(u',');
}

SimMachine::SimMachine(std::shared_ptr<const Part> part, const SimConfig& config)
    : part_(std::move(part)), config_(config) {
    pos = config_.home ? *config_.home : part_->homePosition(config_.mm());
}

SimOutcome SimMachine::execute(const QString& command) {
    ClearUpperVectorState();
    SimOutcome out;
    ++nCommands;
    SimCommandFault fault;
    if (const auto cmd = ParseSimCommand(command, fault)) {
        run(*cmd, out);
    } else {
        out.error = SimError{fault.unknown ? kSimUnknownCommand : kSimMalformedCommand,
                             QStringLiteral("%1 \"%2\": %3")
                                 .arg(fault.unknown ? QStringLiteral("Unknown command")
                                                    : QStringLiteral("Malformed command"),
                                      command, fault.reason)};
    }
    out.values = vals;
    seconds += out.seconds;
    return out;
}

void SimMachine::setPoint(const Vec3& p) {
    vals.s[2] = p.x;
    vals.s[3] = p.y;
    vals.s[4] = p.z;
}

void SimMachine::collide(const Vec3& centre, SimOutcome& out) {
    if (out.collision)
        return; // the first one counts
    out.collision = centre;
    if (config_.stopOnCollision)
        out.error = SimError{kSimCollision, CollisionText(centre)};
    else
        out.warnings << CollisionText(centre);
}

bool SimMachine::moveTo(const Vec3& target, SimOutcome& out, bool checked) {
    Vec3 end = target;
    const auto hit = checked && config_.checkPaths ? PathCollision(*part_, pos, target, 0.5 * config_.probeDiameter,
                                             config_.collisionTolerance)
                             : std::nullopt;
    if (hit) {
        collide(*hit, out);
        if (config_.stopOnCollision)
            end = *hit;
    }
    if (config_.speed > 0)
        out.seconds += norm(end - pos) / config_.speed;
    pos = end;
    return !(hit && config_.stopOnCollision);
}

void SimMachine::touch(const Vec3& dir, double travel, SimOutcome& out, Vec3& centre, Vec3& point) {
    ++nTouches;
    out.touch = true;
    lastTouchDirection = dir;
    const double r = 0.5 * config_.probeDiameter;
    const Vec3 from = pos;
    if (config_.checkPaths &&
        part_->signedDistance(from, nullptr, nullptr) - r < -config_.collisionTolerance) {
        // A touch that starts in the material is a collision, not a contact.
        collide(from, out);
        centre = point = from;
    } else if (const auto contact = part_->contact(from, dir, travel, r)) {
        centre = contact->centre;
        point = contact->point;
    } else {
        centre = from + dir * travel;
        point = centre;
        out.warnings << QStringLiteral(
                            "touch from %1 along %2 found no surface within %3; stopped at %4")
                            .arg(fmt(from), fmt(dir))
                            .arg(travel, 0, 'g', 10)
                            .arg(fmt(centre));
    }
    if (config_.speed > 0)
        out.seconds += norm(centre - from) / config_.speed;
    pos = centre;
}

void SimMachine::run(const SimCommand& cmd, SimOutcome& out) {
    using K = SimCommand::Kind;
    auto fail = [&](qint32 number, const QString& description) {
        out.error = SimError{number, description};
    };

    switch (cmd.kind) {
    case K::ProbeDiameter:
        vals.s7 = config_.probeDiameter;
        break;
    case K::Clearance:
        vals.s7 = config_.clearance;
        break;
    case K::BeginBlock:
    case K::EndBlock:
    case K::Prompt:
    case K::OperatorWait:
    case K::Manual:
        break;
    case K::AxisMove:
    case K::Move: {
        Vec3 target = pos;
        for (int axis = 0; axis < 3; ++axis)
            if (cmd.axes[axis])
                target[axis] = cmd.point[axis];
        moveTo(target, out);
        break;
    }
    case K::Position:
        setPoint(pos);
        break;
    case K::BeginPlane:
        if (constructionOpen)
            out.warnings << QStringLiteral("CB INTERNAL drops an open construction of %1 points")
                                .arg(construction.size());
        constructionOpen = true;
        constructionTouched = false;
        construction.clear();
        break;
    case K::PlanePoint:
        if (!constructionOpen)
            return fail(kSimConstructionFault, QStringLiteral("BM INTERNAL without CB INTERNAL"));
        construction << cmd.point;
        break;
    case K::BuildPlane: {
        if (!constructionOpen)
            return fail(kSimConstructionFault, QStringLiteral("BP INTERNAL without CB INTERNAL"));
        constructionOpen = false;
        if (construction.size() != 3)
            return fail(kSimConstructionFault,
                        QStringLiteral("BP INTERNAL needs three points, the construction has %1")
                            .arg(construction.size()));
        const Vec3 a = construction[0], b = construction[1], c = construction[2];
        const Vec3 n = cross(b - a, c - a);
        const Vec3 centroid = (a + b + c) * (1.0 / 3);
        Vec3 normal;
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
        if (dot(n, cmd.vector) < 0) {
            vals.s[14] = -n.x;
            vals.s[15] = -n.y;
            vals.s[16] = -n.z;
        }
        break;
    }
    case K::VectorTouch: {
        const Vec3 n = unit(cmd.vector);
        if (!(norm(n) > 0))
            return fail(kSimMalformedCommand, QStringLiteral("VT with a zero vector"));
        if (!moveTo(cmd.point + n * config_.clearance, out))
            break;
        Vec3 centre, point;
        touch(-n, config_.clearance + config_.overtravel, out, centre, point);
        setPoint(cmd.flag == u"CO" ? point : centre);
        if (cmd.flag == u"NV") {
            if (constructionOpen) {
                construction << centre;
                constructionTouched = true;
            } else {
                out.warnings << QStringLiteral("VT ...,NV outside a construction");
            }
        }
        break;
    }
    case K::Touch: {
        const double length = norm(cmd.vector);
        if (!(length > 0))
            return fail(kSimMalformedCommand, QStringLiteral("TC with a zero vector"));
        Vec3 centre, point;
        touch(cmd.vector * (1.0 / length), length + config_.overtravel, out, centre, point);
        setPoint(centre);
        break;
    }
    case K::OperatorTouch: {
        if (nextOperatorTouch >= config_.operatorTouches.size())
            return fail(kSimNoOperatorTouch,
                        QStringLiteral("QU: no operator touch left (\"%1\")").arg(cmd.text));
        const OperatorTouch& entry = config_.operatorTouches[nextOperatorTouch++];
        Vec3 approach;
        if (entry.approach) {
            approach = unit(*entry.approach);
        } else {
            Vec3 normal;
            part_->signedDistance(entry.point, nullptr, &normal);
            approach = -normal;
        }
        if (!(norm(approach) > 0))
            return fail(kSimMalformedCommand,
                        QStringLiteral("QU: the scripted touch has a zero approach"));
        moveTo(entry.point - approach * config_.clearance, out, false);
        Vec3 centre, point;
        touch(approach, config_.clearance + config_.overtravel, out, centre, point);
        setPoint(centre);
        break;
    }
    case K::ProbeDirection:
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
}
