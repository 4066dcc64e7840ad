/*
 * Parses the serve-ipp command line into an IppServerConfig, a part and a listening address, then
 * runs an IppServer on the simulated machine built from that part until the event loop ends. Every
 * option is checked before anything is served, and the first bad one ends the run through refuse
 * with status 2. A failure to listen ends it with status 1. Otherwise the exit status is the event
 * loop's own.
 */
#include "ServeIpp.h"

#include "hostapp/ServedPart.h"
#include "ipp/IppServer.h"
#include "ipp/IppToolParameters.h"
#include "sim/PartFile.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFileInfo>
#include <cmath>
#include <cstdio>

namespace {

// Status 2 marks a command-line mistake, apart from status 1, which ServeIpp answers when
// listening fails.
int refuse(const QString& text) {
    std::fprintf(stderr, "morvane-sim serve-ipp: %s\nTry 'morvane-sim serve-ipp --help'.\n",
                 qPrintable(text));
    return 2;
}

// Accepts only a finite, non-negative number, with surrounding blanks ignored: " 2 " gives 2,
// while "-1", "inf" and "nan" give nothing. Zero passes, so callers that need a positive value
// check for it themselves.
std::optional<double> number(const QString& text) {
    bool ok = false;
    const double v = text.trimmed().toDouble(&ok);
    if (!ok || !std::isfinite(v) || v < 0)
        return std::nullopt;
    return v;
}

// `count` numbers "a,b,c,..." in millimetres, any sign, each within a
// kilometre of the origin.
std::optional<QList<double>> numbers(const QString& text, int count) {
    const QStringList parts = text.split(u',');
    // An empty text splits into one empty part, so it fails the count here or its conversion
    // below.
    if (parts.size() != count)
        return std::nullopt;
    QList<double> v;
    for (const QString& part : parts) {
        bool ok = false;
        v << part.trimmed().toDouble(&ok);
        // The negated comparison also rejects NaN, because any comparison with NaN is false; 1e6
        // mm is the kilometre bound. A value appended before the check is dropped when the
        // function returns nothing.
        if (!ok || !(std::fabs(v.last()) <= 1e6))
            return std::nullopt;
    }
    return v;
}

std::optional<Vec3> point(const QString& text) {
    const auto v = numbers(text, 3);
    if (!v)
        return std::nullopt;
    return Vec3{(*v)[0], (*v)[1], (*v)[2]};
}

// "x0,y0,z0,x1,y1,z1": two opposite corners of the travel limits.
std::optional<TravelLimits> volume(const QString& text) {
    const auto v = numbers(text, 6);
    if (!v)
        return std::nullopt;
    TravelLimits limits;
    for (int axis = 0; axis < 3; ++axis) {
        // The corners may come in any order: "10,0,0,-10,5,5" gives min (-10,0,0) and max
        // (10,5,5).
        limits.min[axis] = std::min((*v)[axis], (*v)[axis + 3]);
        limits.max[axis] = std::max((*v)[axis], (*v)[axis + 3]);
    }
    return limits;
}

} // namespace

int ServeIpp(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("morvane-sim"));
    QCommandLineParser p;
    p.setApplicationDescription(
        QStringLiteral(
            "`morvane-sim serve-ipp` makes the simulated CMM an I++ DME server (version %1 of the\n"
            "standard, the methods a Cartesian CMM with one touch probe needs): any I++ DME "
            "client\n"
            "can start a session, home, set the tool's properties, move and probe the part with\n"
            "exact ball contact. One client at a time. Lengths are millimetres. It runs until\n"
            "stopped (Ctrl+C) and logs each client and the details of each error to standard "
            "error.")
            .arg(QLatin1String(Ipp::kDmeVersion)));
    p.addPositionalArgument(QStringLiteral("serve-ipp"), QStringLiteral("The command."));
    p.addHelpOption();
    p.addOption({QStringLiteral("port"),
                 QStringLiteral("The TCP port; 0 takes a free one. Default: 1294."),
                 QStringLiteral("P"), QStringLiteral("1294")});
    p.addOption(
        {QStringLiteral("listen"),
         QStringLiteral("The address to listen on. Default: 127.0.0.1 (this computer only)."),
         QStringLiteral("address"), QStringLiteral("127.0.0.1")});
    p.addOption({QStringLiteral("part"),
                 QStringLiteral("The part: a built-in part (wave, plane, tilted-plane, sphere, "
                                "cylinder) or a part file in millimetres. Default: wave."),
                 QStringLiteral("name|file"), QStringLiteral("wave")});
    p.addOption({QStringLiteral("probe-diameter"),
                 QStringLiteral("The probe ball's diameter in mm. Default: 2."),
                 QStringLiteral("d"), QStringLiteral("2")});
    p.addOption({QStringLiteral("speed"),
                 QStringLiteral("The tools' speed in mm/s, %1 to %2: moves and probings take the "
                                "time their travel needs. Default: 0 (at once).")
                     .arg(IppToolParameters::kMinSpeed)
                     .arg(IppToolParameters::kMaxSpeed),
                 QStringLiteral("v"), QStringLiteral("0")});
    p.addOption({QStringLiteral("volume"),
                 QStringLiteral("The travel limits, two opposite corners in mm. Default: 500 mm "
                                "beyond the part's patch and the home position every way."),
                 QStringLiteral("x0,y0,z0,x1,y1,z1")});
    p.addOption({QStringLiteral("homed"), QStringLiteral("Start homed (Home() is not needed).")});
    p.addOption({QStringLiteral("manual-touch"),
                 QStringLiteral("A point the simulated operator probes by hand, in order, each "
                                "time the client enables the user (EnableUser); repeat for more."),
                 QStringLiteral("x,y,z")});
    // parse, unlike process, leaves the error to refuse, so a bad option also exits with status 2
    // and the program's own prefix.
    if (!p.parse(QCoreApplication::arguments()))
        return refuse(p.errorText());
    if (p.isSet(QStringLiteral("help"))) {
        std::fputs(qPrintable(p.helpText()), stdout);
        return 0;
    }
    // The positional list must be exactly the command's name; "serve-ipp extra" is refused with
    // the whole list quoted.
    if (p.positionalArguments() != QStringList{QStringLiteral("serve-ipp")})
        return refuse(QStringLiteral("unexpected \"%1\"").arg(p.positionalArguments().join(u' ')));

    bool portOk = false;
    // toUInt fails on signs, blanks and letters. The upper bound keeps the later quint16 cast
    // lossless. Port 0 passes, and the port actually taken is read back from the server when
    // printed.
    const uint port = p.value(QStringLiteral("port")).toUInt(&portOk);
    if (!portOk || port > 65535)
        return refuse(
            QStringLiteral("--port: \"%1\" is no port").arg(p.value(QStringLiteral("port"))));
    // QHostAddress parses only literal IPv4 or IPv6 addresses, so a host name such as "localhost"
    // gives a null address and is refused.
    const QHostAddress address(p.value(QStringLiteral("listen")));
    if (address.isNull())
        return refuse(QStringLiteral("--listen: \"%1\" is no address")
                          .arg(p.value(QStringLiteral("listen"))));
    IppServerConfig config;
    const auto diameter = number(p.value(QStringLiteral("probe-diameter")));
    // number accepts zero, so a zero diameter has to be rejected here.
    if (!diameter || *diameter <= 0)
        return refuse(QStringLiteral("--probe-diameter: a positive number of mm"));
    // A diameter of 2 mm gives a probe radius of 1 mm.
    config.probeRadius = 0.5 * *diameter;
    const auto speed = number(p.value(QStringLiteral("speed")));
    // Zero is accepted outside the speed range as its own case, which the help text calls moving
    // at once.
    if (!speed || (*speed != 0 && (*speed < IppToolParameters::kMinSpeed ||
                                   *speed > IppToolParameters::kMaxSpeed)))
        return refuse(QStringLiteral("--speed: 0 or a number of mm/s from %1 to %2")
                          .arg(IppToolParameters::kMinSpeed)
                          .arg(IppToolParameters::kMaxSpeed));
    config.speed = *speed;
    // Without --volume, config.limits is left as IppServerConfig sets it.
    if (p.isSet(QStringLiteral("volume"))) {
        config.limits = volume(p.value(QStringLiteral("volume")));
        if (!config.limits)
            return refuse(QStringLiteral("--volume: \"%1\" is not x0,y0,z0,x1,y1,z1 in mm")
                              .arg(p.value(QStringLiteral("volume"))));
    }
    config.homed = p.isSet(QStringLiteral("homed"));
    // values lists each --manual-touch in command-line order, and that order is kept in
    // manualTouches. One bad point refuses the whole run.
    for (const QString& text : p.values(QStringLiteral("manual-touch"))) {
        const std::optional<Vec3> at = point(text);
        if (!at)
            return refuse(QStringLiteral("--manual-touch: \"%1\" is not x,y,z").arg(text));
        config.manualTouches << *at;
    }

    const QString partName = p.value(QStringLiteral("part"));
    std::shared_ptr<const Part> part;
    try {
        // The built-in name is tried first, so a file named like a built-in part (e.g. "wave") in
        // the working directory is never read.
        const QByteArray builtin = BuiltinPartText(partName);
        if (!builtin.isEmpty())
            part = PartFromJson(builtin, partName);
        else if (QFileInfo::exists(partName))
            part = ReadPartFile(partName);
        else
            return refuse(
                QStringLiteral("--part: \"%1\" is neither a built-in part (%2) nor a file")
                    .arg(partName, BuiltinPartNames().join(QStringLiteral(", "))));
    } catch (const PartFileError& e) {
        // The reader's own message becomes the refusal text.
        return refuse(e.text);
    }

    const std::shared_ptr<IppServedMachine> machine = ServedPart(part);
    // The home position is checked only against limits given on the command line; a machine whose
    // home lies outside them is refused before the server exists.
    if (config.limits && !config.limits->contains(machine->homePosition())) {
        const Vec3 home = machine->homePosition();
        return refuse(QStringLiteral("--volume: the home position (%1, %2, %3) of the part lies "
                                     "outside it")
                          .arg(home.x)
                          .arg(home.y)
                          .arg(home.z));
    }
    IppServer server(machine, config);
    // Each log line from the server goes to standard error under the program's prefix.
    QObject::connect(&server, &IppServer::logLine, [](const QString& text) {
        std::fprintf(stderr, "morvane-sim serve-ipp: %s\n", qPrintable(text));
    });
    QString error;
    // Listening comes only after every option and the part are accepted.
    if (!server.listen(address, quint16(port), &error)) {
        std::fprintf(stderr, "morvane-sim serve-ipp: cannot listen on %s:%u: %s\n",
                     qPrintable(address.toString()), port, qPrintable(error));
        return 1;
    }
    // The address is printed as parsed, and the port as the server reports it, so a requested port
    // 0 shows the one actually taken.
    std::printf("morvane-sim serve-ipp: listening on %s:%u (part %s, probe %g mm)\n",
                qPrintable(address.toString()), unsigned(server.port()), qPrintable(partName),
                *diameter);
    // When stdout is a pipe it is fully buffered, so without this flush the line could stay unseen
    // while exec blocks.
    std::fflush(stdout);
    // Runs until the application is told to quit; its status becomes the process's.
    return app.exec();
}
