// The host programs' shared body: morvane-sim plays the host of the agent on
// a simulated CMM, morvane-host drives a real machine (see --help).
#include "hostapp/HostProgram.h"

#include "Program.h"
#include "hostapp/GuiRun.h"
#include "hostapp/LiveView.h"
#include "hostapp/PointCloudFile.h"
#include "hostapp/ProcessRun.h"
#include "hostapp/ScanOptions.h"
#include "hostapp/ScanReport.h"

#include "bus/PrivateBus.h"
#include "bus/StopSignals.h"
#include "hostapp/HostRegistry.h"
#include "ipp/IppHostLink.h"
#include "platform/AgentError.h"
#include "platform/RegistryStore.h"
#include "sim/PartFile.h"
#include "sim/SimMachine.h"

#include <QApplication>
#include <QDBusConnection>
#include <QDBusError>
#include <QDir>
#include <QFileInfo>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <csignal>
#include <cstdio>

namespace {
// "morvane-sim" or "morvane-host".
QByteArray program = "morvane-sim";

int refuse(const QString& text) {
    std::fprintf(stderr, "%s: %s\nTry '%s --help'.\n", program.constData(), qPrintable(text),
                 program.constData());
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

// Qt warns on every start without XDG_RUNTIME_DIR (a root shell, a container):
// a fact about the session, not about the run, so it stays off the terminal.
void dropRuntimeDirWarning(QtMsgType type, const QMessageLogContext& context,
                           const QString& message);
QtMessageHandler previousHandler = nullptr;
void dropRuntimeDirWarning(QtMsgType type, const QMessageLogContext& context,
                           const QString& message) {
    if (message.startsWith(QLatin1String("QStandardPaths: XDG_RUNTIME_DIR not set")))
        return;
    if (previousHandler)
        previousHandler(type, context, message);
}

int RunHostProgram(int argc, char** argv, const QByteArray& programName) {
    program = programName;
    previousHandler = qInstallMessageHandler(dropRuntimeDirWarning);
    // The picture draws text, which needs a GUI application; `scan` uses no
    // display, `gui` shows the agent's windows.
    const bool gui = wantsWindows(argc, argv);
    if (!gui && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    SetProgramIdentity(QString::fromLatin1(program));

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
        HostRegistrySettings settings;
        settings.tempDirectory = options.debug ? options.traceFolder : QDir::tempPath();
        InstallHostRegistry(registryFolder.path(), options.config, settings);
    } catch (const AgentError& e) {
        std::fprintf(stderr, "%s: cannot set up the simulated registry: %s\n", program.constData(),
                     qPrintable(e.description));
        return 1;
    }

    // An I++ DME machine behind the host: connected, homed and its tool read
    // before the agent starts; an error of the machine that stops motion ends
    // the task.
    IppHostLink ipp;
    QString machineFailure;
    std::function<void()> stopTask;
    // SIGINT and SIGTERM stop the task as the operator would, so that the run
    // ends in order: the agent goes, the outputs are written, and the
    // temporary folders (the registry's, the bus's) are removed.
    StopSignals stopSignals([&](int) {
        if (stopTask)
            stopTask();
    });
    if (!options.machineHost.isEmpty()) {
        ipp.moveSpeed = options.moveSpeed;
        ipp.probeSpeed = options.probeSpeed;
        ipp.probeDiameterGiven = options.probeDiameterGiven;
        ipp.positionReports = options.command == u"gui"; // for the live view
        const QString error = ipp.open(options.machineHost, options.machinePort, options.config);
        if (!error.isEmpty()) {
            std::fprintf(stderr, "%s: %s\n", program.constData(), qPrintable(error));
            ipp.close();
            return 3;
        }
        // "PR" answers the tool's diameter when the machine told its radius.
        options.config.probeDiameter = ipp.probeDiameter();
    }

    // The machine behind the host: the I++ DME machine, or the simulated one.
    std::shared_ptr<Machine> machine = ipp.machine();
    if (!machine)
        machine = std::make_shared<SimMachine>(options.part, options.config);
    auto host = std::make_shared<Host>(machine, options.config);
    host->onMachineFailure = [&](const QString& message) {
        if (machineFailure.isEmpty())
            machineFailure = message;
        if (stopTask)
            stopTask();
    };
    if (!options.logFile.isEmpty()) {
        try {
            // The log describes the run's settings and part, whichever machine runs it.
            host->setLog(std::make_shared<CommandLogWriter>(options.logFile),
                         DescribeSimSetup(*options.part, options.config));
        } catch (const std::runtime_error& e) {
            ipp.close();
            return refuse(QString::fromUtf8(e.what()));
        }
    }

    // `gui`: the host's own window beside the agent's, following the scan.
    std::unique_ptr<LiveView> live;
    if (options.command == u"gui") {
        live = std::make_unique<LiveView>(options, host);
        live->show();
    }

    ScanResult result;
    // The agent in its own process: created over a bus of the run's own, whose
    // activated agents read this simulated installation's registry.
    QTemporaryDir services; // the agent beside this program, for the bus's activation
    // Ends before its service folder goes, which it would otherwise report.
    std::unique_ptr<PrivateBus> bus;
    if (options.agentProcess) {
        const bool gui = options.command == u"gui";
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QString::fromLatin1(Registry::kRegistryEnvironmentVariable), registryFolder.path());
        // `gui`: the agent shows its own windows on this display.
        environment.insert(QStringLiteral("MORVANE_AGENT_WINDOWS"), gui ? QStringLiteral("qt") : QStringLiteral("none"));
        // The simulated operator finds the pattern typed in the agent's dialog.
        if (gui)
            environment.insert(QStringLiteral("MORVANE_AGENT_PATTERN"),
                               QString::fromUtf8(PrefillOf(options.pattern, options.dataFile).toJson()));
        environment.insert(QStringLiteral("MORVANE_AGENT_YESNO"),
                           options.traceAnswer == 7 ? QStringLiteral("no") : QStringLiteral("yes"));
        QDBusConnection connection(QString{});
        try {
            bus = std::make_unique<PrivateBus>(WriteAgentServiceFile(services), environment,
                                               options.busLogFile);
            connection = QDBusConnection::connectToBus(bus->Address(), QString::fromLatin1(program));
        } catch (const AgentError& e) {
            std::fprintf(stderr, "%s: cannot start a bus for the agent: %s\n", program.constData(), qPrintable(e.description));
            return 1;
        }
        if (!connection.isConnected()) {
            std::fprintf(stderr, "%s: cannot reach the bus for the agent: %s\n", program.constData(),
                         qPrintable(connection.lastError().message()));
            return 1;
        }
        ScanRequest request;
        request.pattern = options.pattern;
        request.dataFile = options.traced ? QString() : options.dataFile;
        request.commandLine = options.debug ? QStringLiteral("/DEBUG") : QString();
        request.traced = options.traced;
        request.questionAnswer = options.traceAnswer;
        request.cancelAfterPoints = options.cancelAfter;
        request.operatorWindows = gui;
        // A machine that failed, or a signal that came, before the run could
        // be stopped stops it at once.
        request.onStoppable = [&](std::function<void()> stop) {
            stopTask = std::move(stop);
            if (stopTask && (!machineFailure.isEmpty() || stopSignals.Received()))
                stopTask();
        };
        ProcessRunInfo info;
        result = RunScanInProcess(host, request, connection, &info);
        if (info.agentVanished)
            std::fprintf(stderr, "%s: the agent process %s left the bus during the task\n", program.constData(),
                         qPrintable(info.agentService));
        QDBusConnection::disconnectFromBus(QString::fromLatin1(program));
    } else if (options.command == u"gui") {
        result = RunGui(host, options,
                        [&](std::function<void()> stop) { stopTask = std::move(stop); });
    } else {
        ScanRequest request;
        request.pattern = options.pattern;
        request.dataFile =
            options.traced ? QString() : options.dataFile; // the traced scan writes none
        request.commandLine = options.debug ? QStringLiteral("/DEBUG") : QString();
        request.traced = options.traced;
        request.questionAnswer = options.traceAnswer;
        request.onStoppable = [&](std::function<void()> stop) { stopTask = std::move(stop); };
        request.cancelAfterPoints = options.cancelAfter;
        result = RunScan(host, request);
    }
    std::optional<int> machineTouches;
    if (!options.machineHost.isEmpty()) {
        if (ipp.machine())
            machineTouches = ipp.machine()->touches();
        ipp.close();
    }
    const RunMeasures measures = MeasureRun(options, *host);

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
            WritePointsCsv(options.pointsFile, host->points, measures.surface);
            outputs << shown(options.pointsFile, "reported points, CSV");
        } catch (const std::runtime_error& e) {
            problems << QString::fromUtf8(e.what());
        }
    }
    if (!options.cloudFile.isEmpty()) {
        try {
            WritePointCloud(options.cloudFile, host->points, measures.surface,
                            options.config.unitName());
            outputs << shown(options.cloudFile, "surface-compensated points, PLY");
        } catch (const std::runtime_error& e) {
            problems << QString::fromUtf8(e.what());
        }
    }
    if (!options.logFile.isEmpty())
        outputs << shown(options.logFile, "command log, JSON Lines");
    // A task the operator cancelled before any point has nothing to draw.
    const bool nothingToDraw = result.operatorCancelled && host->points.isEmpty();
    const ContourPictureData picture =
        PictureData(options, *host, measures, PictureHeightAxis(options, result));
    if (!options.pictureFile.isEmpty() && !nothingToDraw) {
        QString error;
        if (SaveContourPicture(picture, options.pictureFile, &error))
            outputs << shown(options.pictureFile, "contour map");
        else
            problems << error;
    }
    // The live view ends in that picture, and closes with the run.
    if (live) {
        if (!nothingToDraw) {
            live->finish(picture);
            QCoreApplication::processEvents();
        }
        live.reset();
    }

    std::fputs(qPrintable(SummaryText(options, *host, result, measures, outputs, machineTouches)),
               stdout);
    std::fflush(stdout); // the summary is out whatever happens at exit
    for (const QString& problem : problems)
        std::fprintf(stderr, "%s: %s\n", program.constData(), qPrintable(problem));
    if (const int signal = stopSignals.Received()) {
        std::fprintf(stderr, "%s: stopped by %s\n", program.constData(),
                     signal == SIGINT ? "SIGINT" : "SIGTERM");
        return 128 + signal;
    }
    if (!machineFailure.isEmpty()) {
        std::fprintf(stderr, "%s: the machine ended the task: %s\n", program.constData(),
                     qPrintable(machineFailure));
        return 3;
    }
    const QString failure = FailureText(*host, result);
    if (!failure.isEmpty()) {
        std::fprintf(stderr, "%s: %s\n", program.constData(), qPrintable(failure));
        return 1;
    }
    return problems.isEmpty() ? 0 : 1;
}
