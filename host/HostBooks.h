#pragma once

// The host's execution of the agent's command vocabulary over a Machine. The
// machine moves, probes and tells its position; the books keep the rest: the
// plane construction of "CB/BM/BP INTERNAL", "CV", the last touch direction
// for "CP", the answers of "PR", "CL" and "PB", and the machine-data values
// each command leaves.

#include "host/HostCommand.h"
#include "host/HostConfig.h"
#include "host/Machine.h"

#include <QList>
#include <QStringList>
#include <functional>
#include <optional>

// The machine-data values after a command.
struct HostValues {
    double s[17] = {}; // 2..4 a point, 14..16 a vector
    double s7 = 0;
    double s8 = 0;
    QString s0D;
};

// What executing one command gave.
struct CommandOutcome {
    HostValues values;              // the machine-data values after the command
    double seconds = 0;             // machine time the command took, when the machine tells it
    bool touch = false;             // the command made a touch
    // The touch's ball centre in contact and the direction the ball travelled
    // to touch, as the machine measured them.
    std::optional<Vec3> centre;
    Vec3 touchDirection;
    bool constructionTouch = false; // "VT ...,NV": a touch for a plane construction
    bool touchPlane = false;        // "BP INTERNAL" closed a construction built from touches
    std::optional<HostError> error; // the error event the host posts for it
    QStringList warnings;           // notes for the command log
    // Where the probe ball first entered the part on this command's path (the
    // ball centre), when the machine knows it.
    std::optional<Vec3> collision;
    // The machine stopped on this command: the task cannot go on.
    bool endsTask = false;
};

class HostBooks {
public:
    using Done = std::function<void(const CommandOutcome&)>;

    explicit HostBooks(const HostConfig& config) : config_(config) {}

    // Executes one command on `machine`. `done` is called once with what it
    // left (before this returns when the machine answers at once), unless the
    // machine fails outside its requests (Machine::onFault). An unknown or
    // malformed command leaves everything as it was and answers an error.
    void execute(const QString& command, Machine& machine, Done done);

    const HostConfig& config() const { return config_; }
    // "PR" answers this diameter from now on.
    void setProbeDiameter(double diameter) { config_.probeDiameter = diameter; }
    const HostValues& values() const { return vals; }
    int touches() const { return nTouches; }
    int commands() const { return nCommands; }
    // Machine time of every command so far, as the machine told it.
    double machineSeconds() const { return seconds; }

private:
    struct Running;
    void run(const HostCommand& cmd, Machine& machine, const std::shared_ptr<Running>& r);
    // Takes in what one machine request gave; false when the command cannot go on.
    bool absorb(const MachineStep& step, CommandOutcome& out);
    void finish(const std::shared_ptr<Running>& r);
    // A touch's answer: the ball centre becomes the command's point.
    Machine::Done centreOf(const std::shared_ptr<Running>& r);
    void setPoint(const Vec3& p);

    HostConfig config_;
    HostValues vals;
    bool constructionOpen = false;
    bool constructionTouched = false;
    QList<Vec3> construction;
    std::optional<Vec3> lastTouchDirection;
    int nTouches = 0;
    int nCommands = 0;
    double seconds = 0;
};

// The text "CP" answers for a travel direction: the axis of its largest
// component, "PR" for travel towards plus and "NPR" towards minus
// ("0,0,PR", "0,0,NPR", "0,PR,0", "0,NPR,0", "PR,0,0", "NPR,0,0").
QString ProbeDirectionText(const Vec3& travel);
