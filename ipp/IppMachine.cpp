/*
 * Drives an I++ DME measuring machine through IppClient as the host's machine, converting between
 * the host's unit and the millimetres sent on the wire. start() runs the session setup as a chain
 * of commands, each sent from the previous one's callback, and reports failures to its own
 * callback. After that, move, readPosition, probe and operatorTouch send commands through call(),
 * which counts them in inFlight, notes when an error leaves the machine in its error state, and
 * turns any unexpected failure into a single onFault. pos follows the probe's position in host
 * units after each completed command. abort() and end() queue AbortE and ClearAllErrors so the
 * machine leaves its error state before the next command or EndSession.
 */
#include "ipp/IppMachine.h"


#include <QJsonObject>
#include <cmath>

using namespace Ipp;

// A contact as the machine reported it, in the host's unit.
struct IppContact {
    Vec3 centre; // the ball centre
    Vec3 point;  // the surface point
    Vec3 normal; // unit, towards the probe side
};

namespace {

// The value of the data item `name` (X(1.5) -> 1.5; IJK(a, b, c) -> its numbers).
QList<double> item(const QList<Term>& data, const char* name) {
    // Only the first Name term matching `name` is read; non-number arguments are skipped, and an
    // absent item gives an empty list, so a caller's value(0) then reads 0.
    for (const Term& t : data)
        if (t.kind == Term::Kind::Name && t.text == name) {
            QList<double> out;
            for (const Term& a : t.args)
                if (a.kind == Term::Kind::Number)
                    out << a.number;
            return out;
        }
    return {};
}

std::optional<Vec3> vecItem(const QList<Term>& data) {
    const QList<double> x = item(data, "X"), y = item(data, "Y"), z = item(data, "Z");
    // Each axis must carry exactly one number: X(1) Y(2) Z() gives no position.
    if (x.size() != 1 || y.size() != 1 || z.size() != 1)
        return std::nullopt;
    return Vec3{x[0], y[0], z[0]};
}

Term axis(const char* name, double mm) {
    // For example axis("X", 12.5) builds X(12.5); the value is already in millimetres.
    return Term::name(name, {Term::num(mm)});
}

} // namespace

IppMachine::IppMachine(IppClient& client_, const HostConfig& config_, QObject* parent)
    : QObject(parent), client(client_), config(config_) {
    // The operator's probing arrives as a data event under E0000 while the
    // user is enabled.
    connect(&client, &IppClient::event, this, [this](const Response& r) {
        if (failed)
            return;
        // Position reports are data lines under the event tag that OnMoveReportE was sent under;
        // the millimetres become host units.
        if (positionReports && r.tag == *positionReports && r.kind == Response::Kind::Data) {
            if (const std::optional<Vec3> p = vecItem(r.data); p && onPosition)
                onPosition(*p * (1 / mmPerUnit()), 0);
            return;
        }
        // A warning the machine reports on its own goes to the log; one that
        // stops motion has already failed the connection.
        if (r.kind == Response::Kind::Error && !StopsMotion(r.error.severity)) {
            if (onNote)
                onNote(IppUnsolicitedErrorText(r.error));
            return;
        }
        // Only data under E0000, and only while an operator's touch is awaited, counts as the
        // operator's probing.
        if (!manualProbe || r.kind != Response::Kind::Data || !r.tag.event || r.tag.number != 0)
            return;
        // Clearing manualProbe before the call means a second data event is ignored, and lets the
        // handler install a new one.
        const auto handle = std::exchange(manualProbe, nullptr);
        handle(r);
    });
}

IppMachine::~IppMachine() = default;

void IppMachine::fail(const QString& message) {
    // Only the first failure is reported; later ones are dropped, and so is any pending operator
    // touch.
    if (failed)
        return;
    failed = true;
    manualProbe = nullptr;
    if (onFault)
        onFault(MachineFault{kHostMachineFailure, message, true});
}

void IppMachine::call(const QByteArray& method, const QList<Term>& args, int timeoutMs,
                      std::function<void(const IppClient::Reply&)> ok) {
    // The guard drops a reply that arrives after this machine is destroyed.
    QPointer<IppMachine> self(this);
    // inFlight counts commands sent through call() whose callback has not yet run; end() uses it
    // to decide whether to abort.
    ++inFlight;
    client.send(method, args, timeoutMs, [self, ok = std::move(ok)](const IppClient::Reply& r) {
        if (!self)
            return;
        --self->inFlight;
        if (r.error && StopsMotion(r.error->severity))
            self->needsClear = true; // the machine is in its error state
        // After a failure, or while ending, replies are counted but neither `ok` nor onFault runs.
        if (self->failed || self->ending)
            return;
        if (r.ok)
            return ok(r);
        // While an abort is outstanding, a command ended with kTransactionAborted is expected, not
        // a fault.
        if (self->aborting > 0 && r.error && r.error->code == kTransactionAborted)
            return; // the command the agent aborted
        // `ok` runs only on success; any other failure faults with the client's text.
        self->fail(r.failure);
    });
}

void IppMachine::start(std::function<void(const QString&)> done) {
    // Shared so that each step of the chain calls back through the same `done`.
    auto finish = std::make_shared<std::function<void(const QString&)>>(std::move(done));
    auto refuse = [this, finish](const QString& why) {
        // Setting failed also makes every later move, probe and reply handler refuse or drop its
        // work.
        failed = true;
        (*finish)(why);
    };
    // Failures before the machine is ready go to `done`, not to onFailure.
    auto step = [this, refuse](const QByteArray& method, const QList<Term>& args,
                               std::function<void(const IppClient::Reply&)> next) {
        QPointer<IppMachine> self(this);
        // Setup steps bypass call(): they are not counted in inFlight, and each has a 30 s limit.
        client.send(method, args, 30000, [self, refuse, next](const IppClient::Reply& r) {
            if (!self || self->failed)
                return;
            if (!r.ok)
                return refuse(r.failure);
            next(r);
        });
    };
    step("StartSession", {}, [=, this](const IppClient::Reply&) {
        step("IsHomed", {}, [=, this](const IppClient::Reply& r) {
            // A missing IsHomed item reads 0 and is refused like an answer of 0.
            if (item(r.data, "IsHomed").value(0) != 1)
                return refuse(QStringLiteral("the measuring machine at %1 is not homed: home it "
                                             "before the task")
                                  .arg(client.machineName()));
            step("GetProp", {Term::name("Tool.Name"), Term::name("Tool.GoToPar.Speed")},
                 [=, this](const IppClient::Reply& r) {
                     for (const Term& t : r.data)
                         if (t.text == "Tool.Name" && t.args.size() == 1)
                             tool = t.args[0].text;
                     // 0 when the machine gives no speed; IppTravelTimeoutMs treats 0 as unknown.
                     gotoSpeed = item(r.data, "Tool.GoToPar.Speed").value(0);
                     if (tool.isEmpty() || tool == "NoTool" || tool == "UnDefTool")
                         return refuse(QStringLiteral("the measuring machine at %1 has no tool "
                                                      "active")
                                           .arg(client.machineName()));
                     // The speeds asked for, if any; else the machine's stay.
                     const double f = config.inches ? 25.4 : 1.0;
                     QList<Term> speeds;
                     if (moveSpeed > 0)
                         speeds << Term::name("Tool.GoToPar.Speed", {Term::num(moveSpeed * f)});
                     if (probeSpeed > 0)
                         speeds << Term::name("Tool.PtMeasPar.Speed", {Term::num(probeSpeed * f)});
                     // The asked speed then replaces the machine's in the travel timeouts.
                     if (moveSpeed > 0)
                         gotoSpeed = moveSpeed * f;
                     auto report = [=, this](const IppClient::Reply&) {
                     // Makes every PtMeas report X, Y, Z, IJK and ER, which contactOf requires.
                     step("OnPtMeasReport",
                          {Term::name("X"), Term::name("Y"), Term::name("Z"), Term::name("IJK"),
                           Term::name("ER")},
                          [=, this](const IppClient::Reply&) {
                              step("Get", {Term::name("X"), Term::name("Y"), Term::name("Z")},
                                   [=, this](const IppClient::Reply& r) {
                                       const std::optional<Vec3> p = vecItem(r.data);
                                       if (!p)
                                           return refuse(QStringLiteral(
                                               "the measuring machine did not tell its position"));
                                       // The machine reports millimetres; pos is kept in host
                                       // units.
                                       pos = *p * (1 / mmPerUnit());
                                       started = true;
                                       // From now on a lost connection ends the task.
                                       connect(&client, &IppClient::connectionFailed, this,
                                               [this](const QString& m) { fail(m); });
                                       (*finish)(QString());
                                   });
                          });
                     };
                     auto setSpeeds = [=, this](const IppClient::Reply& r) {
                         // SetProp is sent only when the caller asked for at least one speed.
                         if (speeds.isEmpty())
                             report(r);
                         else
                             step("SetProp", speeds, report);
                     };
                     // The ball's radius, from a machine that knows it; one
                     // that does not (an error, or 0 for an unqualified tool)
                     // leaves the host's, and each touch's ER is checked.
                     QPointer<IppMachine> self(this);
                     // Sent directly rather than through step(), because an error here is not a
                     // refusal of the session.
                     client.send(
                         "GetProp", {Term::name("Tool.AvrRadius", {}, true)}, 30000,
                         [self, setSpeeds, refuse, f](const IppClient::Reply& r) {
                             if (!self || self->failed)
                                 return;
                             const double radius = item(r.data, "Tool.AvrRadius").value(0);
                             // On an error, ClearAllErrors runs first, and the chain goes on with
                             // the host's diameter.
                             if (!r.ok) {
                                 // It may have left the machine in its error state.
                                 self->client.send("ClearAllErrors", {}, 30000,
                                                          [self, setSpeeds, refuse](
                                                              const IppClient::Reply& c) {
                                                              if (!self || self->failed)
                                                                  return;
                                                              if (!c.ok)
                                                                  return refuse(c.failure);
                                                              setSpeeds(c);
                                                          });
                                 return;
                             }
                             // A NaN, negative or zero radius leaves the host's diameter in place.
                             if (std::isfinite(radius) && radius > 0) {
                                 // For example radius 1.5 mm with inches: 3 / 25.4 ≈ 0.118 in.
                                 const double diameter = 2 * radius / f;
                                 const double given = self->config.probeDiameter;
                                 // Relative tolerance: a diameter of 0.118 allows a difference of
                                 // 1e-9; one of 200 allows 2e-7.
                                 if (self->diameterGiven &&
                                     std::fabs(diameter - given) > 1e-9 * std::max(1.0, diameter))
                                     return refuse(
                                         QStringLiteral("the tool \"%1\" has a ball diameter of "
                                                        "%2 mm, --probe-diameter says %3 mm")
                                             .arg(QString::fromLatin1(self->tool))
                                             .arg(2 * radius)
                                             .arg(given * f));
                                 // From here contactOf checks each touch's ER against the
                                 // machine's diameter.
                                 self->config.probeDiameter = diameter;
                             }
                             setSpeeds(r);
                         });
                 });
        });
    });
}

void IppMachine::reportPositions(double seconds, double mm, std::function<void()> done) {
    // Without a started session there is nothing to report; `done` still runs.
    if (failed || !started)
        return done();
    QPointer<IppMachine> self(this);
    // The tag is kept so the event handler can recognise the reports that follow.
    positionReports = client.send(
        "OnMoveReportE",
        {Term::name("Time", {Term::num(seconds)}), Term::name("Dis", {Term::num(mm)}),
         Term::name("X"), Term::name("Y"), Term::name("Z")},
        30000, [self, done](const IppClient::Reply& r) {
            if (!self)
                return;
            if (r.ok || self->failed)
                return done();
            // Refused: reports stop being matched. Only an error that stops motion needs
            // ClearAllErrors before `done`.
            self->positionReports.reset();
            if (!r.error || !StopsMotion(r.error->severity))
                return done();
            self->client.send("ClearAllErrors", {}, 30000, [self, done](const IppClient::Reply& c) {
                if (self && !c.ok)
                    self->fail(c.failure);
                done();
            });
        });
}

void IppMachine::move(const Vec3& target, Done done) {
    if (failed || !started)
        return fail(QStringLiteral("the measuring machine is not ready for a move"));
    const double f = mmPerUnit();
    // The axes that change; all three for a move that stays.
    QList<Term> args;
    static const char* const names[] = {"X", "Y", "Z"};
    // Only the changed axes are sent: from pos (0,0,5) to (0,0,10) the command is GoTo(Z(10·f)).
    for (int a = 0; a < 3; ++a)
        if (target[a] != pos[a])
            args << axis(names[a], target[a] * f);
    // GoTo needs at least one axis, so a move to where the probe already is sends all three.
    if (args.isEmpty())
        for (int a = 0; a < 3; ++a)
            args << axis(names[a], target[a] * f);
    // The distance is in millimetres, matching gotoSpeed.
    const int timeout = IppTravelTimeoutMs(norm(target - pos) * f, gotoSpeed);
    call("GoTo", args, timeout, [this, target, done](const IppClient::Reply&) {
        // pos follows the target only once the machine completes the move.
        pos = target;
        MachineStep step;
        step.position = pos;
        done(step);
    });
}

void IppMachine::readPosition(Done done) {
    if (failed || !started)
        return fail(QStringLiteral("the measuring machine is not ready for a position read"));
    call("Get", {Term::name("X"), Term::name("Y"), Term::name("Z")}, 30000,
         [this, done](const IppClient::Reply& r) {
             const std::optional<Vec3> p = vecItem(r.data);
             if (!p)
                 return fail(QStringLiteral("the measuring machine did not tell its position"));
             // The machine's answer replaces pos, correcting any drift from the tracked position.
             pos = *p * (1 / mmPerUnit());
             MachineStep step;
             step.position = pos;
             done(step);
         });
}

void IppMachine::probe(const ProbeRequest& request, Done done) {
    if (failed || !started)
        return fail(QStringLiteral("the measuring machine is not ready for a probing"));
    const double f = mmPerUnit();
    const Vec3& n = request.normal;
    // The distances go first: the probing leaves once the machine has them.
    if (request.approach * f != setApproach || request.search * f != setSearch) {
        setApproach = request.approach * f;
        setSearch = request.search * f;
        // The reply is ignored on success, but a refusal still faults through call().
        call("SetProp",
             {Term::name("Tool.PtMeasPar.Approach", {Term::num(setApproach)}),
              Term::name("Tool.PtMeasPar.Search", {Term::num(setSearch)})},
             30000, [](const IppClient::Reply&) {});
    }
    const Vec3 nominalMm = request.nominal * f;
    // Path to the approach point plus twice approach and search: pos (0,0,10) mm, nominal (0,0,0),
    // normal (0,0,1), approach 2, search 3 gives 8 + 10 = 18 mm.
    const double travel = norm(nominalMm + n * (request.approach * f) - pos * f) +
                          2 * (request.approach + request.search) * f;
    call("PtMeas",
         {axis("X", nominalMm.x), axis("Y", nominalMm.y), axis("Z", nominalMm.z),
          Term::name("IJK", {Term::num(n.x), Term::num(n.y), Term::num(n.z)})},
         IppTravelTimeoutMs(travel, gotoSpeed), [this, n, done](const IppClient::Reply& r) {
             ++probings;
             QString why;
             const std::optional<IppContact> c = contactOf(r.data, why);
             if (!c)
                 return fail(why);
             // After the touch the probe stands at the ball centre.
             pos = c->centre;
             MachineStep step;
             step.centre = c->centre;
             step.point = c->point;
             // Taken from the requested normal, not from the machine's IJK.
             step.touchDirection = -n;
             step.position = pos;
             done(step);
         });
}

std::optional<IppContact> IppMachine::contactOf(const QList<Term>& data, QString& why) const {
    const double f = mmPerUnit();
    const std::optional<Vec3> point = vecItem(data);
    const QList<double> ijk = item(data, "IJK");
    const QList<double> er = item(data, "ER");
    if (!point || ijk.size() != 3 || er.size() != 1) {
        why = QStringLiteral("the measuring machine's probing report lacks X, Y, Z, IJK or ER");
        return std::nullopt;
    }
    const Vec3 normal = unit(Vec3{ijk[0], ijk[1], ijk[2]});
    // The negated test also rejects a NaN length from a zero IJK vector.
    if (!(norm(normal) > 0) || !std::isfinite(er[0])) {
        why = QStringLiteral("the measuring machine's probing report has no direction");
        return std::nullopt;
    }
    // ER is the ball radius in millimetres.
    const double radius = er[0] / f;
    // The diameter compared is either the host's or, after start(), the one read from
    // Tool.AvrRadius.
    if (std::fabs(2 * radius - config.probeDiameter) > 1e-9 * std::max(1.0, radius)) {
        why = QStringLiteral("the tool \"%1\" has a ball diameter of %2 mm, the host was told %3 mm")
                  .arg(QString::fromLatin1(tool))
                  .arg(2 * er[0])
                  .arg(config.probeDiameter * f);
        return std::nullopt;
    }
    IppContact c;
    c.point = *point * (1 / f);
    c.normal = normal;
    // The centre is the surface point moved out along the normal by ER: point (10,0,0) mm, normal
    // (1,0,0), ER 1.5 gives (11.5,0,0) mm, then host units.
    c.centre = (*point + normal * er[0]) * (1 / f);
    return c;
}

void IppMachine::operatorTouch(const QString&, Done done) {
    if (failed || !started)
        return fail(QStringLiteral("the measuring machine is not ready for the operator's touch"));
    // Installed before EnableUser, so probing data that follows it is caught by the event handler.
    manualProbe = [this, done](const Response& r) {
        QString why;
        const std::optional<IppContact> c = contactOf(r.data, why);
        if (!c)
            return fail(why);
        ++probings;
        // The user is locked out again, then the position is read, because the operator moved the
        // probe by hand.
        call("DisableUser", {}, 30000, [this, done, c](const IppClient::Reply&) {
            call("Get", {Term::name("X"), Term::name("Y"), Term::name("Z")}, 30000,
                 [this, done, c](const IppClient::Reply& r) {
                     const std::optional<Vec3> at = vecItem(r.data);
                     if (!at)
                         return fail(QStringLiteral("the measuring machine did not tell its "
                                                    "position"));
                     // The probe stands where the operator left it.
                     pos = *at * (1 / mmPerUnit());
                     MachineStep step;
                     step.centre = c->centre;
                     step.point = c->point;
                     // Opposite the machine's reported normal; no requested direction exists for a
                     // manual touch.
                     step.touchDirection = unit(-c->normal);
                     step.position = pos;
                     done(step);
                 });
        });
    };
    // Only a refusal matters; it faults through call().
    call("EnableUser", {}, 30000, [](const IppClient::Reply&) {});
}

void IppMachine::abort() {
    const bool awaitingOperator = manualProbe != nullptr;
    manualProbe = nullptr;
    // The abort leaves the machine in its error state; ClearAllErrors goes
    // right behind it (the client sends it once the abort is complete), so
    // whatever the agent sends next finds it cleared.
    ++aborting;
    QPointer<IppMachine> self(this);
    client.abort([self](const IppClient::Reply& r) {
        if (self && !r.ok && !self->ending)
            self->fail(r.failure);
    });
    // The client holds this line until AbortE completes, so the clear lands after the abort.
    client.send("ClearAllErrors", {}, 30000, [self](const IppClient::Reply& r) {
        if (!self)
            return;
        --self->aborting;
        // needsClear drops only when the clear succeeds.
        if (r.ok)
            self->needsClear = false;
        else if (!self->ending)
            self->fail(r.failure);
    });
    // An operator's touch still awaited: once the errors are cleared, the
    // user goes back to being locked out.
    if (awaitingOperator)
        call("DisableUser", {}, 30000, [](const IppClient::Reply&) {});
}

void IppMachine::end(std::function<void()> done) {
    // From now on replies to call() are ignored, so nothing here reaches onFault.
    ending = true;
    manualProbe = nullptr;
    auto endSession = [this, done] {
        // `done` runs whether EndSession succeeds or not.
        client.send("EndSession", {}, 10000, [done](const IppClient::Reply&) { done(); });
    };
    // A machine in its error state takes nothing but ClearAllErrors: what
    // still runs is stopped and the errors are cleared before the session ends.
    if (inFlight > 0)
        client.abort([](const IppClient::Reply&) {});
    // Any of these may have left the machine in its error state, where EndSession would be
    // refused.
    if (inFlight > 0 || aborting > 0 || needsClear)
        client.send("ClearAllErrors", {}, 10000,
                    [endSession](const IppClient::Reply&) { endSession(); });
    else
        endSession();
}
