#pragma once

// The simulated CMM: executes one command text over a part with real geometry
// and answers the machine-data values the command leaves. It knows nothing of
// events or of the agent; the host decides when a command completes.

#include "sim/Part.h"
#include "sim/SimCommand.h"
#include "sim/SimConfig.h"

#include <QStringList>
#include <memory>

// The machine-data values after a command.
struct SimValues {
    double s[17] = {}; // 2..4 a point, 14..16 a vector
    double s7 = 0;
    double s8 = 0;
    QString s0D;
};

// Error numbers of the simulator's own error events.
enum SimErrorNumber : qint32 {
    kSimUnknownCommand = 6001,
    kSimMalformedCommand = 6002,
    kSimConstructionFault = 6003,
    kSimNoOperatorTouch = 6004,
    kSimFailedCall = 6005,
    kSimCollision = 6006,
};

// The source text of the simulator's error events and raised errors.
inline const QString kSimSource = QStringLiteral("MorvaneSim");

struct SimError {
    qint32 number = 0;
    QString description;
};

// What executing one command gave.
struct SimOutcome {
    SimValues values;              // the machine-data values after the command
    double seconds = 0;            // machine time the command takes at the set speed
    bool touch = false;            // the command made a touch
    bool touchPlane = false;       // "BP INTERNAL" closed a construction built from touches
    std::optional<SimError> error; // the error event the host posts for it
    QStringList warnings;          // notes for the command log
    // Where the probe ball first entered the part on this command's path (the
    // ball centre). With collisions stopping the machine, the machine stands
    // there and the command's error says so.
    std::optional<Vec3> collision;
};

// "collision at (x, y, z)": the text of a collision in the log and the summary.
QString CollisionText(const Vec3& centre);

class SimMachine {
public:
    SimMachine(std::shared_ptr<const Part> part, const SimConfig& config);

    // Executes one command; never raises. An unknown or malformed command
    // leaves the machine as it was and answers an error.
    SimOutcome execute(const QString& command);

    const Part& part() const { return *part_; }
    const SimConfig& config() const { return config_; }
    Vec3 position() const { return pos; }
    const SimValues& values() const { return vals; }
    int touches() const { return nTouches; }
    int commands() const { return nCommands; }
    // Machine time of every command so far, at the set speed.
    double machineSeconds() const { return seconds; }

    // For a host keeping the books of a real machine: one more touch of the
    // operator for "QU", and the probe's position as the machine tells it.
    void addOperatorTouch(const OperatorTouch& touch) { config_.operatorTouches << touch; }
    void setPosition(const Vec3& p) { pos = p; }

private:
    void run(const SimCommand& cmd, SimOutcome& out);
    // Moves along a straight line; a collision on the way is recorded and,
    // when collisions stop the machine, ends the move there (answers False).
    // The operator's own moves to a teaching touch go around the part:
    // `checked` False takes no path.
    bool moveTo(const Vec3& target, SimOutcome& out, bool checked = true);
    // Records a collision at `centre` during the command.
    void collide(const Vec3& centre, SimOutcome& out);
    // Touches from the current position along the unit vector dir for at most
    // `travel`; answers the ball centre and (in contact) the surface point.
    void touch(const Vec3& dir, double travel, SimOutcome& out, Vec3& centre, Vec3& point);
    void setPoint(const Vec3& p);

    std::shared_ptr<const Part> part_;
    SimConfig config_;
    Vec3 pos;
    SimValues vals;
    bool constructionOpen = false;
    bool constructionTouched = false;
    QList<Vec3> construction;
    std::optional<Vec3> lastTouchDirection;
    qsizetype nextOperatorTouch = 0;
    int nTouches = 0;
    int nCommands = 0;
    double seconds = 0;
};

// The text "CP" answers for a travel direction: the axis of its largest
// component, "PR" for travel towards plus and "NPR" towards minus
// ("0,0,PR", "0,0,NPR", "0,PR,0", "0,NPR,0", "PR,0,0", "NPR,0,0").
QString ProbeDirectionText(const Vec3& travel);
