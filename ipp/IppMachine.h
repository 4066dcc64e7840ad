#pragma once

// The host's execution of the agent's command vocabulary on an I++ DME
// machine. "WM" and "AM" become GoTo, "IM" a Get of the position, "TC" and
// "VT" one PtMeas each (the approach direction, the approach and search
// distances set from the command, the clearance and the overtravel), "MN"
// AbortE. What the host computes itself ("CB/BM/BP INTERNAL", "CV", "CP",
// "PB", "PR", "CL", "PM", "OW", "B0", "B1") and what a touch leaves behind
// (constructions, the last touch direction, the machine-data values) is done
// by the simulator's own command executor, SimMachine, fed the contacts the
// real machine measured instead of a virtual part's.
//
// Lengths: the host's unit (mm or inch) on the agent's side, millimetres on
// the wire. An error of severity 2 or more ends the task: onFailure is told,
// and the command it ended is never completed.

#include "ipp/IppClient.h"
#include "sim/SimMachine.h"

#include <QPointer>

class MeasuredContacts;

class IppMachine : public QObject {
public:
    // `config` gives the host's unit, the probe diameter the agent is told
    // ("PR"; checked against the tool's effective radius at every touch), the
    // clearance ("CL") and the overtravel (the PtMeas search beyond the
    // nominal point). Its home is ignored: the machine's own position counts.
    IppMachine(IppClient& client, const SimConfig& config, QObject* parent = nullptr);
    ~IppMachine() override;

    // Before the first move: StartSession, the machine must be homed, the
    // active tool is read (it must be a tool, and its radius is taken when the
    // machine knows it), the report of PtMeas is set to X, Y, Z, IJK, ER, and
    // the position is read. done gets an empty text when
    // the machine is ready, else why not.
    void start(std::function<void(const QString& error)> done);
    // Speeds to set before the first move (SetProp of Tool.GoToPar.Speed and
    // Tool.PtMeasPar.Speed), in the host's unit per second; 0 leaves the
    // machine's own. Call before start().
    void setSpeeds(double move, double probe) {
        moveSpeed = move;
        probeSpeed = probe;
    }
    // Whether the host's probe diameter was given by the user: a tool whose
    // radius the machine reports must then agree with it. Call before start().
    void setProbeDiameterGiven(bool given) { diameterGiven = given; }
    // The probe diameter "PR" answers, in the host's unit: the tool's (twice
    // Tool.AvrRadius) when the machine reports one, else the host's.
    double probeDiameter() const { return config.probeDiameter; }
    // Runs one command of the vocabulary; done is called once with what it
    // left, unless an error of the machine ends the task (onFailure).
    void execute(const QString& command, std::function<void(const SimOutcome&)> done);
    // The agent aborted a command: AbortE, then ClearAllErrors.
    void abort();
    // EndSession; done when the machine answered (or failed).
    void end(std::function<void()> done);

    // An error that ends the task, for the operator.
    std::function<void(const QString& message)> onFailure;

    QByteArray toolName() const { return tool; }
    // The probings (PtMeas) the machine completed for the host.
    int touches() const { return probings; }
    bool ready() const { return sim != nullptr; }
    // The host's bookkeeping of the machine (position as last commanded or
    // measured, constructions), in the host's unit.
    const SimMachine* bookkeeping() const { return sim.get(); }

private:
    void fail(const QString& message);
    // Sends one transaction; a failure ends the task unless it comes from an
    // abort the host asked for.
    void call(const QByteArray& method, const QList<Ipp::Term>& args, int timeoutMs,
              std::function<void(const IppClient::Reply&)> ok);
    void probe(const Vec3& nominal, const Vec3& direction, double approach, double search,
               const QString& command, std::function<void(const SimOutcome&)> done);
    SimOutcome book(const QString& command);
    // "QU": the user is enabled and the operator's manual probing, reported
    // as an event, is the touch; then the user is disabled and the position read.
    void operatorTouch(const QString& command, std::function<void(const SimOutcome&)> done);
    // A reported contact (X, Y, Z, IJK, ER in mm) in the host's unit; empty
    // with `why` set when the report lacks an item or the radius differs.
    std::optional<Contact> contactOf(const QList<Ipp::Term>& data, QString& why) const;

    IppClient& client;
    SimConfig config;
    std::shared_ptr<MeasuredContacts> contacts;
    std::unique_ptr<SimMachine> sim;
    QByteArray tool;
    double gotoSpeed = 0; // mm/s as the machine reported; 0 unknown
    double moveSpeed = 0, probeSpeed = 0; // to set, in the host's unit per second; 0: keep
    double setApproach = -1, setSearch = -1;
    int probings = 0;
    bool failed = false;
    bool diameterGiven = false;
    int aborting = 0; // aborts the host asked for whose replies are still due
    // While "QU" waits for the operator: what a manual probing event does.
    std::function<void(const Ipp::Response&)> manualProbe;
};
