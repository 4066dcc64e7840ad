#pragma once

// An I++ DME server session over the machine it serves, without sockets: it is fed
// the client's lines and sends back response lines. Every length is in
// millimetres, as I++ DME speaks.
//
// Commands run one after the other from a queue; each is acknowledged ("&")
// when it arrives, and its data ("#") and completion ("%") or error ("!")
// follow when it has run. Motion takes the real time its travel needs at the
// tool's GoTo speed (0: at once); AbortE() and GetErrStatusE() with an event
// tag bypass the queue. An error of severity 2 or more leaves the machine in
// the error state until ClearAllErrors().

#include "ipp/IppProtocol.h"
#include "ipp/IppServedMachine.h"

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>
#include <functional>
#include <memory>

struct IppServerConfig {
    double probeRadius = 1;  // the probe's ball radius, mm
    double speed = 0;        // the tool's initial GoTo and PtMeas speed, mm/s; 0: at once
    double approach = 2;     // initial Tool.PtMeasPar.Approach, mm
    double search = 5;       // initial Tool.PtMeasPar.Search, mm
    double retract = 0;      // initial Tool.PtMeasPar.Retract, mm
    bool homed = false;      // the machine starts homed
    std::optional<Vec3> home; // the home position; the machine's own when not given
    QByteArray toolName = "Probe1";
    // The simulated operator's manual probings, in order: each time the user
    // is enabled with a session open, the next one is probed (the ball comes
    // to the part along the surface normal at the point, mm) and reported as
    // an event under E0000 in the PtMeas report format.
    QList<Vec3> manualTouches;
};

class IppSession : public QObject {
    Q_OBJECT
public:
    IppSession(std::shared_ptr<const IppServedMachine> machine, const IppServerConfig& config,
                  QObject* parent = nullptr);

    // One line from the client (without its terminator).
    void receive(const Ipp::LineReader::Line& line);
    // The client is gone: motion stops where it is, queued commands are
    // dropped, the session ends. The machine keeps its position and homing.
    void disconnectClient();

    // The whole-path check of a straight move of the probe ball from `from`
    // to `to`: a text naming the collision, or empty when the path is free.
    // Every move (GoTo, Home, the approach of PtMeas) is checked before it
    // starts; a collision answers error 2504 and the probe stays. By default
    // the probe ball's whole path is checked against the part.
    std::function<std::optional<QString>(const Vec3& from, const Vec3& to)> collisionCheck;

    // The operator probes the part by hand near `point` (mm), coming along
    // the surface normal there: reported as an event under E0000, in the
    // report format of PtMeas; the probe stays at the contact. False when no
    // session is open, the user is not enabled or no surface is near.
    bool manualTouch(const Vec3& point);

    Vec3 position() const;
    bool inSession() const { return session; }
    bool inErrorState() const { return errorState; }
    bool isUserEnabled() const { return userEnabled; }
    bool moving() const { return motionTimer.isActive(); }
    int commandsRun() const { return nRun; }
    // The tool's speeds as set (mm/s).
    double goToSpeed() const { return gotoSpeed; }
    double ptMeasSpeed() const { return ptmeasSpeed; }

signals:
    // A whole response line, with CR LF.
    void send(const QByteArray& line);

private:
    using Terms = QList<Ipp::Term>;
    // A contact as the PtMeas report format (OnPtMeasReport) gives it.
    Terms reportOf(const Contact& contact) const;
    struct Running {
        Ipp::Command command;
        Terms data;
        Vec3 from, to;
        Ipp::ErrorInfo error; // code 0: none
    };

    void runNext();
    void execute(const Ipp::Command& cmd);
    void executeFast(const Ipp::Command& cmd);
    void finish(); // the running command's data and completion
    void fail(const Ipp::Tag& tag, int code, const QByteArray& method, const QString& detail = {});
    void enterErrorState();
    // Starts a move of the running command; false (and the error sent) when
    // the move is refused.
    bool move(const Vec3& target);
    std::optional<Terms> properties(const Terms& args, bool set, QString& why);
    double* property(const QByteArray& name);

    std::shared_ptr<const IppServedMachine> served;
    IppServerConfig config;
    Vec3 pos;
    bool session = false;
    bool homed = false;
    bool errorState = false;
    bool userEnabled = true;
    qsizetype nextManualTouch = 0;
    QByteArray tool;
    QByteArray foundTool;
    Terms report; // OnPtMeasReport's items
    double gotoSpeed = 0, gotoAccel = 0, ptmeasSpeed = 0, ptmeasAccel = 0;
    double approach = 0, search = 0, retract = 0;

    QList<Ipp::Command> queue;
    std::optional<Running> running;
    QTimer motionTimer;
    QElapsedTimer motionClock;
    double motionSeconds = 0;
    int nRun = 0;
    bool draining = false;
};
