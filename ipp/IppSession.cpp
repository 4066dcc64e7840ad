#include "ipp/IppSession.h"

#include "host/VectorState.h"

#include <cmath>

using namespace Ipp;

namespace {

constexpr qsizetype kMaxQueue = 1024; // commands waiting; more answer "Buffer full"

// Method names of the session and of the fast queue.
bool isFast(const QByteArray& name) {
    return name == "AbortE" || name == "GetErrStatusE";
}

// The number of a term such as X(10.5); empty when it is none.
std::optional<double> numberOf(const Term& t) {
    if (t.kind == Term::Kind::Number)
        return t.number;
    if (t.kind == Term::Kind::Name && t.args.size() == 1 && t.args[0].kind == Term::Kind::Number)
        return t.args[0].number;
    return std::nullopt;
}

QString textOf(const Vec3& v) {
    return QStringLiteral("(%1, %2, %3)").arg(v.x, 0, 'g', 10).arg(v.y, 0, 'g', 10).arg(v.z, 0, 'g', 10);
}

} // namespace

IppSession::IppSession(std::shared_ptr<const IppServedMachine> machine_, const IppServerConfig& config_,
                             QObject* parent)
    : QObject(parent), served(std::move(machine_)), config(config_) {
    pos = config.home ? *config.home : served->homePosition();
    homed = config.homed;
    tool = config.toolName;
    gotoSpeed = ptmeasSpeed = config.speed;
    approach = config.approach;
    search = config.search;
    retract = config.retract;
    report = {Term::name("X", {}, true), Term::name("Y", {}, true), Term::name("Z", {}, true)};
    // The simulated machine stops a probe path that would enter the part, as
    // the direct simulator does.
    collisionCheck = [this](const Vec3& from, const Vec3& to) -> std::optional<QString> {
        return served->collision(from, to, config.probeRadius);
    };
    motionTimer.setSingleShot(true);
    connect(&motionTimer, &QTimer::timeout, this, [this] {
        finish();
        runNext();
    });
}

Vec3 IppSession::position() const {
    if (!running || !motionTimer.isActive() || motionSeconds <= 0)
        return pos;
    const double f = std::min(1.0, motionClock.elapsed() / (1000.0 * motionSeconds));
    return running->from + (running->to - running->from) * f;
}

void IppSession::receive(const LineReader::Line& line) {
    if (line.overlong) {
        emit send(ErrorLine(Tag{false, 0}, StandardError(kProtocolError, "",
                                                         QStringLiteral("line too long"))));
        return;
    }
    LineFault fault;
    const std::optional<Command> cmd = ParseCommand(line.text, &fault);
    if (!cmd) {
        // A line whose tag cannot be read is answered under the server's tag.
        const Tag tag = fault.tag && fault.tag->number != 0 ? *fault.tag : Tag{false, 0};
        emit send(ErrorLine(tag, StandardError(fault.code, "", fault.detail)));
        return;
    }
    emit send(AckLine(cmd->tag));
    if (cmd->tag.event || isFast(cmd->name)) {
        if (!isFast(cmd->name))
            return fail(cmd->tag, kProtocolError, cmd->name,
                        QStringLiteral("only methods of the fast queue take an event tag"));
        return executeFast(*cmd);
    }
    if (queue.size() >= kMaxQueue)
        return fail(cmd->tag, kBufferFull, cmd->name);
    queue.append(*cmd);
    runNext();
}

void IppSession::disconnectClient() {
    if (running && motionTimer.isActive()) {
        pos = position();
        motionTimer.stop();
    }
    running.reset();
    queue.clear();
    session = false;
    errorState = false;
}

void IppSession::fail(const Tag& tag, int code, const QByteArray& method, const QString& detail) {
    emit send(ErrorLine(tag, StandardError(code, method, detail)));
}

void IppSession::enterErrorState() {
    errorState = true;
}

void IppSession::executeFast(const Command& cmd) {
    if (!session)
        return fail(cmd.tag, kProtocolError, cmd.name, QStringLiteral("StartSession() first"));
    if (!cmd.args.isEmpty())
        return fail(cmd.tag, kIncorrectArguments, cmd.name);
    if (cmd.name == "GetErrStatusE") {
        emit send(DataLine(cmd.tag, {Term::name("ErrStatus", {Term::num(errorState ? 1 : 0)})}));
        emit send(DoneLine(cmd.tag));
        return;
    }
    // AbortE: the running command and every queued one end with "Transaction
    // aborted"; motion stops where it is.
    if (running) {
        pos = position();
        motionTimer.stop();
        const Tag tag = running->command.tag;
        const QByteArray name = running->command.name;
        running.reset();
        fail(tag, kTransactionAborted, name);
    }
    const QList<Command> dropped = std::exchange(queue, {});
    for (const Command& c : dropped)
        fail(c.tag, kTransactionAborted, c.name);
    enterErrorState();
    emit send(DoneLine(cmd.tag));
}

void IppSession::runNext() {
    if (draining) // queued commands run in a loop, not nested
        return;
    draining = true;
    while (!running && !queue.isEmpty())
        execute(queue.takeFirst());
    draining = false;
}

bool IppSession::move(const Vec3& target) {
    Running& r = *running;
    if (collisionCheck) {
        if (const std::optional<QString> hit = collisionCheck(r.from, target)) {
            r.error = StandardError(kCollision, r.command.name, *hit);
            return false;
        }
    }
    r.to = target;
    return true;
}

void IppSession::execute(const Command& cmd) {
    ClearUpperVectorState();
    ++nRun;
    const QByteArray& name = cmd.name;
    const Terms& args = cmd.args;
    auto done = [&](const Terms& data = {}) {
        if (!data.isEmpty())
            emit send(DataLine(cmd.tag, data));
        emit send(DoneLine(cmd.tag));
    };
    auto noArgs = [&] {
        if (args.isEmpty())
            return true;
        fail(cmd.tag, kIncorrectArguments, name, QStringLiteral("%1() takes no arguments")
                                                     .arg(QString::fromLatin1(name)));
        return false;
    };

    if (name == "StartSession") {
        if (!noArgs())
            return;
        if (session)
            return fail(cmd.tag, kProtocolError, name, QStringLiteral("the session is open"));
        session = true;
        errorState = false;
        return done();
    }
    if (!session)
        return fail(cmd.tag, kProtocolError, name, QStringLiteral("StartSession() first"));
    if (errorState && name != "ClearAllErrors" && name != "EndSession")
        return fail(cmd.tag, kUseClearAllErrors, name);

    if (name == "EndSession") {
        if (!noArgs())
            return;
        session = false;
        errorState = false;
        return done();
    }
    if (name == "ClearAllErrors") {
        if (!noArgs())
            return;
        errorState = false;
        return done();
    }
    if (name == "GetDMEVersion") {
        if (noArgs())
            done({Term::name("DMEVersion", {Term::str("1.7")})});
        return;
    }
    if (name == "GetMachineClass") {
        if (noArgs())
            done({Term::name("GetMachineClass", {Term::name("CartCMM", {}, false)})});
        return;
    }
    if (name == "IsHomed") {
        if (noArgs())
            done({Term::name("IsHomed", {Term::num(homed ? 1 : 0)})});
        return;
    }
    if (name == "EnableUser" || name == "DisableUser") {
        if (!noArgs())
            return;
        userEnabled = name == "EnableUser";
        done();
        // The scripted operator takes the next manual point once allowed to.
        if (userEnabled && nextManualTouch < config.manualTouches.size()) {
            const Vec3 point = config.manualTouches[nextManualTouch++];
            QMetaObject::invokeMethod(this, [this, point] { manualTouch(point); },
                                      Qt::QueuedConnection);
        }
        return;
    }
    if (name == "IsUserEnabled") {
        if (noArgs())
            done({Term::name("IsUserEnabled", {Term::num(userEnabled ? 1 : 0)})});
        return;
    }
    if (name == "ChangeTool" || name == "SetTool" || name == "FindTool") {
        if (args.size() != 1 || args[0].kind != Term::Kind::String)
            return fail(cmd.tag, kIncorrectArguments, name,
                        QStringLiteral("one tool name in quotes"));
        const QByteArray& wanted = args[0].text;
        if (wanted != config.toolName && wanted != "RefTool" && wanted != "NoTool")
            return fail(cmd.tag, kToolNotFound, name, QString::fromLatin1(wanted));
        (name == "FindTool" ? foundTool : tool) = wanted;
        return done();
    }
    if (name == "GetProp" || name == "SetProp") {
        QString why;
        const std::optional<Terms> data = properties(args, name == "SetProp", why);
        if (!data)
            return fail(cmd.tag, kBadProperty, name, why);
        return done(*data);
    }
    if (name == "OnPtMeasReport") {
        static const QByteArray known[] = {"X", "Y", "Z", "IJK", "ER"};
        if (args.isEmpty())
            return fail(cmd.tag, kIncorrectArguments, name);
        for (const Term& a : args)
            if (a.kind != Term::Kind::Name || !a.call || !a.args.isEmpty() ||
                std::find(std::begin(known), std::end(known), a.text) == std::end(known))
                return fail(cmd.tag, kArgumentNotRecognized, name, QString::fromLatin1(a.toText()));
        report = args;
        return done();
    }
    if (name == "Get") {
        Terms data;
        const Vec3 p = position();
        for (const Term& a : args) {
            if (a.kind == Term::Kind::Name && a.call && a.args.isEmpty() &&
                (a.text == "X" || a.text == "Y" || a.text == "Z"))
                data << Term::name(a.text, {Term::num(p[a.text[0] - 'X'])});
            else
                return fail(cmd.tag, kArgumentNotRecognized, name,
                            QString::fromLatin1(a.toText()));
        }
        if (data.isEmpty())
            return fail(cmd.tag, kIncorrectArguments, name);
        return done(data);
    }

    const bool isGoTo = name == "GoTo", isPtMeas = name == "PtMeas", isHome = name == "Home";
    if (!isGoTo && !isPtMeas && !isHome)
        return fail(cmd.tag, kUnsupportedCommand, name);
    if (!homed && !isHome)
        return fail(cmd.tag, kBadContext, name, QStringLiteral("the machine is not homed"));

    // Motion: X(), Y(), Z() (each optional, the others keep the position) and,
    // for PtMeas, IJK().
    Vec3 target = pos;
    std::optional<Vec3> ijk;
    if (isHome) {
        if (!noArgs())
            return;
        target = config.home ? *config.home : served->homePosition();
    }
    for (const Term& a : args) {
        if (isHome)
            break;
        if (a.kind == Term::Kind::Name && a.text.size() == 1 && a.text[0] >= 'X' &&
            a.text[0] <= 'Z') {
            const std::optional<double> v = numberOf(a);
            if (!v)
                return fail(cmd.tag, kBadArgument, name, QString::fromLatin1(a.toText()));
            target[a.text[0] - 'X'] = *v;
        } else if (isPtMeas && a.kind == Term::Kind::Name && a.text == "IJK" && a.args.size() == 3 &&
                   std::all_of(a.args.begin(), a.args.end(),
                               [](const Term& t) { return t.kind == Term::Kind::Number; })) {
            ijk = Vec3{a.args[0].number, a.args[1].number, a.args[2].number};
        } else {
            return fail(cmd.tag, kArgumentNotRecognized, name, QString::fromLatin1(a.toText()));
        }
    }

    running = Running{cmd, {}, pos, pos, {}};
    double travel = 0;
    double speed = gotoSpeed;
    if (isPtMeas) {
        if (tool == "NoTool")
            return running.reset(), fail(cmd.tag, kBadContext, name, QStringLiteral("no tool"));
        const Vec3 n = unit(ijk ? *ijk : pos - target);
        if (!(norm(n) > 0))
            return running.reset(), fail(cmd.tag, kVectorHasNoNorm, name);
        const Vec3 start = target + n * approach;
        if (!move(start)) {
            const ErrorInfo error = running->error;
            running.reset();
            enterErrorState();
            return emit send(ErrorLine(cmd.tag, error));
        }
        travel = norm(start - pos);
        const std::optional<Contact> contact =
            served->contact(start, -n, approach + search, config.probeRadius);
        if (!contact) {
            // The probe searched to the end and went back to its start.
            running->to = start;
            running->error = StandardError(kSurfaceNotFound, name,
                                           QStringLiteral("none within %1 mm of %2 along %3")
                                               .arg(approach + search)
                                               .arg(textOf(target), textOf(-n)));
            travel += 2 * (approach + search);
        } else {
            const Vec3 end = contact->centre + n * retract;
            running->to = end;
            travel += contact->travel + retract;
            // The surface point as the machine compensates it: the ball centre
            // moved back by the radius along the surface normal.
            running->data = reportOf(*contact);
        }
        speed = std::min(gotoSpeed, ptmeasSpeed);
    } else {
        if (!move(target)) {
            const ErrorInfo error = running->error;
            running.reset();
            enterErrorState();
            return emit send(ErrorLine(cmd.tag, error));
        }
        travel = norm(target - pos);
        if (isHome)
            homed = true;
    }
    motionSeconds = speed > 0 ? travel / speed : 0;
    if (motionSeconds > 0) {
        motionClock.start();
        motionTimer.start(int(std::ceil(motionSeconds * 1000)));
        return;
    }
    finish();
}

QList<Term> IppSession::reportOf(const Contact& contact) const {
    Terms data;
    const Vec3 surface = contact.centre - contact.normal * config.probeRadius;
    for (const Term& item : report) {
        if (item.text == "IJK")
            data << Term::name("IJK", {Term::num(contact.normal.x), Term::num(contact.normal.y),
                                       Term::num(contact.normal.z)});
        else if (item.text == "ER")
            data << Term::name("ER", {Term::num(config.probeRadius)});
        else
            data << Term::name(item.text, {Term::num(surface[item.text[0] - 'X'])});
    }
    return data;
}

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
    return true;
}

void IppSession::finish() {
    if (!running)
        return;
    Running r = std::move(*running);
    running.reset();
    pos = r.to;
    if (r.error.code != 0) {
        enterErrorState();
        emit send(ErrorLine(r.command.tag, r.error));
        return;
    }
    if (!r.data.isEmpty())
        emit send(DataLine(r.command.tag, r.data));
    emit send(DoneLine(r.command.tag));
}

double* IppSession::property(const QByteArray& name) {
    struct Entry {
        const char* name;
        double IppSession::*field;
    };
    static const Entry entries[] = {
        {"GoToPar.Speed", &IppSession::gotoSpeed},
        {"GoToPar.Accel", &IppSession::gotoAccel},
        {"PtMeasPar.Speed", &IppSession::ptmeasSpeed},
        {"PtMeasPar.Accel", &IppSession::ptmeasAccel},
        {"PtMeasPar.Approach", &IppSession::approach},
        {"PtMeasPar.Search", &IppSession::search},
        {"PtMeasPar.Retract", &IppSession::retract},
    };
    for (const Entry& e : entries)
        if (name == e.name)
            return &(this->*e.field);
    return nullptr;
}

std::optional<QList<Term>> IppSession::properties(const Terms& args, bool set, QString& why) {
    if (args.isEmpty()) {
        why = QStringLiteral("no property");
        return std::nullopt;
    }
    // Checked in full first, so a refused SetProp changes nothing.
    Terms data;
    QList<std::pair<double*, double>> writes;
    for (const Term& a : args) {
        why = QString::fromLatin1(a.toText());
        if (a.kind != Term::Kind::Name || !a.call)
            return std::nullopt;
        const qsizetype dot = a.text.indexOf('.');
        const QByteArray owner = a.text.left(dot), path = a.text.mid(dot + 1);
        if (dot < 0 || (owner != "Tool" && owner != "FoundTool"))
            return std::nullopt;
        const QByteArray& which = owner == "Tool" ? tool : foundTool;
        if (which.isEmpty())
            return std::nullopt;
        if (path == "Name" && !set && a.args.isEmpty()) {
            data << Term::name(a.text, {Term::str(which)});
            continue;
        }
        // The ball's radius as qualified: the probe's for its own tool, none
        // for the others. It cannot be set.
        if (path == "AvrRadius" && !set && a.args.isEmpty()) {
            data << Term::name(a.text, {Term::num(which == config.toolName ? config.probeRadius : 0)});
            continue;
        }
        double* field = property(path);
        if (!field)
            return std::nullopt;
        if (set) {
            if (a.args.size() != 1 || a.args[0].kind != Term::Kind::Number || a.args[0].number < 0)
                return std::nullopt;
            writes << std::pair{field, a.args[0].number};
        } else {
            if (!a.args.isEmpty())
                return std::nullopt;
            data << Term::name(a.text, {Term::num(*field)});
        }
    }
    for (const auto& [field, value] : writes)
        *field = value;
    why.clear();
    return data;
}
