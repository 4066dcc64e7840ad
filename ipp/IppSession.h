#pragma once

// An I++ DME server session over the machine it serves, without sockets: it is
// fed the client's lines and sends back response lines. Every length is in
// millimetres, as I++ DME speaks.
//
// Commands of the standard queue run one after the other in the order they
// came: each is acknowledged ("&") when it arrives, and its data ("#"), its
// errors ("!") and its completion ("%") follow when it has run, so nothing of
// a later transaction comes before an earlier one's "%". Every transaction
// ends with "%", one that failed included. The fast queue's methods (AbortE,
// GetErrStatusE, GetPropE, OnMoveReportE) come with an event tag and run at
// once. A line whose tag cannot be read is answered under E0000.
//
// An error of severity 2 or more ends every transaction still waiting (error
// 0006) and leaves the machine in the error state until ClearAllErrors(), as
// AbortE() does; meanwhile only ClearAllErrors(), GetErrStatusE(),
// GetXtdErrStatus(), AbortE() and EndSession() are served, the rest refused
// with error 0514. An error's text is the standard's for its number; what
// went wrong in detail goes to note(), for the server's log.
//
// Motion takes the time its travel needs at the tool's speeds (GoToPar for
// moves, PtMeasPar for the search of a probing) unless the machine moves at
// once; AbortE() stops it where it is. No move leaves the travel limits or
// takes longer than a day.

#include "ipp/IppProtocol.h"
#include "ipp/IppServedMachine.h"
#include "ipp/IppToolParameters.h"

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>
#include <functional>
#include <map>
#include <memory>

struct IppServerConfig {
    double probeRadius = 1;   // the probe's ball radius, mm
    double speed = 0;         // the tools' default GoTo and PtMeas speed, mm/s; 0: moves take no
                              // time (the speeds then default to the fastest)
    double approach = 2;      // the tools' default Tool.PtMeasPar.Approach, mm
    double search = 5;        // the tools' default Tool.PtMeasPar.Search, mm
    double retract = 0;       // the tools' default Tool.PtMeasPar.Retract, mm
    bool homed = false;       // the machine starts homed
    std::optional<Vec3> home; // the home position; the machine's own when not given
    std::optional<TravelLimits> limits; // the travel limits; the machine's own when not given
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
    // Whether the queue takes another command. While it does not, the caller
    // holds the client's next lines back (their acknowledgement waits) until
    // accepting().
    bool canAccept() const;
    // The client is gone: motion stops where it is, queued commands and
    // daemons are dropped, the session ends. The machine keeps its position,
    // its homing and its active tool; everything the client set (the tools'
    // parameters, the report format, the error state) is back at the
    // machine's defaults for the next one.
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
    // The active tool's speeds as set (mm/s).
    double goToSpeed() const;
    double ptMeasSpeed() const;

signals:
    // A whole response line, with CR LF.
    void send(const QByteArray& line);
    // The queue takes commands again after it was full.
    void accepting();
    // A line for the server's log: the details of an error.
    void note(const QString& text);

private:
    using Terms = QList<Ipp::Term>;
    using Handler = void (IppSession::*)(const Ipp::Command&);
    // A command waiting its turn; a line refused as it was read waits too,
    // so its error keeps the order of the transactions.
    struct Queued {
        Ipp::Command command;
        int fault = 0;
        QString detail;
    };
    // One straight stretch of a motion and the time it takes.
    struct Leg {
        Vec3 to;
        double seconds = 0;
    };
    struct Running {
        Ipp::Command command;
        Terms data;
        Vec3 from;
        QList<Leg> legs;
        int error = 0; // the error the command ends with once its motion is done
        QString detail;
    };
    // The position daemon of OnMoveReportE.
    struct MoveDaemon {
        Ipp::Tag tag;
        Terms items;
        std::optional<double> seconds, distance; // report when either has passed
        Vec3 reported;
        QElapsedTimer sinceReport;
    };

    static Handler handler(const QByteArray& name);
    void enqueue(Queued queued);
    void runNext();
    void execute(const Queued& queued);
    void executeFast(const Ipp::Command& cmd);
    void done(const Ipp::Command& cmd, const QList<Terms>& dataLines = {});
    // The error ends the transaction: its line, then "%".
    void fail(const Ipp::Command& cmd, int code, const QString& detail = {});
    void warn(const Ipp::Command& cmd, int code, const QString& detail);
    void unsolicited(int code, const QByteArray& method, const QString& detail);
    void logError(const Ipp::Tag& tag, const Ipp::ErrorInfo& error, const QString& detail);
    void enterErrorState(const Ipp::ErrorInfo& error);
    void abortQueued();
    void queueShrunk();
    bool noArgs(const Ipp::Command& cmd);
    // The answer of a method without arguments: one data item.
    void reply(const Ipp::Command& cmd, const Ipp::Term& data);

    // The methods.
    void startSession(const Ipp::Command& cmd);
    void endSession(const Ipp::Command& cmd);
    void clearAllErrors(const Ipp::Command& cmd);
    void getDmeVersion(const Ipp::Command& cmd);
    void getMachineClass(const Ipp::Command& cmd);
    void isHomed(const Ipp::Command& cmd);
    void enableUser(const Ipp::Command& cmd);
    void disableUser(const Ipp::Command& cmd);
    void isUserEnabled(const Ipp::Command& cmd);
    void getXtdErrStatus(const Ipp::Command& cmd);
    void stopDaemon(const Ipp::Command& cmd);
    void stopAllDaemons(const Ipp::Command& cmd);
    void enumTools(const Ipp::Command& cmd);
    void getChangeToolAction(const Ipp::Command& cmd);
    void changeTool(const Ipp::Command& cmd);
    void getProp(const Ipp::Command& cmd) { properties(cmd, false); }
    void setProp(const Ipp::Command& cmd) { properties(cmd, true); }
    void onPtMeasReport(const Ipp::Command& cmd);
    void get(const Ipp::Command& cmd);
    void home(const Ipp::Command& cmd);
    void goTo(const Ipp::Command& cmd);
    void ptMeas(const Ipp::Command& cmd);
    void abortE(const Ipp::Command& cmd);
    void getErrStatusE(const Ipp::Command& cmd);
    void onMoveReportE(const Ipp::Command& cmd);

    void properties(const Ipp::Command& cmd, bool set);
    // The items of Get (`probing` false) or OnPtMeasReport, each asked once;
    // empty (and the error answered) when one cannot be asked: `unknown` for
    // a name this machine does not report, `wrongList` for none or one twice.
    std::optional<Terms> items(const Ipp::Command& cmd, bool probing, int unknown, int wrongList);
    // One tool name in quotes, known to the machine; empty (and the error
    // answered) when the arguments are not that.
    std::optional<QByteArray> toolArgument(const Ipp::Command& cmd);
    // The target of GoTo or PtMeas: X(), Y(), Z() given replace the position's.
    std::optional<Vec3> target(const Ipp::Command& cmd, std::optional<Vec3>* ijk);
    // 0 when the machine can move straight from `from` to `to`, else the
    // error number, with a detail.
    int refuseMove(const Vec3& from, const Vec3& to, QString& detail) const;
    double legSeconds(const Vec3& from, const Vec3& to, double speed) const;
    void startMotion(Running motion);
    void finish(); // the running command's data and completion
    void stopMotion();

    // An item of Get, of a report or of a daemon, at the ball centre p; for a
    // probing's report, at its contact.
    Ipp::Term item(const Ipp::Term& asked, const Vec3& p, const Contact* contact = nullptr) const;
    Terms reportOf(const Contact& contact) const;
    void reportMove();

    std::shared_ptr<const IppServedMachine> served;
    IppServerConfig config;
    TravelLimits limits;
    bool instant = false; // motion takes no time

    // The machine: kept from one client to the next.
    Vec3 pos;
    bool homed = false;
    QByteArray tool;
    std::map<QByteArray, IppToolParameters> tools;
    qsizetype nextManualTouch = 0;

    // The client's session.
    bool session = false;
    bool errorState = false;
    Ipp::ErrorInfo lastError;
    bool userEnabled = true;
    QByteArray foundTool;
    Terms report; // OnPtMeasReport's items
    std::optional<MoveDaemon> daemon;

    QList<Queued> queue;
    bool queueFull = false;
    std::optional<Running> running;
    QTimer motionTimer;
    QTimer daemonTimer;
    QElapsedTimer motionClock;
    int nRun = 0;
    bool draining = false;
};
