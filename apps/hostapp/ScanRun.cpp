/*
 * Runs one agent task inside this process, with the simulator playing both host and operator.
 * RunScan installs a message-box handler, a windows factory and chained host observers, then runs
 * a local event loop until the agent completes, the host ends the task, the timeout fires or the
 * caller stops it. The windowless dialog's queued Start goes through pressStart, and the
 * operator's Cancel is queued from the point observer. Everything installed is put back before
 * RunScan returns, because the handlers capture its locals by reference. ReplayCommands drives the
 * host without an agent, and PrefillOf and PatternOf convert patterns both ways.
 */
#include "hostapp/ScanRun.h"

#include "agent/Measure.h"
#include "agent/WindowlessWindows.h"
#include "platform/EventWait.h"
#include "support/modMessageBox.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

namespace {

// A windowless pattern dialog whose operator presses Start as soon as the
// dialog is shown (the click arrives as an event, as a real one would).
class StartingDialog : public WindowlessPatternDialog {
public:
    std::function<void(StartingDialog&)> onStart;
    void Show() override {
        WindowlessPatternDialog::Show();
        if (pressed || !onStart)
            return;
        // pressed makes Start go only once per dialog, however often Show runs again.
        pressed = true;
        std::weak_ptr<WindowlessPatternDialog> self = weak_from_this();
        // Queued, so Start arrives after Show has returned, as a click would. The call is bound to
        // the member `events`, so Qt drops it if the dialog is destroyed first, and the weak
        // pointer skips it once no owner holds the dialog.
        QMetaObject::invokeMethod(
            &events,
            [this, self] {
                if (auto alive = self.lock())
                    onStart(*this);
            },
            Qt::QueuedConnection);
    }

private:
    bool pressed = false;
    QObject events;
};

class RunWindows : public IOperatorWindows {
public:
    std::function<void(StartingDialog&)> onStart;
    // Weak, so RunScan can press Cancel on the newest cancel window without keeping it alive; an
    // expired window makes the queued press do nothing.
    std::weak_ptr<WindowlessCancelWindow> lastCancelWindow;

    std::shared_ptr<IPatternDialog> CreatePatternDialog() override {
        auto dialog = std::make_shared<StartingDialog>();
        dialog->onStart = onStart;
        return dialog;
    }
    std::shared_ptr<ICancelWindow> CreateCancelWindow() override {
        auto window = std::make_shared<WindowlessCancelWindow>();
        lastCancelWindow = window;
        return window;
    }
};

// Plays the operator's Start: it hands the pattern to m in the dialog's order, runs the
// measurement and marks it complete, or records the error and cancels. setComplete and setCancel
// are only called while the dialog is not closed.
void pressStart(Measure& m, StartingDialog& dialog, const ScanRequest& request,
                ScanResult& result) {
    const ScanPattern& p = request.pattern;
    try {
        // The operator's check box, clicked before Start, and the host's plane.
        m.setProbeComp(p.compensate);
        if (!p.plane.isEmpty())
            m.setActivePlane(p.plane);
        // The Start button: the pattern in the dialog's order.
        m.SetStartVector(p.start.x, p.start.y, p.start.z);
        m.SetDirectionVector(p.direction.x, p.direction.y, p.direction.z);
        m.SetEndVector(p.end.x, p.end.y, p.end.z);
        m.ValidateVectors();
        m.SetPointDistance(p.distance);
        m.SetNumScans(p.scans);
        // Only when ClearDirection is still empty is the working plane computed from the pattern.
        if (m.ClearDirection().isEmpty())
            m.ComputeWorkingPlane();
        // Read back from m, so the mode follows the check box set above: "CO" when on, "NO" when
        // off.
        m.SetProbeCompensation(m.ProbeComp() ? QStringLiteral("CO") : QStringLiteral("NO"));
        dialog.bShown = false;
        if (request.traced)
            m.MeasureRectangle();
        else if (request.dataFile.isEmpty())
            m.NewMeasureRectangle();
        else
            m.NewMeasureRectangle(request.dataFile);
        if (!dialog.bClosed)
            m.setComplete(true);
    } catch (const AgentError& e) {
        result.error = e;
        if (!dialog.bClosed)
            m.setCancel(true);
    } catch (const std::exception& e) {
        // Any other exception is recorded as an AgentError with number 0 and source "Start", so
        // the caller sees one kind of error.
        result.error = AgentError(0, QStringLiteral("Start"), QString::fromUtf8(e.what()));
        if (!dialog.bClosed)
            m.setCancel(true);
    }
}

} // namespace

ScanResult RunScan(const std::shared_ptr<RecordingHost>& host, const ScanRequest& request) {
    ScanResult result;
    QElapsedTimer clock;
    clock.start();

    // Each message box of the agent lands here while the run lasts. Its text is kept, a Yes/No box
    // (low four option bits equal to 4) answers request.questionAnswer, and any other box answers
    // its default button.
    const MessageBoxHandler previousBox =
        SetMessageBoxHandler([&result, &request](const QString& text, qint16 options, const QString&) {
            result.messages << text;
            if ((options & 0xF) == 4) // Yes/No
                return request.questionAnswer;
            return MessageBoxDefaultCode(options);
        });
    auto measure = std::make_unique<Measure>();
    RunWindows windows;
    windows.onStart = [&](StartingDialog& dialog) {
        pressStart(*measure, dialog, request, result);
    };
    SetOperatorWindows(&windows);

    QEventLoop loop;
    QObject clicks; // the operator's clicks still queued die with the run
    const auto previousComplete = host->onAgentComplete;
    const auto previousPoint = host->onPoint;
    const auto previousTerminated = host->onHostTerminated;
    // Each new observer records into result and quits the loop, then forwards to the observer that
    // was there before, so outside watchers still see the event.
    host->onHostTerminated = [&] {
        result.hostTerminated = true;
        loop.quit();
        if (previousTerminated)
            previousTerminated();
    };
    host->onAgentComplete = [&](bool cancelled) {
        result.agentComplete = cancelled;
        loop.quit();
        if (previousComplete)
            previousComplete(cancelled);
    };
    host->onPoint = [&](const ReportedPoint& point) {
        // With cancelAfterPoints 3, Cancel is queued when the host holds 3 points; -1 never
        // cancels. The press is bound to clicks, so it is dropped if the run ends first.
        if (request.cancelAfterPoints >= 0 && host->points.size() == request.cancelAfterPoints)
            QMetaObject::invokeMethod(
                &clicks,
                [&windows] {
                    if (auto window = windows.lastCancelWindow.lock())
                        window->Press();
                },
                Qt::QueuedConnection);
        if (previousPoint)
            previousPoint(point);
    };
    host->setAgent(measure.get());
    host->traced = request.traced;

    try {
        // An AgentError here is recorded and leaves initialized false, so no loop runs and the
        // task is torn down at once.
        result.initialized = measure->Initialize(host, request.commandLine);
    } catch (const AgentError& e) {
        result.error = e;
    }
    if (result.initialized) {
        QTimer timeout;
        // A timeout of 0 or less means none; the timer is local, so it cannot fire after this
        // block.
        if (request.timeoutMs > 0) {
            timeout.setSingleShot(true);
            QObject::connect(&timeout, &QTimer::timeout, [&] {
                result.timedOut = true;
                measure->Terminate();
                loop.quit();
            });
            timeout.start(request.timeoutMs);
        }
        // running makes the stop function do nothing once the loop has returned, and stopped keeps
        // a second call from terminating twice.
        bool running = true;
        if (request.onStoppable)
            request.onStoppable([&] {
                if (!running || result.stopped)
                    return;
                result.stopped = true;
                measure->Terminate();
                loop.quit();
            });
        loop.exec();
        running = false;
        if (request.onStoppable)
            request.onStoppable({});
    }
    try {
        // Read before Terminate; an AgentError leaves plane empty.
        result.plane = measure->ActivePlane();
    } catch (const AgentError&) {
    }
    measure->Terminate();
    host->setAgent(nullptr);
    // Restored before returning, since the installed observers refer to loop and result on this
    // stack.
    host->onAgentComplete = previousComplete;
    host->onPoint = previousPoint;
    host->onHostTerminated = previousTerminated;
    measure.reset();
    SetOperatorWindows(nullptr);
    SetMessageBoxHandler(previousBox);

    // agentComplete == false holds only when AgentComplete arrived with false; a missing flag or
    // true leaves finished false.
    result.finished = host->scanEnded && result.agentComplete == false && !result.error &&
                      !result.timedOut && !result.stopped && !result.hostTerminated;
    // The clock started before Initialize, so seconds covers setup and teardown: 2,500,000,000 ns
    // gives 2.5.
    result.seconds = clock.nsecsElapsed() / 1e9;
    return result;
}

QList<HostValues> ReplayCommands(Host& host, const QStringList& commands) {
    QList<HostValues> answers;
    answers.reserve(commands.size());
    bool waiting = false;
    // The observer is replaced for the whole replay, not chained, so the previous one sees none of
    // these completions.
    const auto previous = host.onCommandComplete;
    host.onCommandComplete = [&waiting](qint32) {
        waiting = false;
        WakeEventWait();
    };
    for (const QString& command : commands) {
        // Set before posting, so a completion raised inside CommandPost still ends the wait
        // instead of being lost.
        waiting = true;
        bool flag = true;
        host.CommandPost(command, true, flag);
        // WakeEventWait wakes the dispatch once onCommandComplete clears waiting.
        while (waiting)
            DispatchPendingEvents();
        // One answer per command, in order; no commands give an empty list.
        answers << host.visibleValues();
    }
    host.onCommandComplete = previous;
    return answers;
}

PatternPrefill PrefillOf(const ScanPattern& p, const QString& dataFile) {
    PatternPrefill out;
    out.start = {p.start.x, p.start.y, p.start.z};
    out.direction = {p.direction.x, p.direction.y, p.direction.z};
    out.end = {p.end.x, p.end.y, p.end.z};
    out.distance = p.distance;
    out.scans = p.scans;
    out.compensate = p.compensate;
    out.plane = p.plane;
    out.dataFile = dataFile;
    return out;
}

// ScanPattern has no data file, so the prefill's file is dropped: PatternOf(PrefillOf(p, f)) gives
// back p without f.
ScanPattern PatternOf(const PatternPrefill& typed) {
    ScanPattern p;
    p.start = {typed.start[0], typed.start[1], typed.start[2]};
    p.direction = {typed.direction[0], typed.direction[1], typed.direction[2]};
    p.end = {typed.end[0], typed.end[1], typed.end[2]};
    p.distance = typed.distance;
    p.scans = typed.scans;
    p.compensate = typed.compensate;
    p.plane = typed.plane;
    return p;
}
