/*
 * Runs the agent with its real Qt windows against a simulated host and gathers a ScanResult.
 * RunGui installs the Qt operator interface, wraps the current message box handler so every text
 * is recorded, initializes a Measure and fills its pattern dialog from the options. It then spins
 * a local event loop until the host reports the agent complete, the agent is found terminated, or
 * the caller's stop function fires. Afterwards it reads back what the operator typed and the
 * active plane, tears down the agent, the host's hooks, the windows and the box handler in that
 * order, and derives finished from the collected flags. TeachingTouches separately builds a
 * repeated list of touches at the pattern's three points.
 */
#include "GuiRun.h"

#include "agent/Measure.h"
#include "platform/Locale.h"
#include "support/NumberFormat.h"
#include "support/modMessageBox.h"
#include "ui/QtOperatorWindows.h"
#include "ui/frmMorvane.h"

#include <QCheckBox>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QLineEdit>
#include <QTimer>

// Fifty rounds of start, direction and end give 150 touches, all at the pattern's exact points.
QList<OperatorTouch> TeachingTouches(const ScanPattern& pattern) {
    QList<OperatorTouch> touches;
    for (int i = 0; i < 50; ++i)
        touches << OperatorTouch{pattern.start, {}} << OperatorTouch{pattern.direction, {}}
                << OperatorTouch{pattern.end, {}};
    return touches;
}

namespace {
// The options' pattern in the dialog's boxes, as an operator would type it.
void fillDialog(frmMorvane& dialog, Measure& measure, const ScanOptions& options) {
    // Distance and scan count are formatted with the pinned locale's decimal separator, so the
    // dialog reads them back as it would an operator's typing.
    const ScanPattern& p = options.pattern;
    dialog.SetStartingPoint(p.start.x, p.start.y, p.start.z);
    dialog.SetDirectionPoint(p.direction.x, p.direction.y, p.direction.z);
    dialog.SetEndingPoint(p.end.x, p.end.y, p.end.z);
    const QString separator = AgentLocale::DecimalSeparator();
    dialog.txtDistanceBetweenPts->setText(FormatHashDot0(p.distance, separator));
    dialog.txtScanSlices->setText(FormatGeneral(p.scans, separator));
    dialog.chkProbeComp->setChecked(p.compensate);
    measure.setProbeComp(p.compensate);
    if (!p.plane.isEmpty())
        measure.setActivePlane(p.plane);
    if (!options.dataFile.isEmpty()) {
        dialog.chkSaveData->setChecked(true);
        const QString proposed = options.dataFile;
        // The name is copied into the lambda so the proposal outlives options; the save dialog
        // then starts from it.
        dialog.chooseDataFile = [proposed](QWidget* parent) {
            return frmMorvane::ShowSaveDialog(parent, proposed);
        };
    }
}

// The pattern as the operator typed it into the boxes (the point distance
// before the agent raises it to its minimum).
ScanPattern typedPattern(const frmMorvane& d, const Measure& measure) {
    // Boxes are read with the current agent locale; text that QLocale cannot parse yields 0.
    const QLocale locale = AgentLocale::Current();
    auto value = [&locale](const QLineEdit* box) { return locale.toDouble(box->text().trimmed()); };
    ScanPattern p;
    p.start = {value(d.txtStartPointX), value(d.txtStartPointY), value(d.txtStartPointZ)};
    p.direction = {value(d.txtDirectionPointX), value(d.txtDirectionPointY),
                   value(d.txtDirectionPointZ)};
    p.end = {value(d.txtEndingPointX), value(d.txtEndingPointY), value(d.txtEndingPointZ)};
    p.distance = value(d.txtDistanceBetweenPts);
    p.scans = value(d.txtScanSlices);
    // Compensation and plane come from the agent's pattern and state, not from the dialog's check
    // box.
    p.compensate = measure.Pattern().sProbeCompensation == QLatin1String("CO");
    p.plane = measure.ActivePlane();
    return p;
}
} // namespace

ScanResult RunGui(const std::shared_ptr<SimHost>& host, const ScanOptions& options,
                  std::function<void(std::function<void()> stop)> onStoppable) {
    ScanResult result;
    QElapsedTimer clock;
    clock.start();

    InstallQtOperatorInterface();
    // The real box answers; its texts are kept for the summary.
    const MessageBoxHandler qtBox = SetMessageBoxHandler({});
    SetMessageBoxHandler([&result, qtBox](const QString& text, qint16 opts, const QString& title) {
        result.messages << text;
        return qtBox(text, opts, title);
    });

    auto measure = std::make_unique<Measure>();
    QEventLoop loop;
    // The callback captures result and loop by reference; it is cleared below before both go out
    // of scope.
    host->onAgentComplete = [&](bool cancelled) {
        result.agentComplete = cancelled;
        loop.quit();
    };
    host->setAgent(measure.get());
    // An AgentError from Initialize leaves initialized false, so the dialog and the event loop are
    // skipped and only teardown runs.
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
            fillDialog(*dialog, *measure, options);
        // The dialog's Cancel terminates the agent, which posts nothing.
        QTimer watch;
        // Polled every 200 ms because a terminated agent posts nothing the loop would wake for.
        QObject::connect(&watch, &QTimer::timeout, [&] {
            if (measure->Terminated())
                loop.quit();
        });
        watch.start(200);
        // The caller holds a stop function only while the loop runs; an empty function withdraws
        // it before the captured references go stale.
        if (onStoppable)
            onStoppable([&] {
                result.stopped = true;
                measure->Terminate();
                loop.quit();
            });
        loop.exec();
        if (onStoppable)
            onStoppable({});
        result.operatorCancelled = measure->Terminated() && !result.agentComplete;
        // Start hands the pattern over; the boxes still hold what was typed.
        if (measure->Pattern().dblPointDistance > 0 && dialog)
            result.operatorPattern = typedPattern(*dialog, *measure);
    }
    // ActivePlane may throw AgentError here; the plane is then left at its default.
    try {
        result.plane = measure->ActivePlane();
    } catch (const AgentError&) {
    }
    // Teardown order: terminate the agent, detach it and its callback from the host, destroy the
    // Measure, release the dialog, then clear the operator windows and restore the box handler.
    measure->Terminate();
    host->setAgent(nullptr);
    host->onAgentComplete = nullptr;
    measure.reset();
    dialog.reset();
    SetOperatorWindows(nullptr);
    SetMessageBoxHandler(qtBox);

    result.finished =
        host->scanEnded && result.agentComplete == false && !result.error && !result.stopped;
    // Nanoseconds are converted to seconds, so 2.5e9 ns gives 2.5.
    result.seconds = clock.nsecsElapsed() / 1e9;
    return result;
}
