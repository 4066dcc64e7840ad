// morvane-agent: the agent as its own process on the D-Bus session bus.
//
//   morvane-agent --factory              owns "AgentMorvane.Measure" (started by
//                                        activation); every Create starts one task
//   morvane-agent --task --creator NAME  one Measure for the connection NAME; ends
//                                        after Terminate or when NAME leaves the bus
#include "Program.h"
#include "agent/WindowlessWindows.h"
#include "bus/AgentClient.h"
#include "bus/AgentFactoryExport.h"
#include "bus/DisconnectionWatch.h"
#include "bus/MeasureExport.h"
#include "bus/StopSignals.h"
#include "support/modMessageBox.h"
#include "ui/PatternDialogFill.h"
#include "ui/QtOperatorWindows.h"
#include "ui/frmMorvane.h"

#include <QApplication>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusServiceWatcher>
#include <QTimer>
#include <cstdio>
#include <memory>
#include <optional>
#include <unistd.h>

namespace {

// Qt warns on every start without XDG_RUNTIME_DIR (a root shell, a container):
// a fact about the session, not about the task, so it stays off the terminal.
QtMessageHandler previousHandler = nullptr;
void dropRuntimeDirWarning(QtMsgType type, const QMessageLogContext& context,
                           const QString& message) {
    if (message.startsWith(QLatin1String("QStandardPaths: XDG_RUNTIME_DIR not set")))
        return;
    if (previousHandler)
        previousHandler(type, context, message);
}

// The bus the agent serves: the session bus, or the bus that activated it
// when that one names no session bus.
QDBusConnection agentBus() {
    const QString starter = qEnvironmentVariable("DBUS_STARTER_ADDRESS");
    if (qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS") && !starter.isEmpty())
        qputenv("DBUS_SESSION_BUS_ADDRESS", starter.toLocal8Bit());
    return QDBusConnection::sessionBus();
}

// Windows need a display; without one (or when told so) the agent runs
// windowless and a host drives the task through the members.
bool wantsWindows() {
    const QByteArray choice = qgetenv("MORVANE_AGENT_WINDOWS");
    if (choice == "none")
        return false;
    if (choice == "qt")
        return true;
    return !qEnvironmentVariableIsEmpty("DISPLAY") ||
           !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
}

// A windowless pattern dialog that tells the creator when MainThread shows it.
class AnnouncingWindows : public WindowlessWindows {
public:
    std::function<void()> onShown;
    std::shared_ptr<IPatternDialog> CreatePatternDialog() override {
        class Dialog : public WindowlessPatternDialog {
        public:
            std::function<void()> onShown;
            void Show() override {
                WindowlessPatternDialog::Show();
                if (onShown)
                    onShown();
            }
        };
        auto dialog = std::make_shared<Dialog>();
        dialog->onShown = onShown;
        lastDialog = dialog;
        return dialog;
    }
};

// Calls `leave` when the bus connection is lost (the bus ended).
void watchConnection(const QDBusConnection& connection, QObject* owner,
                     std::function<void()> leave) {
    new DisconnectionWatch(connection, std::move(leave), owner);
}

int runFactory() {
    QDBusConnection connection = agentBus();
    if (!connection.isConnected()) {
        std::fprintf(stderr, "morvane-agent: no bus: %s\n",
                     qPrintable(connection.lastError().message()));
        return 1;
    }
    QString problem;
    const AgentTaskLimits limits = AgentTaskLimits::FromEnvironment(&problem);
    if (!problem.isEmpty())
        std::fprintf(stderr, "morvane-agent: %s", qPrintable(problem));
    AgentFactoryExport factory(connection, QCoreApplication::applicationFilePath(), 5000, limits);
    if (!connection.registerService(kAgentProgID)) {
        std::fprintf(stderr, "morvane-agent: cannot own %s: %s\n", qPrintable(kAgentProgID),
                     qPrintable(connection.lastError().message()));
        return 1;
    }
    QObject::connect(&factory, &AgentFactoryExport::idle, [] { QCoreApplication::quit(); });
    // Ending, the factory tells its tasks to stop.
    watchConnection(connection, &factory, [] { QCoreApplication::exit(3); });
    StopSignals stop([](int) { QCoreApplication::exit(3); });
    return QCoreApplication::exec();
}

// The task of this process while it runs; its creator on the bus.
MeasureExport* runningTask = nullptr;
QString taskCreator;

// Tells the creator (on its own connection once linked).
void tellCreator(const QString& name, const QVariantList& arguments = {}) {
    if (runningTask) {
        runningTask->SendEvent(name, arguments);
        return;
    }
    QDBusMessage signal = QDBusMessage::createTargetedSignal(taskCreator, kMeasureObjectPath,
                                                             kAgentEventsInterface, name);
    signal.setArguments(arguments);
    QDBusConnection::sessionBus().send(signal);
}

int runTask(const QString& creator, bool windows) {
    QDBusConnection connection = agentBus();
    if (!connection.isConnected())
        return 1;
    taskCreator = creator;
    AnnouncingWindows windowless;
    if (windows) {
        InstallQtOperatorInterface();
        // The real box asks the operator; the creator is told its text.
        const MessageBoxHandler qtBox = SetMessageBoxHandler({});
        SetMessageBoxHandler(
            [qtBox](const QString& text, qint16 options, const QString& title) -> qint16 {
                tellCreator(kMessageShownSignal, {text, options, title});
                return qtBox(text, options, title);
            });
    } else {
        windowless.onShown = [] { tellCreator(kDialogShownSignal); };
        SetOperatorWindows(&windowless);
        // Without windows, the creator is told what a message box shows; the
        // operator's answer to a Yes/No question may be given beforehand (a
        // simulator run), and other boxes answer their default button.
        const QByteArray yesNo = qgetenv("MORVANE_AGENT_YESNO");
        SetMessageBoxHandler(
            [yesNo](const QString& text, qint16 options, const QString& title) -> qint16 {
                tellCreator(kMessageShownSignal, {text, options, title});
                if ((options & 0xF) == 4 && !yesNo.isEmpty())
                    return yesNo == "no" ? 7 : 6;
                return MessageBoxDefaultCode(options);
            });
    }
    auto task = std::make_unique<MeasureExport>(connection, creator);
    runningTask = task.get();

    // The host went away, the bus ended, or the process is told to stop: as
    // on Terminate, then leave.
    bool hostGone = false;
    int leavingCode = 0;
    auto leave = [&task, &hostGone, &leavingCode] {
        if (hostGone)
            return;
        hostGone = true;
        task->Agent().Terminate();
        QCoreApplication::exit(leavingCode);
        // The waits unwind at once; should a host call hold the thread, the
        // process still ends within the second.
        QTimer::singleShot(900, [] {
            std::fflush(nullptr);
            ::_exit(4);
        });
    };
    QDBusServiceWatcher watcher(creator, connection, QDBusServiceWatcher::WatchForUnregistration);
    QObject::connect(&watcher, &QDBusServiceWatcher::serviceUnregistered, leave);
    // The creator closed its own connection but stays on the bus: the same.
    task->onPeerLost = leave;
    // The operator's Cancel in the dialog terminates the agent from within;
    // the creator is told once, and the process waits for its Terminate. The
    // creator's own Terminate (served just before onTerminated) and its going
    // away are no news to it.
    bool creatorEnded = false;
    task->onTerminated = [&creatorEnded] {
        creatorEnded = true;
        QTimer::singleShot(0, [] { QCoreApplication::exit(0); });
    };
    if (windows) {
        task->Agent().onTerminated = [&] {
            QTimer::singleShot(0, [&] {
                if (creatorEnded || hostGone)
                    return;
                tellCreator(kOperatorEndedSignal);
            });
        };
        // A simulated operator's pattern is typed into the dialog as it opens;
        // what Start hands over goes to the creator.
        std::optional<PatternPrefill> prefill;
        const QByteArray typed = qgetenv("MORVANE_AGENT_PATTERN");
        if (!typed.isEmpty()) {
            QString why;
            prefill = PatternPrefill::fromJson(typed, &why);
            if (!prefill)
                std::fprintf(stderr, "morvane-agent: MORVANE_AGENT_PATTERN ignored: %s\n",
                             qPrintable(why));
        }
        task->onInitialized = [&task, prefill] {
            const auto dialog = std::dynamic_pointer_cast<frmMorvane>(task->Agent().PatternDialog());
            if (!dialog)
                return;
            Measure& agent = task->Agent();
            if (prefill)
                FillPatternDialog(*dialog, agent, *prefill);
            frmMorvane* shown = dialog.get();
            dialog->onStarting = [shown, &agent] {
                tellCreator(kPatternStartedSignal,
                            {QString::fromUtf8(ReadPatternDialog(*shown, agent).toJson())});
            };
        };
    }
    if (!connection.interface()->isServiceRegistered(creator).value())
        return 0;
    watchConnection(connection, task.get(), [&] {
        leavingCode = 3;
        leave();
    });
    StopSignals stop([&](int signal) {
        leavingCode = 128 + signal;
        leave();
    });

    std::printf("%s%s\n", kAgentReadyPrefix, qPrintable(connection.baseService()));
    std::fflush(stdout);
    const int code = QCoreApplication::exec();
    runningTask = nullptr;
    task.reset();
    SetOperatorWindows(nullptr);
    return code;
}

const char kHelp[] =
    "Usage: morvane-agent [--factory | --task --creator NAME | --version | --help]\n"
    "The measuring agent as its own process on the D-Bus session bus. The bus starts it\n"
    "when a host asks for \"AgentMorvane.Measure\"; it is not started by hand.\n"
    "  --factory              own \"AgentMorvane.Measure\"; every creation starts one task\n"
    "  --task --creator NAME  one Measure for the bus connection NAME\n"
    "  -v, --version          print the version\n"
    "  -h, --help             print this help\n"
    "The factory runs at most MORVANE_AGENT_MAX_TASKS tasks (16) and at most\n"
    "MORVANE_AGENT_MAX_TASKS_PER_CALLER for one caller (4). SIGINT and SIGTERM end a\n"
    "task as Terminate does.\n";
} // namespace

int main(int argc, char** argv) {
    QStringList args;
    for (int i = 1; i < argc; ++i)
        args << QString::fromLocal8Bit(argv[i]);
    previousHandler = qInstallMessageHandler(dropRuntimeDirWarning);
    const bool task = args.contains(QStringLiteral("--task"));
    const bool windows = task && wantsWindows();
    std::unique_ptr<QCoreApplication> app;
    if (windows)
        app = std::make_unique<QApplication>(argc, argv);
    else
        app = std::make_unique<QCoreApplication>(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("morvane-agent"));

    if (args == QStringList{QStringLiteral("--version")} ||
        args == QStringList{QStringLiteral("-v")}) {
        std::printf("morvane-agent %s\n", qPrintable(ProgramVersion()));
        return 0;
    }
    if (args == QStringList{QStringLiteral("--help")} ||
        args == QStringList{QStringLiteral("-h")}) {
        std::fputs(kHelp, stdout);
        return 0;
    }
    if (task) {
        const qsizetype at = args.indexOf(QStringLiteral("--creator"));
        if (at < 0 || at + 1 >= args.size()) {
            std::fprintf(stderr, "morvane-agent: --task needs --creator NAME\n");
            return 2;
        }
        return runTask(args[at + 1], windows);
    }
    if (args.isEmpty() || args == QStringList{QStringLiteral("--factory")})
        return runFactory();
    std::fputs(kHelp, stderr);
    return 2;
}
