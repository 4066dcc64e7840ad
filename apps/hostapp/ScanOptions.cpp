/*
 * Turns the command line of morvane-sim or morvane-host into a ScanOptions with every default
 * filled in. One QCommandLineParser is built lazily from the kOptions table plus the standard,
 * debug and traced options, and it serves both the help text and the parse. ParseScanOptions
 * checks the command word first. It then reads the unit, which fixes the config before any length
 * is read, then the part, the machine settings, the pattern seeded from the part's own patch, the
 * machine address and the output paths. The first bad value throws an OptionError whose message
 * names the option. Built-in parts are scaled from millimetres into the chosen unit, and part
 * files are read as they stand.
 */
#include "hostapp/ScanOptions.h"

#include "Program.h"
#include "sim/PartFile.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QUrl>
#include <cmath>
#include <cstdio>

namespace {

// One row of the option table: the option's name without dashes, the value name shown in the help,
// and the help text. The name and value are read as Latin-1 and the help as UTF-8 when the option
// is registered.
struct OptionInfo {
    const char* name;
    const char* value;
    const char* help;
};

// Every option has a default, so the bare command runs.
const OptionInfo kOptions[] = {
    {"part", "name|file",
     "The part: a built-in part (wave, plane, tilted-plane, sphere, cylinder) or a part "
     "file (JSON, lengths in the machine's unit). Default: wave."},
    {"start", "x,y,z", "The starting point. Default: a patch that suits the part."},
    {"direction", "x,y,z",
     "The direction point (the first scan runs towards it). Default: from the part."},
    {"end", "x,y,z", "The ending point, opposite the start. Default: from the part."},
    {"distance", "d", "The distance between points. Default: from the part (1 mm on the wave)."},
    {"scans", "n", "The number of scans. Default: from the part (21 on the wave)."},
    {"compensate", "on|off",
     "Report probe-compensated points (on) or ball centres (off). Default: on."},
    {"plane", "XY|YZ|ZX|auto",
     "The working plane; auto lets the agent compute it from the three points. "
     "Default: auto."},
    {"units", "mm|inch",
     "The machine's unit; every length given or written is in it. Default: mm."},
    {"probe-diameter", "d", "The probe ball's diameter. Default: 2 mm."},
    {"clearance", "c", "The clearance distance. Default: 5 mm."},
    {"overtravel", "o",
     "How far a touch may run beyond its nominal travel. Default: the clearance."},
    {"speed", "v",
     "Machine speed in unit per second: moves and touches then take the real time their "
     "travel needs. Default: 0 (commands complete at once)."},
    {"language", "id", "The host's language identifier. Default: 1033."},
    {"agent", "process|inproc",
     "process: the agent runs in its own process (morvane-agent, created over D-Bus on a "
     "private bus of the run; with gui it shows its own windows, the dialog filled with the "
     "pattern); inproc: in the simulator's process. Default: process."},
    {"data", "file", "Write the ball-centre data file (the agent writes it)."},
    {"points", "file.csv", "Write every reported point: scan, x, y, z, i, j, k, compensated."},
    {"log", "file.jsonl", "Write the command log (JSON Lines)."},
    {"picture", "file.png", "Draw the contour map."},
    {"map", "surface|agent",
     "The points the contour map draws: the host's surface-compensated points, found from the "
     "ball centres the machine measured (surface), or the points the agent reported (agent). "
     "Default: surface."},
    {"cloud", "file.ply",
     "Write the surface-compensated points with their normals and scan numbers as a point "
     "cloud (binary PLY)."},
    {"trace-answer", "yes|no",
     "The operator's answer when debug.bug exists: yes empties it, no appends. Default: yes."},
    {"trace-dir", "dir",
     "With --debug: the folder of debug.bug (the registry's TempDirectory). Default: the --out "
     "folder, else the current folder."},
    {"machine", "sim|ipp://host:port",
     "The machine: the simulated one (sim), or an I++ DME measuring machine at host:port "
     "(port 1294 when not given). Lengths on an I++ DME machine are read in the unit of --units. "
     "Default: sim in morvane-sim; morvane-host needs it."},
    {"move-speed", "v",
     "On an I++ DME machine: the tool's move speed (Tool.GoToPar.Speed) in unit per second, "
     "set before the first move. Default: the machine's own. Refused on the simulated machine."},
    {"probe-speed", "v",
     "On an I++ DME machine: the tool's probing speed (Tool.PtMeasPar.Speed) in unit per "
     "second, set before the first move. Default: the machine's own. Refused on the simulated "
     "machine."},
    {"cancel-after", "n",
     "The operator presses the cancel window's Cancel button once n points have been reported."},
    {"collisions", "stop|warn",
     "A probe path that enters the part: stop the machine there and end the task (stop), or log "
     "it and go on (warn). Either way the run fails. Default: stop."},
    {"out", "dir",
     "Write every output into this folder, under the names ball-centres.ncc, points.csv, "
     "commands.jsonl, contour.png and cloud.ply, unless given by its own option."},
};

// Whether the program is morvane-host, the host for a real machine: it
// needs --machine and says so in its help.
bool isHost() {
    // The program name decides the mode, so one parsing code serves both executables. Only
    // morvane-host demands --machine and gets the host help text.
    return QCoreApplication::applicationName() == u"morvane-host";
}

// The parser is built once and kept for the program's life, so ScanUsage and ParseScanOptions work
// from the same option set. The ready flag keeps later calls from adding the options a second
// time.
QCommandLineParser& parser() {
    static QCommandLineParser p;
    static bool ready = false;
    if (!ready) {
        ready = true;
        // Only the description differs between the two programs; the options registered below are
        // the same for both.
        if (isHost())
            p.setApplicationDescription(QStringLiteral(
                "CMM host for AgentMorvane. `morvane-host scan --machine ipp://HOST[:PORT]` drives "
                "the I++ DME\n"
                "measuring machine at HOST:PORT: it starts a session, checks that the machine is "
                "homed,\n"
                "reads the tool, starts the agent and hands it the pattern as the operator's dialog "
                "does,\n"
                "then reports the result and the outputs asked for. `--machine sim` runs the "
                "simulated\n"
                "machine instead; there is no default machine. `morvane-host gui` takes the same "
                "options\n"
                "but shows the agent's real pattern dialog; it needs a display. Exit status 0 when "
                "the\n"
                "scan ran to its normal finish, 1 when it did not, 2 for a bad option, 3 when the\n"
                "machine could not be reached or ended the task."));
        else
        p.setApplicationDescription(QStringLiteral(
            "Simulated CMM host for AgentMorvane. `morvane-sim scan` starts the agent on a virtual "
            "part,\n"
            "hands it the pattern as the operator's dialog does, lets it scan and reports the "
            "result:\n"
            "a summary with the deviation of the reported points from the true surface, and the\n"
            "outputs asked for. Exit status 0 when the scan ran to its normal finish without a\n"
            "collision, 1 when it did not (stopped, refused, failed or collided), 2 for a bad "
            "option.\n"
            "`morvane-sim gui` takes the same options but shows the agent's real pattern dialog,\n"
            "filled with the pattern: the operator presses Start (or teaches the points with\n"
            "Measure, answered by touches at the pattern's three points) and may cancel the scan\n"
            "in the cancel window. It needs a display."));
        // Exactly one positional word is expected; ParseScanOptions checks that it is scan or gui.
        p.addPositionalArgument(
            QStringLiteral("scan|gui"),
            QStringLiteral("scan: the simulator plays the operator; gui: you do."));
        AddStandardOptions(p);
        // Every table row is registered with a value name, so each of these options takes a value
        // (--name value). The debug and traced options below are registered without one and are
        // bare flags.
        for (const OptionInfo& s : kOptions)
            p.addOption(QCommandLineOption(QString::fromLatin1(s.name), QString::fromUtf8(s.help),
                                           QString::fromLatin1(s.value)));
        p.addOption(QCommandLineOption(
            QStringLiteral("debug"),
            QStringLiteral(
                "Start the agent with /DEBUG: it writes its step-by-step trace to debug.bug.")));
        p.addOption(QCommandLineOption(
            QStringLiteral("traced"),
            QStringLiteral(
                "Run the traced rectangle scan (MeasureRectangle: straight nominal lines, "
                "the host compensates) instead of the contour scan.")));
    }
    return p;
}

// Reads one number for the named option. Leading and trailing blanks are dropped, and anything
// that does not parse or is not finite is refused with the option's name and the text as typed; "
// 2.5 " gives 2.5.
double number(const QString& option, const QString& text) {
    bool ok = false;
    const double v = text.trimmed().toDouble(&ok); // "C" rules: "." is the decimal separator
    if (!ok || !std::isfinite(v))
        throw OptionError(QStringLiteral("--%1: \"%2\" is not a number").arg(option, text));
    return v;
}

// A point is exactly three comma-separated numbers, each read as by number. "1, 2, 3" gives (1, 2,
// 3), while "1,2" or "1,2,3,4" is refused because the split does not give three parts.
Vec3 vec(const QString& option, const QString& text) {
    const QStringList parts = text.split(u',');
    if (parts.size() != 3)
        throw OptionError(QStringLiteral("--%1: \"%2\" is not x,y,z").arg(option, text));
    return {number(option, parts[0]), number(option, parts[1]), number(option, parts[2])};
}

} // namespace

// Asks the part for its default patch for a ball of radius half the probe diameter, passing
// config.mm(), the same factor the built-in parts are scaled by. The result becomes a pattern with
// compensation on and an empty plane, which the rest of the program treats as auto.
ScanPattern SuggestedPattern(const Part& part, const SimConfig& config) {
    const PartPattern p = part.defaultPattern(0.5 * config.probeDiameter, config.mm());
    return ScanPattern{p.start, p.direction, p.end, p.distance, p.scans, true, QString()};
}

// The help comes from the same parser that parses, so it lists exactly the options
// ParseScanOptions accepts.
QString ScanUsage() {
    return parser().helpText();
}

std::optional<ScanOptions> ParseScanOptions(const QStringList& arguments) {
    QCommandLineParser& p = parser();
    // Unknown options and options missing their value fail here, and the parser's own error text
    // becomes the OptionError.
    if (!p.parse(arguments))
        throw OptionError(p.errorText());
    // When AnswerStandardOptions reports that it answered a standard option, there is no run to
    // set up, so the caller gets nullopt instead of options.
    if (AnswerStandardOptions(p))
        return std::nullopt;
    // The positional list must be exactly one word, scan or gui. "scan extra" or an empty list is
    // refused, and the message tells the missing case apart from an unknown word.
    const QStringList positional = p.positionalArguments();
    if (positional != QStringList{QStringLiteral("scan")} &&
        positional != QStringList{QStringLiteral("gui")})
        throw OptionError(positional.isEmpty()
                              ? QStringLiteral("no command given (try: scan or gui)")
                              : QStringLiteral("unknown command \"%1\" (try: scan or gui)")
                                    .arg(positional.join(u' ')));
    // has and value take the plain option name without dashes, as in the table.
    auto has = [&](const char* name) { return p.isSet(QString::fromLatin1(name)); };
    auto value = [&](const char* name) { return p.value(QString::fromLatin1(name)); };
    // The host connects only where it was told.
    if (isHost() && !has("machine"))
        throw OptionError(QStringLiteral(
            "no machine given: say which with --machine ipp://HOST[:PORT] (an I++ DME machine) "
            "or --machine sim (the simulator)"));
    // num reads through number, so a bad value is reported under its option's name.
    auto num = [&](const char* name) { return number(QString::fromLatin1(name), value(name)); };

    ScanOptions o;
    o.command = positional.constFirst();
    // The unit is settled first because SimConfig::forUnits builds the config for it. Every length
    // read after this point, including the built-in part's scaling, is taken in that unit.
    const QString units = has("units") ? value("units") : QStringLiteral("mm");
    if (units != u"mm" && units != u"inch")
        throw OptionError(QStringLiteral("--units: \"%1\" is neither mm nor inch").arg(units));
    o.config = SimConfig::forUnits(units == u"inch");
    const double mm = o.config.mm();

    // The part: a built-in one (in millimetres, converted) or a part file.
    o.partName = has("part") ? value("part") : QStringLiteral("wave");
    // A built-in name takes precedence over a file of the same name. Only when BuiltinPartText has
    // no text for the name is the name looked up as a file.
    const QByteArray builtin = BuiltinPartText(o.partName);
    if (!builtin.isEmpty()) {
        o.builtin = true;
        // The built-in part's JSON is parsed and scaled by the millimetre factor, and the shared
        // pointer takes over the scaled part.
        o.part = std::shared_ptr<Part>(PartFromJson(builtin, o.partName)->scaled(mm));
    } else if (QFileInfo::exists(o.partName)) {
        o.part = std::shared_ptr<Part>(ReadPartFile(o.partName));
    } else {
        throw OptionError(
            QStringLiteral("--part: \"%1\" is neither a built-in part (%2) nor a file")
                .arg(o.partName, BuiltinPartNames().join(QStringLiteral(", "))));
    }

    // Whether the diameter was given is recorded apart from its value, so later code can tell an
    // explicit diameter from the unit's default.
    o.probeDiameterGiven = has("probe-diameter");
    if (o.probeDiameterGiven)
        o.config.probeDiameter = num("probe-diameter");
    if (has("clearance"))
        o.config.clearance = num("clearance");
    // Overtravel follows the clearance as it stands after --clearance, so --clearance 8 alone also
    // gives an overtravel of 8.
    o.config.overtravel = has("overtravel") ? num("overtravel") : o.config.clearance;
    if (has("speed"))
        o.config.speed = num("speed");
    // Range checks run only after all four values are read, so an unparsable value is reported
    // before an out-of-range one. Clearance must be above 0, while 0 is allowed for diameter,
    // overtravel and speed.
    if (o.config.probeDiameter < 0)
        throw OptionError(QStringLiteral("--probe-diameter must not be negative"));
    if (!(o.config.clearance > 0))
        throw OptionError(QStringLiteral("--clearance must be greater than 0"));
    if (o.config.overtravel < 0)
        throw OptionError(QStringLiteral("--overtravel must not be negative"));
    if (o.config.speed < 0)
        throw OptionError(QStringLiteral("--speed must not be negative"));
    // The language must be an integer; a value such as "1033.0" is refused by toInt.
    if (has("language")) {
        bool ok = false;
        o.config.language = value("language").toInt(&ok);
        if (!ok)
            throw OptionError(
                QStringLiteral("--language: \"%1\" is not a number").arg(value("language")));
    }

    // The pattern: the part's own, changed where told. The dialog's own checks
    // apply: a distance above 0 and a number of scans not below 0.
    const ScanPattern suggested = SuggestedPattern(*o.part, o.config);
    // Each pattern field falls back separately, so --start alone keeps the part's direction, end,
    // distance and scans.
    o.pattern.start = has("start") ? vec(QStringLiteral("start"), value("start")) : suggested.start;
    o.pattern.direction = has("direction") ? vec(QStringLiteral("direction"), value("direction"))
                                           : suggested.direction;
    o.pattern.end = has("end") ? vec(QStringLiteral("end"), value("end")) : suggested.end;
    o.pattern.distance = has("distance") ? num("distance") : suggested.distance;
    o.pattern.scans = has("scans") ? num("scans") : suggested.scans;
    // The negated comparison refuses both 0 and negative distances.
    if (!(o.pattern.distance > 0))
        throw OptionError(QStringLiteral("--distance must be greater than 0"));
    if (o.pattern.scans < 0)
        throw OptionError(QStringLiteral("--scans must not be negative"));
    const QString compensate = has("compensate") ? value("compensate") : QStringLiteral("on");
    if (compensate != u"on" && compensate != u"off")
        throw OptionError(
            QStringLiteral("--compensate: \"%1\" is neither on nor off").arg(compensate));
    o.pattern.compensate = compensate == u"on";
    // Without --machine the simulated machine is used. morvane-host never gets here without
    // --machine, because that case was refused above.
    const QString machine = has("machine") ? value("machine") : QStringLiteral("sim");
    if (machine != u"sim") {
        const QUrl url(machine, QUrl::StrictMode);
        if (!url.isValid() || url.scheme() != u"ipp" || url.host().isEmpty() ||
            !(url.path().isEmpty() || url.path() == u"/") || url.hasQuery() || url.hasFragment())
            throw OptionError(
                QStringLiteral("--machine: \"%1\" is neither sim nor ipp://host:port").arg(machine));
        o.machineHost = url.host();
        o.machinePort = quint16(url.port(1294));
    }
    // This loop runs after the machine is parsed because both speeds are refused while machineHost
    // is empty, that is, on the simulated machine. Each speed must be above 0. The conditional
    // assignment stores move-speed into moveSpeed and probe-speed into probeSpeed.
    for (const char* speed : {"move-speed", "probe-speed"}) {
        if (!has(speed))
            continue;
        if (o.machineHost.isEmpty())
            throw OptionError(QStringLiteral("--%1 sets a speed of an I++ DME machine; the simulated "
                                             "machine has --speed")
                                  .arg(QLatin1String(speed)));
        const double v = num(speed);
        if (!(v > 0))
            throw OptionError(QStringLiteral("--%1 must be greater than 0").arg(QLatin1String(speed)));
        (QLatin1String(speed) == QLatin1String("move-speed") ? o.moveSpeed : o.probeSpeed) = v;
    }
    // The plane is matched without regard to case: xy and Xy both give XY, and auto in any case
    // becomes an empty plane. The error quotes the value as the user typed it.
    const QString plane = has("plane") ? value("plane").toUpper() : QStringLiteral("AUTO");
    if (plane != u"AUTO" && plane != u"XY" && plane != u"YZ" && plane != u"ZX")
        throw OptionError(
            QStringLiteral("--plane: \"%1\" is none of XY, YZ, ZX, auto").arg(value("plane")));
    o.pattern.plane = plane == u"AUTO" ? QString() : plane;

    const QString collisions = has("collisions") ? value("collisions") : QStringLiteral("stop");
    if (collisions != u"stop" && collisions != u"warn")
        throw OptionError(
            QStringLiteral("--collisions: \"%1\" is neither stop nor warn").arg(collisions));
    o.config.stopOnCollision = collisions == u"stop";
    // The count must be an integer of at least 0, and 0 is accepted. Without the option,
    // cancelAfter keeps its -1.
    if (has("cancel-after")) {
        bool ok = false;
        o.cancelAfter = value("cancel-after").toInt(&ok);
        if (!ok || o.cancelAfter < 0)
            throw OptionError(QStringLiteral("--cancel-after: \"%1\" is not a number of points")
                                  .arg(value("cancel-after")));
    }

    // Outputs.
    const QString out = value("out");
    // An output's own option takes precedence. Otherwise, with --out, the file gets its fixed name
    // inside that folder; with neither, the path stays empty and the file is not written. For
    // example, --out run gives run/points.csv unless --points names another file.
    auto output = [&](const char* option, const char* name) {
        if (has(option))
            return value(option);
        return out.isEmpty() ? QString() : QDir(out).filePath(QString::fromLatin1(name));
    };
    o.dataFile = output("data", "ball-centres.ncc");
    o.pointsFile = output("points", "points.csv");
    o.logFile = output("log", "commands.jsonl");
    o.pictureFile = output("picture", "contour.png");
    o.cloudFile = output("cloud", "cloud.ply");
    // The map choice is lowercased before the check, so Surface and AGENT are accepted.
    const QString map = has("map") ? value("map").toLower() : QStringLiteral("surface");
    if (map != u"surface" && map != u"agent")
        throw OptionError(
            QStringLiteral("--map: \"%1\" is neither surface nor agent").arg(value("map")));
    o.map = map;
    // The private bus daemon's routine notes; not an output of the scan.
    o.busLogFile = out.isEmpty() ? QString() : QDir(out).filePath(QStringLiteral("bus.log"));
    // The folder is created while parsing, so a folder that cannot be made is reported as an
    // option error before any run starts. QDir::mkpath also succeeds when the folder already
    // exists.
    if (!out.isEmpty() && !QDir().mkpath(out))
        throw OptionError(QStringLiteral("--out: cannot create the folder \"%1\"").arg(out));

    // The debug trace and the traced scan.
    o.debug = has("debug");
    o.traced = has("traced");
    // The answer is lowercased, and without --trace-answer it is empty. An empty answer passes the
    // check and maps to 6, the same as yes; only no gives 7.
    const QString answer = value("trace-answer").toLower();
    if (has("trace-answer") && answer != u"yes" && answer != u"no")
        throw OptionError(QStringLiteral("--trace-answer: \"%1\" is neither yes nor no")
                              .arg(value("trace-answer")));
    o.traceAnswer = answer == u"no" ? 7 : 6;
    // The trace folder defaults to --out, else the current folder. It is created only when --debug
    // is given, but it is always stored as an absolute path, resolved against the current folder
    // at parse time.
    QString traceDir =
        has("trace-dir") ? value("trace-dir") : (out.isEmpty() ? QStringLiteral(".") : out);
    if (o.debug && !QDir().mkpath(traceDir))
        throw OptionError(
            QStringLiteral("--trace-dir: cannot create the folder \"%1\"").arg(traceDir));
    o.traceFolder = QFileInfo(traceDir).absoluteFilePath();
    // process is the default, and the value is compared in lower case.
    const QString agent = has("agent") ? value("agent").toLower() : QStringLiteral("process");
    if (agent != u"process" && agent != u"inproc")
        throw OptionError(QStringLiteral("--agent: \"%1\" is neither process nor inproc").arg(value("agent")));
    o.agentProcess = agent == u"process";
    return o;
}
