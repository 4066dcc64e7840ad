/*
 * Turns I++ command lines into answers for one simulated machine. Each parsed line is acknowledged
 * at once. Event-tagged fast methods run immediately, and every other command goes into a queue
 * that runNext works through one command at a time. Home, GoTo and PtMeas build a Running of timed
 * legs. motionTimer ends the motion, finish() answers it, and then the queue moves on, while
 * position() interpolates along the legs in between. Errors whose severity stops motion hold the
 * session in an error state and abort the queue. A single move daemon reports positions on
 * daemonTimer, and each tool name keeps its own IppToolParameters.
 */
#include "ipp/IppSession.h"

#include "host/VectorState.h"

#include <QSet>
#include <cmath>

using namespace Ipp;

namespace {

// enqueue sets queueFull once the queue reaches this size, so canAccept turns false and the server
// stops reading. queueShrunk emits accepting once the queue is back below it.
constexpr qsizetype kMaxQueue = 1024;     // commands waiting; more wait for their Ack
// startMotion refuses longer motions. 86400 s is 86,400,000 ms, which stays well inside the int
// that QTimer::start takes.
constexpr double kMaxMoveSeconds = 86400; // what the motion timer keeps, with room
constexpr int kDaemonTickMs = 100;        // at most ten position reports a second
// onMoveReportE refuses a smaller Time(), and reportMove also waits at least this long between two
// reports when only Dis() is set.
constexpr double kMinReportSeconds = 0.1; // the shortest Time() of a position daemon
// The fixed probe's angles, degrees: it stands vertical.
constexpr double kToolA = 0, kToolB = 0;

// The three names stored in tools and in foundTool. UnDefTool is never a key of tools; it marks
// that no FindTool has succeeded.
const char* const kRefTool = "RefTool";
const char* const kNoTool = "NoTool";
const char* const kUndefinedTool = "UnDefTool";

// The fast queue's methods. receive requires an event tag on exactly these names and refuses an
// event tag on any other name.
bool isFast(const QByteArray& name) {
    return name == "AbortE" || name == "GetErrStatusE" || name == "GetPropE" ||
           name == "OnMoveReportE";
}

// The one number of a term such as X(10.5); empty when it is not that.
std::optional<double> numberOf(const Term& t) {
    // X(10.5) gives 10.5. X(), X(1, 2) and X("a") give empty.
    if (t.kind == Term::Kind::Name && t.args.size() == 1 && t.args[0].kind == Term::Kind::Number)
        return t.args[0].number;
    return std::nullopt;
}

// A name in call form with no arguments, such as X(), but not X or X(1).
bool isQuery(const Term& t) {
    return t.kind == Term::Kind::Name && t.call && t.args.isEmpty();
}

// The axis of X, Y or Z; -1 for any other name.
int linearAxis(const Term& t) {
    // The single character is mapped by its distance from 'X', so X is 0, Y is 1 and Z is 2. Names
    // such as XY or x give -1.
    if (t.kind != Term::Kind::Name || t.text.size() != 1 || t.text[0] < 'X' || t.text[0] > 'Z')
        return -1;
    return t.text[0] - 'X';
}

// Why an item cannot be asked of Get (`probing` false) or of a probing's
// report (true): an error number, or 0 when this machine reports it. IJK, ER
// and Q belong to probings only; R() is a rotary table's, which a CartCMM
// has not; the probe turns about two axes, not three.
int itemError(const Term& t, bool probing, int unknown) {
    // `unknown` is chosen by the caller: kBadProperty for daemons and reports,
    // kArgumentNotRecognized for Get. It is returned both for non-queries such as X(3) and for
    // names this machine does not know.
    if (!isQuery(t))
        return unknown;
    if (linearAxis(t) >= 0 || t.text == "Tool.A" || t.text == "Tool.B")
        return 0;
    // Get(IJK()) gives kBadContext, Get(ER()) and Get(Q()) give kBadArgument, and a probing report
    // accepts all three.
    if (t.text == "IJK" || t.text == "ER" || t.text == "Q")
        return probing ? 0 : t.text == "IJK" ? kBadContext : kBadArgument;
    if (t.text == "R" || t.text == "Tool.C")
        return kBadArgument;
    return unknown;
}

// The unit vector along v, for any finite v however large or small; zero
// when v has no direction.
Vec3 direction(const Vec3& v) {
    // Dividing by the largest magnitude first hands unit a vector whose biggest component is one,
    // so (0, 3e-310, 4e-310) becomes (0, 0.75, 1) before it is normalised. An all-zero vector or
    // an infinite component gives the zero vector.
    const double scale = std::max({std::fabs(v.x), std::fabs(v.y), std::fabs(v.z)});
    if (!(scale > 0) || !std::isfinite(scale))
        return {};
    return unit(v * (1 / scale));
}

// Ten significant digits, for the details of error messages.
QString textOf(const Vec3& v) {
    return QStringLiteral("(%1, %2, %3)")
        .arg(v.x, 0, 'g', 10)
        .arg(v.y, 0, 'g', 10)
        .arg(v.z, 0, 'g', 10);
}

// IsHomed(1) or IsHomed(0): the integer form the status replies use.
Term boolean(const QByteArray& name, bool value) {
    return Term::name(name, {Term::integer(value ? 1 : 0)});
}

} // namespace

IppSession::IppSession(std::shared_ptr<const IppServedMachine> machine_,
                       const IppServerConfig& config_, QObject* parent)
    : QObject(parent), served(std::move(machine_)), config(config_) {
    // Limits and home from the config override the machine's own, and position() starts from that
    // home.
    limits = config.limits ? *config.limits : served->travelLimits();
    // A speed of zero, a negative speed or NaN makes every leg take 0 s, so each motion finishes
    // inside startMotion.
    instant = !(config.speed > 0);
    pos = config.home ? *config.home : served->homePosition();
    homed = config.homed;
    tool = config.toolName;
    IppToolParameters::Defaults defaults;
    defaults.speed = instant ? IppToolParameters::kMaxSpeed : config.speed;
    defaults.approach = config.approach;
    defaults.search = config.search;
    defaults.retract = config.retract;
    // The configured probe, the reference tool and the empty tool all start from the same
    // defaults. emplace leaves an existing entry alone, so a repeated name keeps one entry.
    for (const QByteArray& name : {config.toolName, QByteArray(kRefTool), QByteArray(kNoTool)})
        tools.emplace(name, IppToolParameters(defaults));
    foundTool = kUndefinedTool;
    // The simulated machine stops a probe path that would enter the part, as
    // the direct simulator does.
    collisionCheck = [this](const Vec3& from, const Vec3& to) -> std::optional<QString> {
        return served->collision(from, to, config.probeRadius);
    };
    motionTimer.setSingleShot(true);
    // A timed motion ends here: finish() sends its answer, then the queue that waited behind it
    // goes on.
    connect(&motionTimer, &QTimer::timeout, this, [this] {
        finish();
        runNext();
    });
    // The timer only runs while a motion runs or a report is still due; reportMove stops it
    // otherwise.
    daemonTimer.setInterval(kDaemonTickMs);
    connect(&daemonTimer, &QTimer::timeout, this, &IppSession::reportMove);
}

double IppSession::goToSpeed() const {
    // tools.at cannot throw here, because `tool` is only ever the configured name or a name
    // toolArgument found among the keys.
    return tools.at(tool).act(IppToolParameters::GoToSpeed);
}

double IppSession::ptMeasSpeed() const {
    return tools.at(tool).act(IppToolParameters::PtMeasSpeed);
}

// pos is only updated at the end of a motion. While the timer runs, the elapsed time is walked
// through the legs. With legs of 2 s and 3 s, at 3.5 s the probe is half way along the second leg.
// Legs of 0 s are skipped.
Vec3 IppSession::position() const {
    if (!running || !motionTimer.isActive())
        return pos;
    double t = motionClock.elapsed() / 1000.0;
    Vec3 from = running->from;
    for (const Leg& leg : running->legs) {
        if (t < leg.seconds)
            return from + (leg.to - from) * (t / leg.seconds);
        t -= leg.seconds;
        from = leg.to;
    }
    return from;
}

// The server asks this before reading each line; see kMaxQueue.
bool IppSession::canAccept() const {
    return queue.size() < kMaxQueue;
}

// Linear lookup by exact name. SetTool and FindTool share changeTool, which branches on cmd.name,
// and GetPropE shares getProp. Unknown names give nullptr.
IppSession::Handler IppSession::handler(const QByteArray& name) {
    static const std::pair<const char*, Handler> kMethods[] = {
        {"StartSession", &IppSession::startSession},
        {"EndSession", &IppSession::endSession},
        {"ClearAllErrors", &IppSession::clearAllErrors},
        {"GetDMEVersion", &IppSession::getDmeVersion},
        {"GetMachineClass", &IppSession::getMachineClass},
        {"IsHomed", &IppSession::isHomed},
        {"EnableUser", &IppSession::enableUser},
        {"DisableUser", &IppSession::disableUser},
        {"IsUserEnabled", &IppSession::isUserEnabled},
        {"GetXtdErrStatus", &IppSession::getXtdErrStatus},
        {"StopDaemon", &IppSession::stopDaemon},
        {"StopAllDaemons", &IppSession::stopAllDaemons},
        {"EnumTools", &IppSession::enumTools},
        {"GetChangeToolAction", &IppSession::getChangeToolAction},
        {"ChangeTool", &IppSession::changeTool},
        {"SetTool", &IppSession::changeTool},
        {"FindTool", &IppSession::changeTool},
        {"GetProp", &IppSession::getProp},
        {"SetProp", &IppSession::setProp},
        {"OnPtMeasReport", &IppSession::onPtMeasReport},
        {"Get", &IppSession::get},
        {"Home", &IppSession::home},
        {"GoTo", &IppSession::goTo},
        {"PtMeas", &IppSession::ptMeas},
        // The fast queue's.
        {"AbortE", &IppSession::abortE},
        {"GetErrStatusE", &IppSession::getErrStatusE},
        {"GetPropE", &IppSession::getProp},
        {"OnMoveReportE", &IppSession::onMoveReportE},
    };
    for (const auto& [known, h] : kMethods)
        if (name == known)
            return h;
    return nullptr;
}

void IppSession::receive(const LineReader::Line& line) {
    // An overlong line gets no Ack: its tag is not trusted, so the error goes out under the
    // server's event tag.
    if (line.overlong)
        return unsolicited(kProtocolError, "ReadLine",
                           QStringLiteral("a line longer than %1 bytes").arg(kMaxLine));
    LineFault fault;
    const std::optional<Command> cmd = ParseCommand(line.text, &fault);
    if (!cmd) {
        const QByteArray method = fault.method.isEmpty() ? QByteArray("ReadLine") : fault.method;
        // A line whose tag cannot be read, or whose tag is number 0, gets no Ack and only an
        // unsolicited error.
        if (!fault.tag || fault.tag->number == 0)
            return unsolicited(fault.code, method, fault.detail);
        // A readable tag is acknowledged as usual. The error then comes at once for an event tag,
        // or in queue order otherwise, so it keeps its place among the other answers.
        const Command c{*fault.tag, method, {}};
        emit send(AckLine(c.tag));
        if (c.tag.event)
            return fail(c, fault.code, fault.detail);
        return enqueue({c, fault.code, fault.detail});
    }
    emit send(AckLine(cmd->tag));
    if (cmd->tag.event) {
        if (isFast(cmd->name))
            return executeFast(*cmd);
        // A known method sent with an event tag is a protocol error; an unknown one is reported as
        // unsupported.
        return fail(*cmd, handler(cmd->name) ? kProtocolError : kUnsupportedCommand,
                    QStringLiteral("only the fast queue's methods take an event tag"));
    }
    // A fast method sent without an event tag is still queued, so it fails in order, as the parse
    // faults do.
    if (isFast(cmd->name))
        return enqueue(
            {*cmd, kProtocolError, QStringLiteral("the fast queue's methods take an event tag")});
    enqueue({*cmd, 0, {}});
}

// The command may run right here when nothing is running. queueFull remembers that accepting must
// be emitted once room returns.
void IppSession::enqueue(Queued queued) {
    queue.append(std::move(queued));
    if (!canAccept())
        queueFull = true;
    runNext();
}

void IppSession::queueShrunk() {
    if (queueFull && canAccept()) {
        queueFull = false;
        emit accepting();
    }
}

// A timed motion leaves `running` set and stops the loop until motionTimer fires. Instant motions
// finish inside execute, so the loop goes on to the next command.
void IppSession::runNext() {
    if (draining) // queued commands run in a loop, not nested
        return;
    draining = true;
    while (!running && !queue.isEmpty())
        execute(queue.takeFirst());
    draining = false;
    queueShrunk();
}

// Ends everything a client set up, but pos, homed and the active tool stay for the next client.
// The tools' parameters return to their defaults.
void IppSession::disconnectClient() {
    stopMotion();
    running.reset();
    // The queued commands are dropped without answers, since there is no client left to take them.
    queue.clear();
    queueShrunk();
    daemon.reset();
    daemonTimer.stop();
    session = false;
    errorState = false;
    lastError = {};
    userEnabled = true;
    foundTool = kUndefinedTool;
    report.clear();
    for (auto& [name, parameters] : tools)
        parameters.reset();
}

void IppSession::stopMotion() {
    if (motionTimer.isActive()) {
        // pos is taken before the timer stops, because position() interpolates only while the
        // timer is active.
        pos = position();
        motionTimer.stop();
    }
}

void IppSession::done(const Command& cmd, const QList<Terms>& dataLines) {
    for (const Terms& data : dataLines)
        emit send(DataLine(cmd.tag, data));
    emit send(DoneLine(cmd.tag));
}

// Logged only when there is a detail. The code is padded to four digits, so 12 prints as 0012.
void IppSession::logError(const Tag& tag, const ErrorInfo& e, const QString& detail) {
    if (!detail.isEmpty())
        emit note(QStringLiteral("%1 %2: error %3 (%4): %5")
                      .arg(QString::fromLatin1(tag.text()), QString::fromLatin1(e.method))
                      .arg(e.code, 4, 10, QLatin1Char('0'))
                      .arg(QString::fromLatin1(e.text), detail));
}

// Error then Done. An error severe enough to stop motion also enters the error state, which aborts
// everything still queued.
void IppSession::fail(const Command& cmd, int code, const QString& detail) {
    const ErrorInfo e = StandardError(code, cmd.name);
    emit send(ErrorLine(cmd.tag, e));
    logError(cmd.tag, e, detail);
    emit send(DoneLine(cmd.tag));
    if (StopsMotion(e.severity))
        enterErrorState(e);
}

// The error line without its Done: the caller goes on and sends the Done itself.
void IppSession::warn(const Command& cmd, int code, const QString& detail) {
    const ErrorInfo e = StandardError(code, cmd.name);
    emit send(ErrorLine(cmd.tag, e));
    logError(cmd.tag, e, detail);
}

// Not tied to a command, so there is no Done. It can still abort the queue.
void IppSession::unsolicited(int code, const QByteArray& method, const QString& detail) {
    const ErrorInfo e = StandardError(code, method);
    const Tag server{true, 0};
    emit send(ErrorLine(server, e));
    logError(server, e, detail);
    if (StopsMotion(e.severity))
        enterErrorState(e);
}

// The queue is aborted even when no session is open or the error state already holds.
void IppSession::enterErrorState(const ErrorInfo& error) {
    // Without a session there is nothing to hold: StartSession() clears. The
    // first error is the one that holds the machine.
    if (session && !errorState) {
        errorState = true;
        lastError = error;
    }
    abortQueued();
}

void IppSession::abortQueued() {
    // The queue is emptied before any answer is sent. Each dropped command ends with "Transaction
    // aborted" and its Done.
    const QList<Queued> dropped = std::exchange(queue, {});
    for (const Queued& q : dropped) {
        emit send(ErrorLine(q.command.tag, StandardError(kTransactionAborted, q.command.name)));
        emit send(DoneLine(q.command.tag));
    }
    queueShrunk();
}

// On arguments it answers with the error and Done itself, so callers simply return.
bool IppSession::noArgs(const Command& cmd) {
    if (cmd.args.isEmpty())
        return true;
    fail(cmd, kIncorrectArguments,
         QStringLiteral("%1() takes no arguments").arg(QString::fromLatin1(cmd.name)));
    return false;
}

void IppSession::execute(const Queued& queued) {
    ClearUpperVectorState();
    // Checks run in this order: a fault stored at parse time, an unknown method, no session (only
    // StartSession and EndSession pass), and the error state (only ClearAllErrors, GetXtdErrStatus
    // and EndSession pass).
    ++nRun;
    const Command& cmd = queued.command;
    if (queued.fault)
        return fail(cmd, queued.fault, queued.detail);
    const Handler h = handler(cmd.name);
    if (!h)
        return fail(cmd, kUnsupportedCommand);
    if (!session && cmd.name != "StartSession" && cmd.name != "EndSession")
        return fail(cmd, kProtocolError, QStringLiteral("no session: StartSession() first"));
    if (session && errorState && cmd.name != "ClearAllErrors" && cmd.name != "GetXtdErrStatus" &&
        cmd.name != "EndSession")
        return fail(cmd, kUseClearAllErrors);
    (this->*h)(cmd);
}

// handler cannot return nullptr here: receive only calls this for isFast names, and all four are
// in the table.
void IppSession::executeFast(const Command& cmd) {
    ClearUpperVectorState();
    if (!session)
        return fail(cmd, kProtocolError, QStringLiteral("no session: StartSession() first"));
    if (errorState && cmd.name != "AbortE" && cmd.name != "GetErrStatusE")
        return fail(cmd, kUseClearAllErrors);
    (this->*handler(cmd.name))(cmd);
}

// --- The session and the server's state

void IppSession::startSession(const Command& cmd) {
    if (!noArgs(cmd))
        return;
    // A second StartSession is refused and the open session is kept.
    if (session)
        return fail(cmd, kProtocolError, QStringLiteral("a session is open"));
    // It clears the errors and sets the report format; the tools keep what
    // an earlier session of this client set.
    session = true;
    errorState = false;
    lastError = {};
    // Each new session reports X, Y and Z for probings until OnPtMeasReport changes this.
    report = {Term::name("X"), Term::name("Y"), Term::name("Z")};
    done(cmd);
}

// It leaves the error state as it is; the next StartSession clears it.
void IppSession::endSession(const Command& cmd) {
    // It never fails, and ends what it can without a session, too.
    daemon.reset();
    daemonTimer.stop();
    session = false;
    done(cmd);
}

// Commands already aborted stay aborted; this only lets new commands run again.
void IppSession::clearAllErrors(const Command& cmd) {
    if (!noArgs(cmd))
        return;
    errorState = false;
    lastError = {};
    done(cmd);
}

// The data becomes a single data line before the Done.
void IppSession::reply(const Command& cmd, const Term& data) {
    if (noArgs(cmd))
        done(cmd, {{data}});
}

void IppSession::getDmeVersion(const Command& cmd) {
    reply(cmd, Term::name("DMEVersion", {Term::str(kDmeVersion)}));
}

void IppSession::getMachineClass(const Command& cmd) {
    // CartCMM is written without parentheses, since call is false.
    reply(cmd, Term::name("GetMachineClass", {Term::name("CartCMM", {}, false)}));
}

void IppSession::isHomed(const Command& cmd) {
    reply(cmd, boolean("IsHomed", homed));
}

void IppSession::enableUser(const Command& cmd) {
    if (!noArgs(cmd))
        return;
    userEnabled = true;
    done(cmd);
    // The scripted operator takes the next manual point once allowed to.
    if (nextManualTouch < config.manualTouches.size()) {
        const Vec3 point = config.manualTouches[nextManualTouch++];
        QMetaObject::invokeMethod(
            this, [this, point] { manualTouch(point); }, Qt::QueuedConnection);
    }
}

void IppSession::disableUser(const Command& cmd) {
    if (!noArgs(cmd))
        return;
    userEnabled = false;
    done(cmd);
}

void IppSession::isUserEnabled(const Command& cmd) {
    reply(cmd, boolean("IsUserEnabled", userEnabled));
}

void IppSession::getErrStatusE(const Command& cmd) {
    reply(cmd, boolean("ErrStatus", errorState));
}

// Three status data lines come first, then the error that holds the machine, then Done.
void IppSession::getXtdErrStatus(const Command& cmd) {
    if (!noArgs(cmd))
        return;
    for (const Term& status : {boolean("IsHomed", homed), boolean("IsUserEnabled", userEnabled),
                               boolean("ErrStatus", errorState)})
        emit send(DataLine(cmd.tag, {status}));
    // The error that holds the machine, as it was reported.
    if (errorState && lastError.code != 0)
        emit send(ErrorLine(cmd.tag, lastError));
    done(cmd);
}

void IppSession::abortE(const Command& cmd) {
    if (!noArgs(cmd))
        return;
    // The running command and every queued one end with "Transaction
    // aborted"; motion stops where it is. Daemons go on.
    if (running) {
        // The running command never reaches finish(): the timer is stopped and `running` is
        // cleared, so its answer is sent here.
        stopMotion();
        const Command aborted = running->command;
        running.reset();
        emit send(ErrorLine(aborted.tag, StandardError(kTransactionAborted, aborted.name)));
        emit send(DoneLine(aborted.tag));
    }
    // With a session open, this leaves the session in the error state until ClearAllErrors, and
    // the queue is aborted.
    enterErrorState(StandardError(kTransactionAborted, cmd.name));
    done(cmd);
}

// --- Daemons

void IppSession::onMoveReportE(const Command& cmd) {
    // Only one move daemon exists at a time. For example, OnMoveReportE(Time(0.5), X(), Y())
    // reports X and Y at most every half second while the probe moves. Each item is checked as for
    // Get, since IJK, ER and Q belong to probings only.
    if (daemon)
        return fail(
            cmd, kDaemonAlreadyExists,
            QStringLiteral("%1 reports already").arg(QString::fromLatin1(daemon->tag.text())));
    MoveDaemon d;
    d.tag = cmd.tag;
    QSet<QByteArray> seen;
    for (const Term& a : cmd.args) {
        if (seen.contains(a.text))
            return fail(cmd, kBadProperty, QString::fromLatin1(a.text) + " twice");
        seen.insert(a.text);
        if (a.text == "Time" || a.text == "Dis") {
            const std::optional<double> v = numberOf(a);
            if (!v || *v < (a.text == "Time" ? kMinReportSeconds : 0))
                return fail(cmd, kBadProperty,
                            QString::fromLatin1(a.toText()) +
                                ": Time(0.1) or more, Dis(0) or more");
            (a.text == "Time" ? d.seconds : d.distance) = *v;
            continue;
        }
        if (const int code = itemError(a, false, kBadProperty))
            return fail(cmd, code, QString::fromLatin1(a.toText()));
        // Items are stored as bare names, so item() later sees X and not X().
        d.items << Term::name(a.text);
    }
    // Dis(0) counts as set, because the optional has a value, and then any movement is far enough.
    if (d.items.isEmpty() || (!d.seconds && !d.distance))
        return fail(cmd, kBadProperty, QStringLiteral("Time() or Dis() and the items to report"));
    // The first report waits until the probe has left where it stands now.
    d.reported = position();
    daemon = d;
    // When nothing moves yet, startMotion starts the timer with the next motion.
    if (moving())
        daemonTimer.start();
    done(cmd);
}

void IppSession::stopDaemon(const Command& cmd) {
    // The argument must be a bare, unquoted five-character name that ParseTag reads as an event
    // tag. It is compared with the single daemon's tag.
    const std::optional<Tag> tag = cmd.args.size() == 1 && cmd.args[0].kind == Term::Kind::Name &&
                                           !cmd.args[0].call && cmd.args[0].text.size() == 5
                                       ? ParseTag(cmd.args[0].text)
                                       : std::nullopt;
    if (!tag || !tag->event)
        return fail(cmd, kIncorrectArguments, QStringLiteral("the daemon's event tag"));
    if (!daemon || !(daemon->tag == *tag))
        return fail(cmd, kDaemonDoesNotExist, QString::fromLatin1(tag->text()));
    daemon.reset();
    daemonTimer.stop();
    done(cmd);
}

void IppSession::stopAllDaemons(const Command& cmd) {
    if (!noArgs(cmd))
        return;
    // A missing daemon only warns: the command still ends with Done.
    if (!daemon)
        warn(cmd, kNoDaemonsActive, {});
    daemon.reset();
    daemonTimer.stop();
    done(cmd);
}

// With Dis(5) and no Time, a probe that is 6 mm from the last report and 0.2 s after it is
// reported. At 0.05 s it is not yet reported, but the report stays due and the timer keeps
// ticking. Before any report `since` is infinite, so the first qualifying movement is reported at
// once.
void IppSession::reportMove() {
    if (!daemon) {
        daemonTimer.stop();
        return;
    }
    const Vec3 p = position();
    const double since =
        daemon->sinceReport.isValid() ? daemon->sinceReport.elapsed() / 1000.0 : HUGE_VAL;
    const bool moved = p != daemon->reported;
    const bool far = daemon->distance && norm(p - daemon->reported) > *daemon->distance;
    const bool late = daemon->seconds && since >= *daemon->seconds;
    if (moved && since >= kMinReportSeconds && (far || late)) {
        Terms data;
        for (const Term& asked : daemon->items)
            data << item(asked, p);
        emit send(DataLine(daemon->tag, data));
        daemon->reported = p;
        daemon->sinceReport.start();
    }
    // Standing still, a report is still due once its time has passed.
    const bool due = p != daemon->reported && (daemon->seconds || far);
    if (moving() || due) {
        if (!daemonTimer.isActive())
            daemonTimer.start();
    } else {
        daemonTimer.stop();
    }
}

// --- Tools and their properties

std::optional<QByteArray> IppSession::toolArgument(const Command& cmd) {
    // Exactly one quoted name that is a key of tools. A failed FindTool also forgets the tool
    // found earlier.
    if (cmd.args.size() != 1 || cmd.args[0].kind != Term::Kind::String) {
        fail(cmd, kIncorrectArguments, QStringLiteral("one tool name in quotes"));
        return std::nullopt;
    }
    const QByteArray& name = cmd.args[0].text;
    if (tools.count(name) == 0) {
        if (cmd.name == "FindTool")
            foundTool = kUndefinedTool;
        fail(cmd, kToolNotFound, QString::fromLatin1(name));
        return std::nullopt;
    }
    return name;
}

void IppSession::enumTools(const Command& cmd) {
    if (!noArgs(cmd))
        return;
    done(cmd, {{Term::str(kRefTool)}, {Term::str(kNoTool)}, {Term::str(config.toolName)}});
}

void IppSession::getChangeToolAction(const Command& cmd) {
    if (!toolArgument(cmd))
        return;
    // Every tool of this machine is a switch away, with no offset.
    done(cmd, {{Term::name("ChangeToolAction",
                           {Term::name("Switch", {}, false), Term::name("X", {Term::num(0)}),
                            Term::name("Y", {Term::num(0)}), Term::name("Z", {Term::num(0)})})}});
}

// FindTool only chooses what FoundTool properties refer to. SetTool and ChangeTool make the tool
// active and reset its parameters, and only ChangeTool also disables the user.
void IppSession::changeTool(const Command& cmd) {
    const std::optional<QByteArray> name = toolArgument(cmd);
    if (!name)
        return;
    if (cmd.name == "FindTool") {
        foundTool = *name;
        return done(cmd);
    }
    // A tool that becomes the active one starts from its defaults.
    tool = *name;
    tools.at(tool).reset();
    if (cmd.name == "ChangeTool")
        userEnabled = false;
    done(cmd);
}

// Each argument is Tool.path() or FoundTool.path(...). Tool.Name splits at the first dot into
// owner Tool and path Name. Name can be read even for UnDefTool, and AvrRadius is the probe's
// radius only for the configured tool.
void IppSession::properties(const Command& cmd, bool set) {
    if (cmd.args.isEmpty())
        return fail(cmd, kIncorrectArguments, QStringLiteral("one or more properties"));
    // Checked in full first, so a refused SetProp changes nothing.
    Terms data;
    struct Write {
        IppToolParameters* tool;
        QByteArray path;
        double value;
        QByteArray asked;
    };
    QList<Write> writes;
    for (const Term& a : cmd.args) {
        const QString asked = QString::fromLatin1(a.toText());
        const qsizetype dot = a.text.indexOf('.');
        // With no dot, dot is -1 and the check below fails the argument, so owner and path are
        // never used.
        const QByteArray owner = a.text.left(dot), path = a.text.mid(dot + 1);
        if (a.kind != Term::Kind::Name || !a.call || dot < 0 ||
            (owner != "Tool" && owner != "FoundTool"))
            return fail(cmd, kBadProperty, asked);
        const QByteArray& which = owner == "Tool" ? tool : foundTool;
        const bool readOnly = path == "Name" || path == "AvrRadius";
        if (set && readOnly)
            return fail(cmd, kBadProperty, asked + QStringLiteral(" cannot be set"));
        if (!set && !a.args.isEmpty())
            return fail(cmd, kIncorrectArguments, asked);
        if (path == "Name") {
            data << Term::name(a.text, {Term::str(which)});
            continue;
        }
        if (which == kUndefinedTool)
            return fail(cmd, kToolNotDefined, asked + QStringLiteral(": FindTool() first"));
        if (path == "AvrRadius") {
            // The probe's ball as qualified; the reference and the empty tool
            // have none.
            data << Term::name(a.text,
                               {Term::num(which == config.toolName ? config.probeRadius : 0)});
            continue;
        }
        IppToolParameters& parameters = tools.at(which);
        if (!set) {
            const std::optional<double> v = parameters.get(path);
            if (!v)
                return fail(cmd, kBadProperty, asked);
            data << Term::name(a.text, {Term::num(*v)});
            continue;
        }
        const std::optional<double> v = numberOf(a);
        if (!v)
            return fail(cmd, kBadArgument, asked + QStringLiteral(": one number"));
        // check only validates the value; set applies it in the loop below, once every argument
        // has passed.
        const IppToolParameters::Set result = parameters.check(path, *v);
        if (result == IppToolParameters::Set::Unknown || result == IppToolParameters::Set::ReadOnly)
            return fail(cmd, kBadProperty, asked);
        writes << Write{&parameters, path, *v, a.text};
    }
    // A clamped value is still written, with a warning naming the value actually kept. A SetProp
    // always ends with no data line, because Name and AvrRadius are refused when setting.
    for (const Write& w : writes)
        if (w.tool->set(w.path, w.value) == IppToolParameters::Set::Clamped)
            warn(cmd, kArgumentOutOfRange,
                 QStringLiteral("%1(%2) set to %3")
                     .arg(QString::fromLatin1(w.asked))
                     .arg(w.value)
                     .arg(*w.tool->get(w.path)));
    // A GetProp gives every value on one data line, in the order asked.
    done(cmd, data.isEmpty() ? QList<Terms>{} : QList<Terms>{data});
}

// --- Positions and reports

Term IppSession::item(const Term& asked, const Vec3& p, const Contact* contact) const {
    // The value of one item at position p. IJK is the contact's normal and is zero without a
    // contact, but Get and daemons refuse IJK before they get here.
    const QByteArray& name = asked.text;
    if (const int axis = linearAxis(asked); axis >= 0)
        return Term::name(name, {Term::num(p[axis])});
    if (name == "Tool.A" || name == "Tool.B")
        return Term::name(name, {Term::num(name == "Tool.A" ? kToolA : kToolB)});
    if (name == "IJK") {
        const Vec3 n = contact ? contact->normal : Vec3{};
        return Term::name(name, {Term::num(n.x), Term::num(n.y), Term::num(n.z)});
    }
    if (name == "ER")
        return Term::name(name, {Term::num(config.probeRadius)});
    return Term::name(name, {Term::integer(0)}); // Q: every touch of this probe is good
}

// With the centre at (0, 0, 12), normal (0, 0, 1) and radius 2, the reported point is (0, 0, 10).
QList<Term> IppSession::reportOf(const Contact& contact) const {
    // The surface point as the machine compensates it: the ball centre moved
    // back by the radius along the surface normal.
    const Vec3 surface = contact.centre - contact.normal * config.probeRadius;
    Terms data;
    for (const Term& asked : report)
        data << item(asked, surface, &contact);
    return data;
}

// `unknown` is the error for an unrecognised item, and `wrongList` the error for an empty list or
// a repeated item. The returned terms are bare names in the order asked.
std::optional<QList<Term>> IppSession::items(const Command& cmd, bool probing, int unknown,
                                             int wrongList) {
    if (cmd.args.isEmpty()) {
        fail(cmd, wrongList, QStringLiteral("one or more items"));
        return std::nullopt;
    }
    QSet<QByteArray> seen;
    Terms asked;
    for (const Term& a : cmd.args) {
        const int code = itemError(a, probing, unknown);
        if (code || seen.contains(a.text)) {
            fail(cmd, code ? code : wrongList, QString::fromLatin1(a.toText()));
            return std::nullopt;
        }
        seen.insert(a.text);
        asked << Term::name(a.text);
    }
    return asked;
}

// Sets the items of later PtMeas answers and manual touches.
void IppSession::onPtMeasReport(const Command& cmd) {
    if (const std::optional<Terms> asked = items(cmd, true, kBadProperty, kBadProperty)) {
        report = *asked;
        done(cmd);
    }
}

void IppSession::get(const Command& cmd) {
    const std::optional<Terms> asked =
        items(cmd, false, kArgumentNotRecognized, kIncorrectArguments);
    if (!asked)
        return;
    Terms data;
    const Vec3 p = position();
    for (const Term& a : *asked)
        data << item(a, p);
    done(cmd, {data});
}

// With radius 2, out is 12. The ball starts 12 mm from the surface point along its normal and
// searches 24 mm back through it. A contact moves pos at once, without a motion, and is reported
// under the server's event tag. It is refused without a session, while the user is disabled, or
// while a motion runs.
bool IppSession::manualTouch(const Vec3& point) {
    ClearUpperVectorState();
    if (!session || !userEnabled || running)
        return false;
    Vec3 foot, normal;
    if (!served->nearestSurface(point, foot, normal) || !(norm(normal) > 0))
        return false;
    // From ten millimetres out along the normal at the point, towards it.
    const double out = 10 + config.probeRadius;
    const std::optional<Contact> contact =
        served->contact(foot + normal * out, -normal, 2 * out, config.probeRadius);
    if (!contact)
        return false;
    pos = contact->centre;
    emit send(DataLine(Tag{true, 0}, reportOf(*contact)));
    reportMove();
    return true;
}

// --- Motion

std::optional<Vec3> IppSession::target(const Command& cmd, std::optional<Vec3>* ijk) {
    // Missing axes keep the current coordinates: from (10, 20, 30), X(5) targets (5, 20, 30). A
    // non-null ijk means PtMeas, which takes IJK. Only GoTo takes Tool.A or Tool.B, and only at 0.
    Vec3 to = pos;
    bool axes[3] = {false, false, false};
    for (const Term& a : cmd.args) {
        const QString asked = QString::fromLatin1(a.toText());
        if (const int axis = linearAxis(a); axis >= 0) {
            const std::optional<double> v = numberOf(a);
            if (!v) {
                fail(cmd, kBadArgument, asked);
                return std::nullopt;
            }
            if (axes[axis]) {
                fail(cmd, kIncorrectArguments, asked + QStringLiteral(" twice"));
                return std::nullopt;
            }
            axes[axis] = true;
            to[axis] = *v;
        } else if (ijk && a.kind == Term::Kind::Name && a.text == "IJK") {
            if (a.args.size() != 3 || !std::all_of(a.args.begin(), a.args.end(), [](const Term& t) {
                    return t.kind == Term::Kind::Number;
                })) {
                fail(cmd, kBadArgument, asked);
                return std::nullopt;
            }
            *ijk = Vec3{a.args[0].number, a.args[1].number, a.args[2].number};
        } else if (!ijk && (a.text == "Tool.A" || a.text == "Tool.B") && numberOf(a)) {
            // The fixed probe can only stay at its angles.
            if (*numberOf(a) != (a.text == "Tool.A" ? kToolA : kToolB)) {
                fail(cmd, kBadArgument, asked + QStringLiteral(": the probe's angles are fixed"));
                return std::nullopt;
            }
        } else if (a.text == "R" || a.text == "Tool.C") {
            fail(cmd, kBadArgument, asked);
            return std::nullopt;
        } else {
            fail(cmd, kArgumentNotRecognized, asked);
            return std::nullopt;
        }
    }
    // PtMeas needs at least one axis. GoTo fails only with no arguments at all, so GoTo(Tool.A(0))
    // is a move of zero length.
    if (!axes[0] && !axes[1] && !axes[2] && (ijk || cmd.args.isEmpty())) {
        fail(cmd, kIncorrectArguments, QStringLiteral("X(), Y() or Z() of the target"));
        return std::nullopt;
    }
    return to;
}

// Returns 0 when the move may run, otherwise the error code with its detail. Only the end point is
// checked against the limits, since the start is where the machine stands.
int IppSession::refuseMove(const Vec3& from, const Vec3& to, QString& detail) const {
    if (!limits.contains(to)) {
        detail = QStringLiteral("%1 lies beyond the travel limits %2 to %3")
                     .arg(textOf(to), textOf(limits.min), textOf(limits.max));
        return kMachineLimit;
    }
    const double length = norm(to - from);
    if (!std::isfinite(length)) {
        detail = QStringLiteral("the move from %1 to %2 has no finite length")
                     .arg(textOf(from), textOf(to));
        return kUnableToMove;
    }
    if (collisionCheck)
        if (const std::optional<QString> hit = collisionCheck(from, to)) {
            detail = *hit;
            return kCollision;
        }
    return 0;
}

// For example, 30 mm at 10 mm/s takes 3 s. A speed of 0 gives an infinite or NaN time, which
// startMotion refuses.
double IppSession::legSeconds(const Vec3& from, const Vec3& to, double speed) const {
    return instant ? 0 : norm(to - from) / speed;
}

void IppSession::home(const Command& cmd) {
    if (!noArgs(cmd))
        return;
    const Vec3 to = config.home ? *config.home : served->homePosition();
    QString detail;
    // A home outside the travel limits is reported as an error during homing.
    if (const int code = refuseMove(pos, to, detail))
        return fail(cmd, code == kMachineLimit ? kErrorDuringHome : code, detail);
    // Every motion disables the user; only EnableUser enables it again.
    userEnabled = false;
    startMotion({cmd, {}, pos, {{to, legSeconds(pos, to, goToSpeed())}}, 0, {}});
}

void IppSession::goTo(const Command& cmd) {
    // GoTo and PtMeas refuse to move until a Home has finished.
    if (!homed)
        return fail(cmd, kBadContext, QStringLiteral("the machine is not homed"));
    const std::optional<Vec3> to = target(cmd, nullptr);
    if (!to)
        return;
    QString detail;
    if (const int code = refuseMove(pos, *to, detail))
        return fail(cmd, code, detail);
    userEnabled = false;
    startMotion({cmd, {}, pos, {{*to, legSeconds(pos, *to, goToSpeed())}}, 0, {}});
}

void IppSession::ptMeas(const Command& cmd) {
    if (!homed)
        return fail(cmd, kBadContext, QStringLiteral("the machine is not homed"));
    if (tool == kNoTool)
        return fail(cmd, kBadContext, QStringLiteral("NoTool cannot measure"));
    std::optional<Vec3> ijk;
    const std::optional<Vec3> nominal = target(cmd, &ijk);
    if (!nominal)
        return;
    // Without IJK the probe approaches from where it stands.
    const Vec3 n = direction(ijk ? *ijk : pos - *nominal);
    // From (0, 0, 50) towards the nominal point (0, 0, 10), n is (0, 0, 1). With approach 2, the
    // probe starts from (0, 0, 12) and searches downwards.
    if (!(norm(n) > 0))
        return fail(cmd, kVectorHasNoNorm);
    const IppToolParameters& p = tools.at(tool);
    const double approach = p.act(IppToolParameters::Approach);
    const double search = p.act(IppToolParameters::Search);
    const double retract = p.act(IppToolParameters::Retract);
    const double moveSpeed = p.act(IppToolParameters::GoToSpeed);
    const double probeSpeed = p.act(IppToolParameters::PtMeasSpeed);

    const Vec3 start = *nominal + n * approach;
    QString detail;
    // Only the move from pos to the start goes through refuseMove. The search is cut at the travel
    // limits through reach, and it stops at the first contact.
    if (const int code = refuseMove(pos, start, detail))
        return fail(cmd, code, detail);
    Running r{cmd, {}, pos, {{start, legSeconds(pos, start, moveSpeed)}}, 0, {}};
    // The search may end beyond the travel limits when the surface lies
    // within them.
    const double travel = approach + search;
    // With approach 2 and search 8, travel is 10. From a start 4 mm inside the limit, reach is 4,
    // and a miss is then reported as the machine's limit.
    const double reach = std::min(travel, limits.reach(start, -n));
    const std::optional<Contact> contact = served->contact(start, -n, reach, config.probeRadius);
    if (contact) {
        // A negative retract sends the probe back to its start; otherwise it backs off along n by
        // retract, no further than the limits allow.
        const Vec3 end =
            retract >= 0 ? contact->centre + n * std::min(retract, limits.reach(contact->centre, n))
                         : start;
        r.legs << Leg{contact->centre, legSeconds(start, contact->centre, probeSpeed)}
               << Leg{end, legSeconds(contact->centre, end, moveSpeed)};
        r.data = reportOf(*contact);
    } else {
        // The probe searched to the end and went back to its start.
        const Vec3 end = start - n * reach;
        // A miss still runs the whole motion, and its error is only sent by finish() when the
        // motion ends.
        r.legs << Leg{end, legSeconds(start, end, probeSpeed)}
               << Leg{start, legSeconds(end, start, moveSpeed)};
        r.error = reach < travel ? kMachineLimit : kSurfaceNotFound;
        r.detail = QStringLiteral("none within %1 mm of %2 along %3")
                       .arg(reach)
                       .arg(textOf(*nominal), textOf(-n));
    }
    userEnabled = false;
    startMotion(std::move(r));
}

// The sum is refused when it exceeds kMaxMoveSeconds or is NaN. Milliseconds are rounded up, so
// 2.0004 s runs for 2001 ms. A total of 0 s, as in instant mode, finishes at once.
void IppSession::startMotion(Running motion) {
    double seconds = 0;
    for (const Leg& leg : motion.legs)
        seconds += leg.seconds;
    if (!(seconds <= kMaxMoveSeconds))
        return fail(motion.command, kUnableToMove,
                    QStringLiteral("the motion would take %1 s").arg(seconds));
    running = std::move(motion);
    if (seconds > 0) {
        motionClock.start();
        motionTimer.start(int(std::ceil(seconds * 1000)));
        if (daemon)
            daemonTimer.start();
        return;
    }
    finish();
}

// `running` is cleared before the answers go out. pos becomes the last leg's end, and the daemon
// sees the final position before the Done.
void IppSession::finish() {
    if (!running)
        return;
    Running r = std::move(*running);
    running.reset();
    motionTimer.stop();
    if (!r.legs.isEmpty())
        pos = r.legs.last().to;
    reportMove();
    // A Home that finishes always sets homed, while an aborted one never reaches this point.
    if (r.command.name == "Home")
        homed = true;
    if (r.error != 0)
        return fail(r.command, r.error, r.detail);
    done(r.command, r.data.isEmpty() ? QList<Terms>{} : QList<Terms>{r.data});
}
