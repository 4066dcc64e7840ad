/*
 * Simulates a probing machine over a Part. Each public request builds one MachineStep, runs it to
 * completion and passes it to done before returning. move and probe go through moveTo, which
 * checks the straight path with PathCollision and, when collisions stop the machine, cuts the leg
 * short at the hit. touch then finds the ball's contact through part_->contact. Both add travel
 * time at config_.speed, update pos and report it through onPosition, and collide keeps only the
 * first collision of a step. DescribeSimSetup and RestoreSimSetup turn the part and settings into
 * one JSON object and back.
 */
#include "sim/SimMachine.h"

#include "host/VectorState.h"
#include "sim/Collision.h"
#include "sim/PartFile.h"

#include <QJsonArray>
#include <QJsonDocument>

SimMachine::SimMachine(std::shared_ptr<const Part> part, const SimConfig& config)
    : part_(std::move(part)), config_(config) {
    // An explicit home in the config wins; otherwise the part supplies its own home, scaled by the
    // config's millimetre factor.
    pos = config_.home ? *config_.home : part_->homePosition(config_.mm());
}

QJsonObject SimMachine::describe() const {
    return DescribeSimSetup(*part_, config_);
}

QJsonObject DescribeSimSetup(const Part& part, const SimConfig& config) {
    const Vec3 home = config.home ? *config.home : part.homePosition(config.mm());
    return {{QStringLiteral("units"), config.unitName()},
            {QStringLiteral("decimals"), config.decimals},
            {QStringLiteral("probeDiameter"), config.probeDiameter},
            {QStringLiteral("clearance"), config.clearance},
            {QStringLiteral("overtravel"), config.overtravel},
            {QStringLiteral("speed"), config.speed},
            {QStringLiteral("softProbe"), config.softProbe},
            {QStringLiteral("collisions"),
             config.stopOnCollision ? QStringLiteral("stop") : QStringLiteral("warn")},
            {QStringLiteral("home"), JsonFromVec(home)},
            {QStringLiteral("part"), part.toJson()}};
}

void RestoreSimSetup(const QJsonObject& machine, std::unique_ptr<Part>& part, SimConfig& config) {
    // forUnits first resets every field to the unit defaults. The keys below then override those
    // defaults, and any units value other than "inch", including a missing one, gives the non-inch
    // defaults.
    config = SimConfig::forUnits(machine.value(u"units").toString() == u"inch");
    config.decimals = machine.value(u"decimals").toInt(config.decimals);
    config.probeDiameter = machine.value(u"probeDiameter").toDouble(config.probeDiameter);
    config.clearance = machine.value(u"clearance").toDouble(config.clearance);
    config.overtravel = machine.value(u"overtravel").toDouble(config.overtravel);
    // Unlike the other numbers, a missing speed becomes 0 rather than the default. With speed 0,
    // moveTo and touch add no time.
    config.speed = machine.value(u"speed").toDouble(0);
    config.softProbe = machine.value(u"softProbe").toBool(true);
    // Any value but "warn", including a missing key, makes collisions stop the machine.
    config.stopOnCollision = machine.value(u"collisions").toString() != u"warn";
    const QJsonArray home = machine.value(u"home").toArray();
    // A home array with any length but three is ignored, so config.home keeps what forUnits gave
    // it.
    if (home.size() == 3)
        config.home = Vec3{home[0].toDouble(), home[1].toDouble(), home[2].toDouble()};
    // The part object is written back to JSON text so PartFromJson can parse it like a part file,
    // with "(command log)" as its source label.
    part = PartFromJson(QJsonDocument(machine.value(u"part").toObject()).toJson(),
                        QStringLiteral("(command log)"));
}

void SimMachine::collide(const Vec3& centre, MachineStep& step) {
    if (step.collision)
        return; // the first one counts
    step.collision = centre;
    if (config_.stopOnCollision)
        step.fault = MachineFault{kHostCollision, CollisionText(centre), true};
}

bool SimMachine::moveTo(const Vec3& target, MachineStep& step, bool checked) {
    Vec3 end = target;
    // The ball radius is half the probe diameter. Unchecked moves skip the path test entirely.
    const auto hit = checked ? PathCollision(*part_, pos, target, 0.5 * config_.probeDiameter,
                                             config_.collisionTolerance)
                             : std::nullopt;
    if (hit) {
        collide(*hit, step);
        if (config_.stopOnCollision)
            end = *hit;
    }
    // Time uses the leg actually travelled. For example, a 100-unit leg at speed 50 adds 2
    // seconds, but if it is cut at a hit 40 units along, it adds 0.8.
    if (config_.speed > 0)
        step.seconds += norm(end - pos) / config_.speed;
    pos = end;
    if (onPosition)
        onPosition(pos, step.seconds);
    // False only when the leg was stopped short, which tells probe to skip its touch.
    return !(hit && config_.stopOnCollision);
}

void SimMachine::touch(const Vec3& dir, double travel, MachineStep& step) {
    step.touchDirection = dir;
    const double r = 0.5 * config_.probeDiameter;
    const Vec3 from = pos;
    Vec3 centre, point;
    // The ball already overlaps the material by more than the tolerance, so no contact search is
    // made and the ball stays where it is.
    if (part_->signedDistance(from, nullptr, nullptr) - r < -config_.collisionTolerance) {
        // A touch that starts in the material is a collision, not a contact.
        collide(from, step);
        centre = point = from;
    } else if (const auto contact = part_->contact(from, dir, travel, r)) {
        centre = contact->centre;
        point = contact->point;
    } else {
        // With no surface within travel, the ball runs the full distance and the step carries a
        // warning instead of a fault.
        centre = from + dir * travel;
        point = centre;
        step.warnings << QStringLiteral(
                             "touch from %1 along %2 found no surface within %3; stopped at %4")
                             .arg(PointText(from), PointText(dir))
                             .arg(travel, 0, 'g', 10)
                             .arg(PointText(centre));
    }
    if (config_.speed > 0)
        step.seconds += norm(centre - from) / config_.speed;
    pos = centre;
    if (onPosition)
        onPosition(pos, step.seconds);
    step.centre = centre;
    step.point = point;
}

void SimMachine::move(const Vec3& target, Done done) {
    // move, probe and operatorTouch call this before acting; readPosition does not.
    ClearUpperVectorState();
    MachineStep step;
    moveTo(target, step);
    step.position = pos;
    done(step);
}

void SimMachine::readPosition(Done done) {
    MachineStep step;
    step.position = pos;
    done(step);
}

void SimMachine::probe(const ProbeRequest& request, Done done) {
    ClearUpperVectorState();
    MachineStep step;
    // Example: nominal (0,0,0), normal (0,0,1), approach 2 and search 1 move to (0,0,2), then
    // touch along (0,0,-1) for at most 3, reaching 1 below nominal. fromHere skips the move, and a
    // move stopped by a collision skips the touch.
    if (request.fromHere || moveTo(request.nominal + request.normal * request.approach, step))
        touch(-request.normal, request.approach + request.search, step);
    step.position = pos;
    done(step);
}

void SimMachine::operatorTouch(const QString& prompt, Done done) {
    ClearUpperVectorState();
    MachineStep step;
    // A number of 0 means success. Any other number becomes a fault whose third field is false,
    // unlike the collision fault.
    auto finish = [&](qint32 number, const QString& why) {
        if (number)
            step.fault = MachineFault{number, why, false};
        step.position = pos;
        done(step);
    };
    // Scripted touches are used in order. Once they run out, every further call ends with
    // kHostNoOperatorTouch.
    if (nextOperatorTouch >= config_.operatorTouches.size())
        return finish(kHostNoOperatorTouch,
                      QStringLiteral("QU: no operator touch left (\"%1\")").arg(prompt));
    // The post-increment consumes this entry even if the call then fails on a zero approach.
    const OperatorTouch& entry = config_.operatorTouches[nextOperatorTouch++];
    Vec3 approach;
    if (entry.approach) {
        approach = unit(*entry.approach);
    } else {
        Vec3 normal;
        // Without a scripted approach, the ball approaches against the part's normal at the touch
        // point.
        part_->signedDistance(entry.point, nullptr, &normal);
        approach = -normal;
    }
    // The negated comparison also rejects a NaN length.
    if (!(norm(approach) > 0))
        return finish(kHostMalformedCommand,
                      QStringLiteral("QU: the scripted touch has a zero approach"));
    // The ball starts clearance back along the approach, on an unchecked path. The touch then
    // allows clearance plus overtravel, so it can run overtravel past the point.
    moveTo(entry.point - approach * config_.clearance, step, false);
    touch(approach, config_.clearance + config_.overtravel, step);
    finish(0, {});
}
