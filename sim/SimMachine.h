#pragma once

// The simulated CMM: a Machine over a part with real geometry. Moves are
// checked for collisions along their whole straight path, probings find the
// exact contact of the ball with the part, and every request tells the
// machine time its travel takes at the set speed. It answers every request
// before returning; when the host lets a command complete is the host's
// business. It reports the end of each straight leg of its travel
// (onPosition) with the machine time until the ball gets there.

#include "host/Machine.h"
#include "sim/Part.h"
#include "sim/SimConfig.h"

#include <memory>

class SimMachine : public Machine {
public:
    SimMachine(std::shared_ptr<const Part> part, const SimConfig& config);

    Vec3 position() const override { return pos; }
    void move(const Vec3& target, Done done) override;
    void readPosition(Done done) override;
    void probe(const ProbeRequest& request, Done done) override;
    // The scripted operator's next touch (SimConfig::operatorTouches).
    void operatorTouch(const QString& prompt, Done done) override;
    // Every request has ended when it returns: nothing to stop.
    void abort() override {}
    // Speed, collisions, home and the part, for the command log.
    QJsonObject describe() const override;

    const Part& part() const { return *part_; }
    const SimConfig& config() const { return config_; }

private:
    // Moves along a straight line; a collision on the way is recorded and,
    // when collisions stop the machine, ends the move there (answers False).
    // The operator's own moves to a teaching touch go around the part:
    // `checked` False takes no path.
    bool moveTo(const Vec3& target, MachineStep& step, bool checked = true);
    void collide(const Vec3& centre, MachineStep& step);
    // Touches from the current position along the unit vector dir for at most `travel`.
    void touch(const Vec3& dir, double travel, MachineStep& step);

    std::shared_ptr<const Part> part_;
    SimConfig config_;
    Vec3 pos;
    qsizetype nextOperatorTouch = 0;
};

// The simulated machine's part and settings as the command log's first line
// describes them (with the host's settings), and back.
QJsonObject DescribeSimSetup(const Part& part, const SimConfig& config);
// Rebuilds the part and the machine settings from a log's machine line.
// Raises PartFileError when the part in it is refused.
void RestoreSimSetup(const QJsonObject& machine, std::unique_ptr<Part>& part, SimConfig& config);
