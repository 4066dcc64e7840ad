#pragma once

// A Machine on an I++ DME controller. A move becomes GoTo, a position read a
// Get of X, Y, Z, a probing one PtMeas (the approach and search distances set
// with SetProp when they change), the operator's touch a manual probing while
// the user is enabled, and an abort AbortE then ClearAllErrors.
//
// Lengths: the host's unit (mm or inch) towards the host, millimetres on the
// wire. An error of severity 2 or more, a lost connection or a report the host
// cannot use ends the task: onFault is told (kHostMachineFailure, the text for
// the operator), and the request it ended is never finished.

#include "host/HostConfig.h"
#include "host/Machine.h"
#include "ipp/IppClient.h"

#include <QPointer>

struct IppContact;

class IppMachine : public QObject, public Machine {
public:
    // `config` gives the host's unit, the probe diameter the host was told
    // (checked against the tool's effective radius at every touch), the
    // clearance and the overtravel.
    IppMachine(IppClient& client, const HostConfig& config, QObject* parent = nullptr);
    ~IppMachine() override;

    // Before the first move: StartSession, the machine must be homed, the
    // active tool is read (it must be a tool, and its radius is taken when the
    // machine knows it), the report of PtMeas is set to X, Y, Z, IJK, ER, and
    // the position is read. done gets an empty text when the machine is
    // ready, else why not.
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
    // The probe diameter in the host's unit: the tool's (twice
    // Tool.AvrRadius) when the machine reports one, else the host's.
    double probeDiameter() const { return config.probeDiameter; }
    // Asks the machine to report the probe's position while it moves, at
    // most every `seconds` or `mm` (OnMoveReportE); each report goes to
    // onPosition. A machine that refuses is cleared of the error it may be
    // left in, and reports nothing. Call after start() with nothing else
    // running; `done` once the machine answered.
    void reportPositions(double seconds, double mm, std::function<void()> done);
    // EndSession, after stopping what still runs (AbortE) and clearing the
    // errors left (ClearAllErrors); done when the machine answered (or failed).
    void end(std::function<void()> done);
    QByteArray toolName() const { return tool; }
    // The probings (PtMeas and the operator's) the machine completed for the host.
    int touches() const { return probings; }
    bool ready() const { return started; }

    // ---- Machine ----
    Vec3 position() const override { return pos; }
    void move(const Vec3& target, Done done) override;
    void readPosition(Done done) override;
    void probe(const ProbeRequest& request, Done done) override;
    // The user is enabled; the operator's manual probing, reported as an
    // event, is the touch; then the user is disabled and the position read.
    void operatorTouch(const QString& prompt, Done done) override;
    // AbortE, then ClearAllErrors (and DisableUser while the operator was awaited).
    void abort() override;

private:
    void fail(const QString& message);
    // Sends one transaction; a failure ends the task unless it comes from an
    // abort the host asked for.
    void call(const QByteArray& method, const QList<Ipp::Term>& args, int timeoutMs,
              std::function<void(const IppClient::Reply&)> ok);
    // A reported contact (X, Y, Z, IJK, ER in mm) in the host's unit; empty
    // with `why` set when the report lacks an item or the radius differs.
    std::optional<IppContact> contactOf(const QList<Ipp::Term>& data, QString& why) const;
    // The host's unit in millimetres.
    double mmPerUnit() const { return config.inches ? 25.4 : 1.0; }

    IppClient& client;
    HostConfig config;
    Vec3 pos; // where the probe stands, as last commanded or reported
    QByteArray tool;
    double gotoSpeed = 0; // mm/s as the machine reported; 0 unknown
    double moveSpeed = 0, probeSpeed = 0; // to set, in the host's unit per second; 0: keep
    double setApproach = -1, setSearch = -1;
    int probings = 0;
    bool started = false;
    bool failed = false;
    bool diameterGiven = false;
    int aborting = 0; // aborts the host asked for whose replies are still due
    int inFlight = 0; // transactions of the host's requests still open
    bool needsClear = false; // an error left the machine in its error state
    bool ending = false;     // the session ends: what is still answered counts no more
    // While an operator's touch is awaited: what a manual probing event does.
    std::function<void(const Ipp::Response&)> manualProbe;
    // The tag of the machine's position reports, while it sends them.
    std::optional<Ipp::Tag> positionReports;
};
