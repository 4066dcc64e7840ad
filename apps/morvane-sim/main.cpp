// morvane-sim: plays the host of the agent on a simulated CMM (see --help).
#include "GuiRun.h"
#include "ProcessRun.h"
#include "ScanOptions.h"
#include "ScanReport.h"

#include "bus/PrivateBus.h"
#include "platform/AgentError.h"
#include "platform/RegistryStore.h"
#include "sim/PartFile.h"
#include "sim/SimRegistry.h"

#include <QApplication>
#include <QDBusConnection>
#include <QDBusError>
#include <QProcessEnvironment>
#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <cstdio>

namespace {
int refuse(const QString& text) {
    std::fprintf(stderr, "morvane-sim: %s\nTry 'morvane-sim --help'.\n", qPrintable(text));
    return 2;
}
} // namespace

// Whether the command is `gui`; decided before the application exists, since
// only `scan` runs without a display. The parser checks the command later.
bool wantsWindows(int argc, char** argv) {
    for (int i = 1; i < argc; ++i)
        if (QByteArray(argv[i]) == "gui")
            return true;
    return false;
}

int main(int argc, char** argv) {
    // The picture draws text, which needs a GUI application; `scan` uses no
    // display, `gui` shows the agent's windows.
    const bool gui = wantsWindows(argc, argv);
    if (!gui && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("morvane-sim"));

    std::optional<ScanOptions> parsed;
    try {
        parsed = ParseScanOptions(QCoreApplication::arguments());
        if (!parsed)
            return 0;
    } catch (const OptionError& e) {
        return refuse(e.text);
    } catch (const PartFileError& e) {
        return refuse(e.text);
    }
    ScanOptions& options = *parsed;
    if (options.command == u"gui")
        options.config.operatorTouches = TeachingTouches(options.pattern);

    // The simulated installation's registry lives in a folder of its own.
    QTemporaryDir registryFolder;
    try {
        SimRegistrySettings settings;
        settings.tempDirectory = options.debug ? options.traceFolder : QDir::tempPath();
        InstallSimRegistry(registryFolder.path(), options.config, settings);
    } catch (const AgentError& e) {
        std::fprintf(stderr, "morvane-sim: cannot set up the simulated registry: %s\n",
                     qPrintable(e.description));
        return 1;
    }

    auto host = std::make_shared<SimHost>(options.part, options.config);
    if (!options.logFile.isEmpty()) {
        try {
            host->setLog(std::make_shared<CommandLogWriter>(options.logFile));
        } catch (const std::runtime_error& e) {
            return refuse(QString::fromUtf8(e.what()));
        }
    }

    ScanResult result;
    // The agent in its own process: created over a bus of the run's own, whose
    // activated agents read this simulated installation's registry.
    std::unique_ptr<PrivateBus> bus;
    if (options.agentProcess && options.command != u"gui") {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QString::fromLatin1(Registry::kRegistryEnvironmentVariable), registryFolder.path());
        environment.insert(QStringLiteral("MORVANE_AGENT_WINDOWS"), QStringLiteral("none"));
        environment.insert(QStringLiteral("MORVANE_AGENT_YESNO"),
                           options.traceAnswer == 7 ? QStringLiteral("no") : QStringLiteral("yes"));
        QDBusConnection connection(QString{});
        try {
            bus = std::make_unique<PrivateBus>(BuiltServiceDirectory(), environment);
            connection = QDBusConnection::connectToBus(bus->Address(), QStringLiteral("morvane-sim"));
        } catch (const AgentError& e) {
            std::fprintf(stderr, "morvane-sim: cannot start a bus for the agent: %s\n", qPrintable(e.description));
            return 1;
        }
        if (!connection.isConnected()) {
            std::fprintf(stderr, "morvane-sim: cannot reach the bus for the agent: %s\n",
                         qPrintable(connection.lastError().message()));
            return 1;
        }
        ScanRequest request;
        request.pattern = options.pattern;
        request.dataFile = options.traced ? QString() : options.dataFile;
        request.commandLine = options.debug ? QStringLiteral("/DEBUG") : QString();
        request.traced = options.traced;
        request.questionAnswer = options.traceAnswer;
        ProcessRunInfo info;
        result = RunScanInProcess(host, request, connection, &info);
        if (info.agentVanished)
            std::fprintf(stderr, "morvane-sim: the agent process %s left the bus during the task\n",
                         qPrintable(info.agentService));
        QDBusConnection::disconnectFromBus(QStringLiteral("morvane-sim"));
    } else if (options.command == u"gui") {
        result = RunGui(host, options);
    } else {
        ScanRequest request;
        request.pattern = options.pattern;
        request.dataFile = options.traced ? QString() : options.dataFile; // the traced scan writes none
        request.commandLine = options.debug ? QStringLiteral("/DEBUG") : QString();
        request.traced = options.traced;
        request.questionAnswer = options.traceAnswer;
        result = RunScan(host, request);
    }
    // The traced scan lets the host compensate: with "CO" its points are contact
    // points, though its events carry no compensation flag.
    QList<ReportedPoint> measured = host->points;
    if (options.traced && options.pattern.compensate)
        for (ReportedPoint& point : measured)
            point.compensated = true;
    const Deviation deviation =
        ComputeDeviation(*options.part, measured, 0.5 * options.config.probeDiameter);

    // Outputs, written also after a failed run: they show how far it came.
    QStringList outputs, problems;
    auto shown = [](const QString& path, const char* what) {
        return QStringLiteral("%1  (%2)")
            .arg(QDir::toNativeSeparators(QFileInfo(path).absoluteFilePath()), QLatin1String(what));
    };
    if (options.debug) {
        const QString trace = QDir(options.traceFolder).filePath(QStringLiteral("debug.bug"));
        if (QFileInfo::exists(trace))
            outputs << shown(trace, "debug trace");
        else
            problems << QStringLiteral("the agent wrote no debug trace \"%1\"").arg(trace);
    }
    if (!options.dataFile.isEmpty() && !options.traced) {
        if (QFileInfo::exists(options.dataFile))
            outputs << shown(options.dataFile, "ball-centre data file");
        else
            problems << QStringLiteral("the agent wrote no data file \"%1\"").arg(options.dataFile);
    }
    if (!options.pointsFile.isEmpty()) {
        try {
            WritePointsCsv(options.pointsFile, host->points);
            outputs << shown(options.pointsFile, "reported points, CSV");
        } catch (const std::runtime_error& e) {
            problems << QString::fromUtf8(e.what());
        }
    }
    if (!options.logFile.isEmpty())
        outputs << shown(options.logFile, "command log, JSON Lines");
    if (!options.pictureFile.isEmpty()) {
        QString error;
        if (SaveContourPicture(
                PictureData(options, *host, deviation, PictureHeightAxis(options, result)),
                options.pictureFile, &error))
            outputs << shown(options.pictureFile, "contour map");
        else
            problems << error;
    }

    std::fputs(qPrintable(SummaryText(options, *host, result, deviation, outputs)), stdout);
    for (const QString& problem : problems)
        std::fprintf(stderr, "morvane-sim: %s\n", qPrintable(problem));
    const QString failure = FailureText(*host, result);
    if (!failure.isEmpty()) {
        std::fprintf(stderr, "morvane-sim: %s\n", qPrintable(failure));
        return 1;
    }
    return problems.isEmpty() ? 0 : 1;
}
