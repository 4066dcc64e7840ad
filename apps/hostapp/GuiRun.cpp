/*
 * Runs one agent task with the real Qt operator windows and gathers its ScanResult. RunGui
 * installs the Qt windows, wraps the message box so every text is recorded, creates the agent and
 * fills its pattern dialog. It then spins a local event loop until the agent reports, is
 * terminated, or is stopped from outside. Afterwards it tears things down in a fixed order and
 * restores the previous message-box handler.
 */
#include "hostapp/GuiRun.h"

#include "agent/Measure.h"
#include "support/modMessageBox.h"
#include "ui/QtOperatorWindows.h"
#include "ui/PatternDialogFill.h"
#include "ui/frmMorvane.h"

#include <QElapsedTimer>
#include <QEventLoop>

// This gives 150 touches: start, direction and end repeated 50 times.
QList<OperatorTouch> TeachingTouches(const ScanPattern& pattern) {
    QList<OperatorTouch> touches;
    for (int i = 0; i < 50; ++i)
        touches << OperatorTouch{pattern.start, {}} << OperatorTouch{pattern.direction, {}}
                << OperatorTouch{pattern.end, {}};
    return touches;
}

ScanResult RunGui(const std::shared_ptr<Host>& host, const ScanOptions& options,
                  std::function<void(std::function<void()> stop)> onStoppable) {
    ScanResult result;
    QElapsedTimer clock;
    clock.start();

    InstallQtOperatorInterface();
    // The real box answers; its texts are kept for the summary.
    const MessageBoxHandler qtBox = SetMessageBoxHandler({});
    // The wrapper holds result by reference, so the saved handler is put back before the function
    // returns.
    SetMessageBoxHandler([&result, qtBox](const QString& text, qint16 opts, const QString& title) {
        result.messages << text;
        return qtBox(text, opts, title);
    });

    auto measure = std::make_unique<Measure>();
    QEventLoop loop;
    host->onAgentComplete = [&](bool cancelled) {
        result.agentComplete = cancelled;
        loop.quit();
    };
    host->setAgent(measure.get());
    try {
        result.initialized =
            measure->Initialize(host, options.debug ? QStringLiteral("/DEBUG") : QString());
    } catch (const AgentError& e) {
        result.error = e;
    }
    // Held past the agent's Terminate, so its boxes can be read after the run.
    std::shared_ptr<frmMorvane> dialog;
    if (result.initialized) {
        dialog = std::dynamic_pointer_cast<frmMorvane>(measure->PatternDialog());
        if (dialog)
            FillPatternDialog(*dialog, *measure, PrefillOf(options.pattern, options.dataFile));
        // The dialog's Cancel terminates the agent, which posts nothing.
        measure->onTerminated = [&loop] { loop.quit(); };
        if (onStoppable)
            onStoppable([&] {
                result.stopped = true;
                measure->Terminate();
                loop.quit();
            });
        // The loop is skipped when the agent was already terminated or had already reported,
        // because a quit() before exec() would not end it.
        if (!measure->Terminated() && !result.agentComplete)
            loop.exec();
        if (onStoppable)
            onStoppable({});
        // Terminated without a report counts as the operator's cancel, as from the dialog's
        // Cancel.
        result.operatorCancelled = measure->Terminated() && !result.agentComplete;
        // Start hands the pattern over; the boxes still hold what was typed.
        if (measure->Pattern().dblPointDistance > 0 && dialog)
            result.operatorPattern = PatternOf(ReadPatternDialog(*dialog, *measure));
    }
    try {
        result.plane = measure->ActivePlane();
    } catch (const AgentError&) {
    }
    // onTerminated is cleared first, so this final Terminate does not touch the loop, which is no
    // longer running.
    measure->onTerminated = nullptr;
    measure->Terminate();
    host->setAgent(nullptr);
    host->onAgentComplete = nullptr;
    measure.reset();
    dialog.reset();
    SetOperatorWindows(nullptr);
    SetMessageBoxHandler(qtBox);

    // A run counts as finished only if the host saw the scan end, no error came and no stop was
    // asked for.
    result.finished =
        host->scanEnded && result.agentComplete == false && !result.error && !result.stopped;
    result.seconds = clock.nsecsElapsed() / 1e9;
    return result;
}
