// The agent's whole scan through I++ DME against the simulated server gives
// the same command stream and the same points as on the simulated machine
// directly, in millimetres and in inches.
#include "TestHost.h"
#include "Wire.h"
#include <QRegularExpression>
#include <QTcpServer>
#include <QTcpSocket>
#include "ipp/IppHostLink.h"
#include "hostapp/ServedPart.h"
#include "ipp/IppServer.h"
#include "sim/PartFile.h"
#include "sim/SpherePart.h"
#include "hostapp/ScanRun.h"

namespace {

// What one scan run leaves behind, so that the run on the simulator and the run through I++ DME
// can be compared field by field. Only the I++ path fills failures, through the host's
// onMachineFailure.
struct ScanRecord {
    ScanResult result;
    int touches = 0; // the probings the machine made
    QStringList commands;
    QList<ReportedPoint> points;
    QStringList failures;
};

// Builds the scan request from the part's own default pattern for a ball of half the probe
// diameter, in the unit that config.mm() gives. The caller picks the number of scans. The 60000 ms
// timeout bounds the whole run.
ScanRequest request(const Part& part, const SimConfig& config, double scans) {
    const PartPattern p = part.defaultPattern(0.5 * config.probeDiameter, config.mm());
    ScanRequest r;
    r.pattern.start = p.start;
    r.pattern.direction = p.direction;
    r.pattern.end = p.end;
    r.pattern.distance = p.distance;
    r.pattern.scans = scans;
    r.timeoutMs = 60000;
    return r;
}

// The reference run. The TestHost simulates the machine in the same process, and its books count
// the touches.
ScanRecord direct(std::shared_ptr<Part> part, const SimConfig& config, const ScanRequest& req) {
    auto host = std::make_shared<TestHost>(part, config);
    ScanRecord run;
    run.result = RunScan(host, req);
    run.touches = host->books().touches();
    run.commands = host->commands;
    run.points = host->points;
    return run;
}

// The same scan with the machine behind an I++ DME server on a local port. The server is handed
// the millimetre part, and the link converts to and from the host's unit.
ScanRecord throughIpp(std::shared_ptr<Part> partMm, std::shared_ptr<Part> part, const SimConfig& config,
               const ScanRequest& req) {
    IppServerConfig serverConfig;
    // The server takes the radius in millimetres. For an inch host with the default 0.08 in
    // diameter this is 0.04 × 25.4 = 1.016 mm; a millimetre host's 2 mm gives 1 mm.
    serverConfig.probeRadius = 0.5 * config.probeDiameter * (config.inches ? 25.4 : 1);
    serverConfig.homed = true;
    IppServer server(ServedPart(partMm), serverConfig);
    // Port 0 lets the system choose a free port, which server.port() then reports.
    EXPECT_TRUE(server.listen(QHostAddress::LocalHost, 0, nullptr));
    ScanRecord run;
    IppHostLink link;
    const QString error = link.open(QStringLiteral("127.0.0.1"), server.port(), config);
    EXPECT_TRUE(error.isEmpty()) << error.toStdString();
    // A link that failed to open leaves the record empty, and the caller's checks fail on it.
    if (!error.isEmpty())
        return run;
    EXPECT_EQ(link.machine()->toolName(), "Probe1");
    auto host = std::make_shared<Host>(link.machine(), config);
    host->onMachineFailure = [&](const QString& m) { run.failures << m; };
    run.result = RunScan(host, req);
    run.commands = host->commands;
    run.points = host->points;
    // Here the touches are the machine's own count of probings, because this path has no simulator
    // books to read.
    run.touches = link.machine()->touches();
    link.close();
    // Closing ends the session asynchronously. Waiting for the server to leave it keeps the server
    // alive until the session is over.
    EXPECT_TRUE(waitFor([&] { return !server.session().inSession(); }));
    return run;
}

TEST(IppHost, AScanThroughIppMatchesTheDirectSimulator) {
    const std::shared_ptr<Part> waveMm =
        PartFromJson(BuiltinPartText(QStringLiteral("wave")), QStringLiteral("wave"));
    // The same comparison runs once in millimetres and once in inches, and the trace names which
    // one failed.
    for (const bool inches : {false, true}) {
        SCOPED_TRACE(inches ? "inch" : "mm");
        const SimConfig config = SimConfig::forUnits(inches);
        // The direct simulator measures a copy scaled into the host's unit, while the server keeps
        // the millimetre part.
        const std::shared_ptr<Part> part(waveMm->scaled(config.mm()));
        const ScanRequest req = request(*part, config, 3);
        const ScanRecord a = direct(part, config, req);
        const ScanRecord b = throughIpp(waveMm, part, config, req);
        ASSERT_TRUE(a.result.finished);
        EXPECT_TRUE(b.result.finished);
        EXPECT_TRUE(b.failures.isEmpty()) << b.failures.join(u'\n').toStdString();
        EXPECT_GT(a.points.size(), 20);
        // The two command streams must be identical, text for text. Unit conversion therefore has
        // to happen entirely inside the link.
        EXPECT_EQ(b.commands, a.commands);
        EXPECT_GT(a.touches, 0);
        EXPECT_EQ(b.touches, a.touches);
        ASSERT_EQ(b.points.size(), a.points.size());
        double worst = 0;
        for (qsizetype k = 0; k < a.points.size(); ++k) {
            worst = std::max(worst, norm(b.points[k].point - a.points[k].point));
            worst = std::max(worst, norm(b.points[k].normal - a.points[k].normal));
            EXPECT_EQ(b.points[k].scan, a.points[k].scan);
        }
        // The worst deviation over every point and every normal must stay below 1e-9 in the host's
        // unit.
        EXPECT_LT(worst, 1e-9);
    }
}

TEST(IppHost, BeforeTheFirstMoveTheMachineMustBeHomedAndHoldATool) {
    const std::shared_ptr<Part> plane =
        PartFromJson(BuiltinPartText(QStringLiteral("plane")), QStringLiteral("plane"));
    // A default server config is not homed, so open must refuse before any move is sent.
    IppServerConfig serverConfig; // not homed
    IppServer server(ServedPart(plane), serverConfig);
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost, 0, nullptr));
    {
        IppHostLink link;
        const QString error = link.open(QStringLiteral("127.0.0.1"), server.port(),
                                        SimConfig::forUnits(false));
        // The refusal names the host and the port it tried.
        EXPECT_EQ(error, QStringLiteral("the measuring machine at 127.0.0.1:%1 is not homed: home "
                                        "it before the task")
                             .arg(server.port()));
        link.close();
    }
    EXPECT_TRUE(waitFor([&] { return !server.session().inSession(); }));
    // After a refused open the server has ended the session and never started a move.
    EXPECT_FALSE(server.session().moving());
    // Nobody listening: the refusal is the message.
    quint16 port;
    {
        // The listener closes when this scope ends. Its port is then free with nobody listening,
        // so a connection to it is refused.
        QTcpServer closed;
        ASSERT_TRUE(closed.listen(QHostAddress::LocalHost, 0));
        port = closed.serverPort();
    }
    IppHostLink nowhere;
    EXPECT_TRUE(nowhere.open(QStringLiteral("127.0.0.1"), port, SimConfig::forUnits(false))
                    .startsWith(QStringLiteral("cannot connect to the measuring machine at")));
}

// Speeds asked for are set before the first move, converted from the host's
// unit; without them the machine's own stay.
TEST(IppHost, SpeedsAreSetOnlyWhenAskedFor) {
    const std::shared_ptr<Part> plane =
        PartFromJson(BuiltinPartText(QStringLiteral("plane")), QStringLiteral("plane"));
    IppServerConfig serverConfig;
    serverConfig.homed = true;
    // 40 stands for the machine's own speeds, which should stay untouched when nothing is asked.
    serverConfig.speed = 40;
    for (const bool asked : {false, true}) {
        SCOPED_TRACE(asked ? "asked" : "not asked");
        IppServer server(ServedPart(plane), serverConfig);
        ASSERT_TRUE(server.listen(QHostAddress::LocalHost, 0, nullptr));
        IppHostLink link;
        if (asked) {
            link.moveSpeed = 2;    // inch/s
            link.probeSpeed = 0.5; // inch/s
        }
        const QString error = link.open(QStringLiteral("127.0.0.1"), server.port(),
                                        SimConfig::forUnits(true));
        EXPECT_TRUE(error.isEmpty()) << error.toStdString();
        // The asked speeds arrive converted to millimetres per second: 2 in/s becomes 50.8 and 0.5
        // in/s becomes 12.7.
        EXPECT_DOUBLE_EQ(server.session().goToSpeed(), asked ? 2 * 25.4 : 40);
        EXPECT_DOUBLE_EQ(server.session().ptMeasSpeed(), asked ? 0.5 * 25.4 : 40);
        link.close();
        EXPECT_TRUE(waitFor([&] { return !server.session().inSession(); }));
    }
}

// "PR" answers the tool's diameter when the machine reports the ball's radius
// (Tool.AvrRadius); a diameter the user gave must agree with it; a machine
// that reports none leaves the host's.
TEST(IppHost, TheProbeDiameterIsTheToolsWhenTheMachineReportsItsRadius) {
    const std::shared_ptr<Part> plane =
        PartFromJson(BuiltinPartText(QStringLiteral("plane")), QStringLiteral("plane"));
    // Each row gives the machine's ball radius, the host's unit and any diameter the user gave. It
    // also gives the diameter the link should end up with, or the error open should return. A
    // radius of 1.5 mm reports a 3 mm tool, which is 3 / 25.4 ≈ 0.118 in for an inch host.
    struct Row {
        const char* what;
        double machineRadius; // mm; 0: an unqualified tool
        bool inches;
        double given;         // host unit; 0: not given (the default 2 mm / 0.08 in stays)
        double expected;      // host unit
        const char* error;
    } rows[] = {
        {"reported, none given", 1.5, false, 0, 3, ""},
        {"reported, inch host", 1.5, true, 0, 3 / 25.4, ""},
        {"reported, the same given", 1.5, false, 3, 3, ""},
        {"reported, another given", 1.5, false, 2, 0,
         "the tool \"Probe1\" has a ball diameter of 3 mm, --probe-diameter says 2 mm"},
        {"unqualified, given", 0, false, 4, 4, ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        IppServerConfig serverConfig;
        serverConfig.homed = true;
        serverConfig.probeRadius = row.machineRadius;
        IppServer server(ServedPart(plane), serverConfig);
        ASSERT_TRUE(server.listen(QHostAddress::LocalHost, 0, nullptr));
        SimConfig config = SimConfig::forUnits(row.inches);
        IppHostLink link;
        // A diameter counts as given only together with probeDiameterGiven. Otherwise the value in
        // config is a default that the machine's report replaces.
        if (row.given > 0) {
            config.probeDiameter = row.given;
            link.probeDiameterGiven = true;
        }
        const QString error = link.open(QStringLiteral("127.0.0.1"), server.port(), config);
        EXPECT_EQ(error, QString::fromUtf8(row.error));
        // The diameter is checked only after a successful open, because a refused open settles no
        // diameter.
        if (error.isEmpty()) {
            EXPECT_NEAR(link.probeDiameter(), row.expected, 1e-12);
        }
        link.close();
        EXPECT_TRUE(waitFor([&] { return !server.session().inSession(); }));
    }
}

// A machine that does not know Tool.AvrRadius answers it with an error: the
// host clears it and goes on with its own diameter.
TEST(IppHost, AMachineWithoutToolRadiusKeepsTheHostsDiameter) {
    // A bare machine that answers only what opening a link needs, so that its GetProp of
    // Tool.AvrRadius can fail.
    QTcpServer machine;
    ASSERT_TRUE(machine.listen(QHostAddress::LocalHost, 0));
    QStringList received;
    QObject::connect(&machine, &QTcpServer::newConnection, [&] {
        QTcpSocket* s = machine.nextPendingConnection();
        // Each connection gets its own reader, held by the handler. A line split across two
        // readyRead signals is then put together before it is parsed.
        auto reader = std::make_shared<Ipp::LineReader>();
        QObject::connect(s, &QTcpSocket::readyRead, s, [&, s, reader] {
            reader->feed(s->readAll());
            while (const auto line = reader->next()) {
                Ipp::LineFault fault;
                const std::optional<Ipp::Command> c = Ipp::ParseCommand(line->text, &fault);
                if (!c)
                    continue;
                // Commands are logged as name, a space and the argument text. ClearAllErrors has
                // no arguments and so appears with a trailing space.
                received << QString::fromLatin1(Ipp::TermsText(c->args).prepend(c->name + ' '));
                // Every command is acknowledged before its data and its completion are written.
                s->write(Ipp::AckLine(c->tag));
                QList<Ipp::Term> data;
                if (c->name == "IsHomed")
                    data << Ipp::Term::name("IsHomed", {Ipp::Term::num(1)});
                else if (c->name == "GetProp" && c->args.value(0).text == "Tool.Name")
                    data << Ipp::Term::name("Tool.Name", {Ipp::Term::str("T1")})
                         << Ipp::Term::name("Tool.GoToPar.Speed", {Ipp::Term::num(50)});
                else if (c->name == "GetProp") {
                    // Every GetProp except Tool.Name gets a standard error and no completion,
                    // because continue skips the DoneLine.
                    s->write(Ipp::ErrorLine(c->tag, Ipp::StandardError(Ipp::kBadProperty, c->name)));
                    continue;
                } else if (c->name == "Get")
                    data << Ipp::Term::name("X", {Ipp::Term::num(0)})
                         << Ipp::Term::name("Y", {Ipp::Term::num(0)})
                         << Ipp::Term::name("Z", {Ipp::Term::num(50)});
                if (!data.isEmpty())
                    s->write(Ipp::DataLine(c->tag, data));
                s->write(Ipp::DoneLine(c->tag));
            }
        });
    });
    SimConfig config = SimConfig::forUnits(false);
    config.probeDiameter = 4;
    IppHostLink link;
    link.probeDiameterGiven = true;
    const QString error = link.open(QStringLiteral("127.0.0.1"), machine.serverPort(), config);
    EXPECT_TRUE(error.isEmpty()) << error.toStdString();
    EXPECT_EQ(link.probeDiameter(), 4);
    // The link must have asked for the radius, and its very next command must clear the error.
    const qsizetype asked = received.indexOf(QStringLiteral("GetProp Tool.AvrRadius()"));
    ASSERT_GE(asked, 0) << received.join(u'|').toStdString();
    EXPECT_EQ(received.value(asked + 1), QStringLiteral("ClearAllErrors "));
    link.close();
}

// "QU" on a real machine: the host enables the user, and the operator's
// manual probing, reported as an event, is the touch; the books then hold it
// as the simulator's own operator touch would, and the probe where the
// operator left it.
TEST(IppHost, TheOperatorsManualProbingAnswersQU) {
    // A sphere of radius 10 at the origin. Both manual touches below lie on its surface, since 6²
    // + 8² = 100.
    auto sphere = std::make_shared<SpherePart>(Vec3{0, 0, 0}, 10);
    IppServerConfig serverConfig;
    serverConfig.homed = true;
    // The probe starts 40 mm above the sphere, away from either touch point.
    serverConfig.home = Vec3{0, 0, 40};
    serverConfig.manualTouches = {Vec3{6, 8, 0}, Vec3{0, 0, 10}};
    IppServer server(ServedPart(sphere), serverConfig);
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost, 0, nullptr));
    IppHostLink link;
    QStringList failures;
    ASSERT_EQ(link.open(QStringLiteral("127.0.0.1"), server.port(), SimConfig::forUnits(false)),
              QString());
    IppMachine& m = *link.machine();
    m.onFault = [&](const MachineFault& f) { failures << f.description; };
    HostBooks books(SimConfig::forUnits(false));
    // Runs one books command on the machine and waits up to 3000 ms for its outcome or for a
    // machine fault. It returns an empty optional if neither comes.
    auto run = [&](const QString& command) {
        std::optional<CommandOutcome> out;
        books.execute(command, m, [&](const CommandOutcome& o) { out = o; });
        waitFor([&] { return out.has_value() || !failures.isEmpty(); }, 3000);
        return out;
    };
    struct Row {
        const char* command;
        Vec3 centre;
        const char* direction;
    } rows[] = {{"QU @Starting Point@,$CQ", {6.6, 8.8, 0}, "0,NPR,0"},
                {"QU @Direction Point@,$C", {0, 0, 11}, "0,0,NPR"}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.command);
        const std::optional<CommandOutcome> out = run(QString::fromLatin1(row.command));
        ASSERT_TRUE(out) << failures.join(u'\n').toStdString();
        EXPECT_FALSE(out->error);
        const HostValues& v = out->values;
        // Entries 2 to 4 of the outcome's s values hold the ball centre that the QU command
        // measured.
        EXPECT_LT(norm(Vec3{v.s[2], v.s[3], v.s[4]} - row.centre), 1e-9);
        // After each QU, the CP answer must match the row's direction text.
        EXPECT_EQ(run(QStringLiteral("CP"))->values.s0D, QString::fromLatin1(row.direction));
        // The books follow the machine: the probe stays where it touched.
        EXPECT_LT(norm(m.position() - server.session().position()), 1e-9);
    }
    // Both the machine and the books count exactly the two operator touches.
    EXPECT_EQ(m.touches(), 2);
    EXPECT_EQ(books.touches(), 2);

    // No operator comes: the agent's cancel aborts the wait, and the user is
    // locked out again; the command is never completed.
    std::optional<CommandOutcome> third;
    books.execute(QStringLiteral("QU @Ending Point@,$C"), m,
                  [&](const CommandOutcome& o) { third = o; });
    // The predicate is never true, so this only runs the event loop for 300 ms. A third touch has
    // no operator behind it, so no outcome may appear.
    waitFor([] { return false; }, 300);
    EXPECT_FALSE(third);
    m.abort();
    // The abort must lock the user out on the server again, and the pending QU still never
    // completes.
    EXPECT_TRUE(waitFor([&] { return !server.session().isUserEnabled(); }, 3000));
    EXPECT_FALSE(third);
    EXPECT_TRUE(failures.isEmpty()) << failures.join(u'\n').toStdString();
    link.close();
}

} // namespace

namespace {
// A machine that answers the session's start, and OnMoveReportE either with a
// daemon that reports two positions during each GoTo, or with a refusal.
struct ReportingMachine {
    // Listens on a free local port. Each connection gets its own reader, as in the bare machine
    // above.
    QTcpServer server;
    // Each command as its tag text, a space and its name, in arrival order.
    QStringList received;
    // When false, OnMoveReportE is refused.
    bool reports = true;
    // The tag of the accepted OnMoveReportE. Position reports during a GoTo are written under it,
    // as event lines.
    std::optional<Ipp::Tag> daemon;

    ReportingMachine() {
        EXPECT_TRUE(server.listen(QHostAddress::LocalHost, 0));
        QObject::connect(&server, &QTcpServer::newConnection, [this] {
            QTcpSocket* s = server.nextPendingConnection();
            auto reader = std::make_shared<Ipp::LineReader>();
            QObject::connect(s, &QTcpSocket::readyRead, s, [this, s, reader] {
                reader->feed(s->readAll());
                while (const auto line = reader->next())
                    answer(*s, line->text);
            });
        });
    }
    void answer(QTcpSocket& s, const QByteArray& text) {
        Ipp::LineFault fault;
        const std::optional<Ipp::Command> c = Ipp::ParseCommand(text, &fault);
        if (!c)
            return;
        received << QString::fromLatin1(c->tag.text() + ' ' + c->name);
        s.write(Ipp::AckLine(c->tag));
        using Ipp::Term;
        QList<Term> data;
        auto at = [](double x, double y, double z) {
            return QList<Term>{Term::name("X", {Term::num(x)}), Term::name("Y", {Term::num(y)}),
                               Term::name("Z", {Term::num(z)})};
        };
        // The refusal is an error with no completion. The host then has to clear it before going
        // on.
        if (c->name == "OnMoveReportE" && !reports) {
            s.write(Ipp::ErrorLine(c->tag, Ipp::StandardError(Ipp::kUnsupportedCommand, c->name)));
            return;
        }
        if (c->name == "IsHomed")
            data << Term::name("IsHomed", {Term::num(1)});
        else if (c->name == "GetProp" && c->args.value(0).text == "Tool.Name")
            data << Term::name("Tool.Name", {Term::str("T1")});
        else if (c->name == "GetProp")
            data << Term::name("Tool.AvrRadius", {Term::num(1)});
        else if (c->name == "Get")
            data = at(0, 0, 50);
        else if (c->name == "OnMoveReportE")
            daemon = c->tag;
        else if (c->name == "GoTo" && daemon)
            s.write(Ipp::DataLine(*daemon, at(25.4, 0, 50)) +
                    Ipp::DataLine(*daemon, at(50.8, 2.54, 45.72)));
        if (!data.isEmpty())
            s.write(Ipp::DataLine(c->tag, data));
        s.write(Ipp::DoneLine(c->tag));
    }
};
} // namespace

// For the live view the host asks a machine for the probe's position while it
// moves: each report of its daemon reaches the machine's onPosition, in the
// host's unit; a machine that refuses is cleared and the run goes on.
TEST(IppHost, PositionReportsReachTheHostWhileTheMachineMoves) {
    // One pass with a machine that reports positions and one with a machine that refuses to.
    for (bool reports : {true, false}) {
        SCOPED_TRACE(reports ? "a machine that reports" : "a machine that refuses");
        ReportingMachine machine;
        machine.reports = reports;
        IppHostLink link;
        link.positionReports = true;
        QList<Vec3> positions;
        const QString error = link.open(QStringLiteral("127.0.0.1"), machine.server.serverPort(),
                                        SimConfig::forUnits(true));
        ASSERT_TRUE(error.isEmpty()) << error.toStdString();
        // Reports are expected with an "after" of 0, converted to the host's unit.
        link.machine()->onPosition = [&](const Vec3& p, double after) {
            EXPECT_EQ(after, 0);
            positions << p;
        };
        bool moved = false;
        // The target (2, 0.1, 1.8) in inches is the daemon's second report, so the last position
        // seen is where the move ends.
        link.machine()->move({2, 0.1, 1.8}, [&](const MachineStep&) { moved = true; });
        ASSERT_TRUE(waitFor([&] { return moved; }));
        // An event tag is E followed by four digits. The link must have started the daemon under
        // one.
        const qsizetype asked =
            machine.received.indexOf(QRegularExpression(QStringLiteral("^E\\d{4} OnMoveReportE$")));
        ASSERT_GE(asked, 0) << machine.received.join(u'|').toStdString();
        if (reports) {
            ASSERT_EQ(positions.size(), 2) << machine.received.join(u'|').toStdString();
            // The first report, (25.4, 0, 50) mm, arrives in inches as (1, 0, 50 / 25.4).
            EXPECT_LT(norm(positions[0] - Vec3{1, 0, 50 / 25.4}), 1e-12);
            EXPECT_LT(norm(positions[1] - Vec3{2, 0.1, 1.8}), 1e-12);
        } else {
            EXPECT_TRUE(positions.isEmpty());
            // After a refusal the link's very next command must be ClearAllErrors.
            EXPECT_TRUE(
                machine.received.value(asked + 1).endsWith(QStringLiteral("ClearAllErrors")))
                << machine.received.join(u'|').toStdString();
        }
        // In both passes the move completes and the machine is ready for the next command.
        EXPECT_TRUE(link.machine()->ready());
        link.close();
    }
}
