/*
 * Runs one agent task over D-Bus inside the host's process. It exports the host's context and
 * machine-data objects, creates the agent client and moves to a private link when possible. It
 * then wires host and agent callbacks to local flags, initializes the agent, and either waits for
 * the operator or presses Start itself. After waiting for completion, it reads the plane, sends
 * Terminate, gives the process time to leave, and restores the host's handlers. Each wait spins
 * DispatchPendingEvents, and each callback calls WakeEventWait so that a wait notices its flag.
 * The handlers capture locals by reference, so every return path must restore them first.
 */
#include "hostapp/ProcessRun.h"

#include "bus/AgentClient.h"
#include "bus/HostContextExport.h"
#include "bus/MachineDataService.h"
#include "bus/Wire.h"
#include "platform/EventWait.h"

#include <QDBusObjectPath>

#include <QElapsedTimer>
#include <QTimer>

namespace {
// The same path is exported and passed to Initialize, so the agent calls back into this context.
const QString kContextPath = QStringLiteral("/Context");

// The operator's Start, through the members: the pattern in the dialog's order.
void pressStart(const RemoteObject& m, const ScanRequest& request) {
    const ScanPattern& p = request.pattern;
    // Each step is awaited, so the agent sees the dialog's order; a failing step throws AgentError
    // into the caller's catch.
    auto call = [&m](const char* member, const QVariantList& arguments = {}) {
        return m.Await(QString::fromLatin1(member), arguments);
    };
    call("SetProbeComp", {p.compensate});
    if (!p.plane.isEmpty())
        call("SetActivePlane", {p.plane});
    call("SetStartVector", {p.start.x, p.start.y, p.start.z});
    call("SetDirectionVector", {p.direction.x, p.direction.y, p.direction.z});
    call("SetEndVector", {p.end.x, p.end.y, p.end.z});
    call("ValidateVectors");
    call("SetPointDistance", {p.distance});
    call("SetNumScans", {p.scans});
    // ComputeWorkingPlane runs only when ClearDirection answers an empty string.
    if (call("ClearDirection").Value().toString().isEmpty())
        call("ComputeWorkingPlane");
    // The agent's own ProbeComp answer, not the request's setting, picks between "CO" and "NO".
    const bool comp = call("ProbeComp").Value().toBool();
    call("SetProbeCompensation", {comp ? QStringLiteral("CO") : QStringLiteral("NO")});
    if (request.traced)
        call("MeasureRectangle");
    else
        call("NewMeasureRectangle",
             {QVariant::fromValue(
                 ToWire(request.dataFile.isEmpty() ? QVariant() : QVariant(request.dataFile)))});
}
} // namespace

ScanResult RunScanInProcess(const std::shared_ptr<Host>& host, const ScanRequest& request,
                            const QDBusConnection& connection, ProcessRunInfo* info) {
    ScanResult result;
    QElapsedTimer clock;
    clock.start();
    ProcessRunInfo local;
    // With no `info`, the run details go to a local and are dropped.
    ProcessRunInfo& run = info ? *info : local;

    std::unique_ptr<HostContextExport> context;
    std::unique_ptr<MachineDataService> machineData;
    std::unique_ptr<AgentClient> agent;
    bool terminating = false;
    // The host ends the task itself: its machine collided, or the real
    // machine behind it failed. That may come while the agent is still being
    // created: the task then never begins.
    auto endTask = [&](bool& why) {
        // Only the first cause counts; `why` records which flag it was, and the waits end on that
        // flag.
        if (terminating || why)
            return;
        why = true;
        terminating = true;
        // A held answer is released so the agent is not left blocked on its post before Terminate.
        if (context)
            context->AnswerHeld();
        if (agent)
            agent->Measure().Call(QStringLiteral("Terminate"));
        WakeEventWait();
    };
    const auto previousTerminated = host->onHostTerminated;
    host->onHostTerminated = [&] {
        endTask(result.hostTerminated);
        if (previousTerminated)
            previousTerminated();
    };
    if (request.onStoppable)
        request.onStoppable([&] { endTask(result.stopped); });
    auto restoreHost = [&] {
        if (request.onStoppable)
            request.onStoppable({});
        host->onHostTerminated = previousTerminated;
    };

    // If construction fails, the handlers already installed are restored before returning, since
    // they refer to locals of this call.
    try {
        context = std::make_unique<HostContextExport>(connection, kContextPath, host);
        machineData = std::make_unique<MachineDataService>(connection, kMachineDataProgID);
        agent = std::make_unique<AgentClient>(connection);
    } catch (const AgentError& e) {
        result.error = e;
        restoreHost();
        result.seconds = clock.nsecsElapsed() / 1e9;
        return result;
    }
    run.agentService = agent->Service();
    // The host's objects answer its agent alone.
    context->setPeer(agent->Service());
    machineData->setPeer(agent->Service());
    // Everything between the two on the creator's private link, past the bus
    // daemon (an agent that cannot link stays on the bus).
    run.linked = agent->LinkPeer();
    if (run.linked) {
        context->RegisterOn(agent->Link());
        machineData->RegisterOn(agent->Link(), agent->Service());
    } else {
        run.linkFailure = agent->LinkFailure();
    }
    const RemoteObject& m = agent->Measure();

    bool shown = false, cancelDue = false, cancelSent = false;
    agent->onDialogShown = [&] {
        shown = true;
        WakeEventWait();
    };
    agent->onMessageShown = [&](const QString& text) { result.messages << text; };
    // What the operator's Start handed over, as the summary shows it.
    agent->onPatternStarted = [&](const QString& json) {
        // The operator's pattern is kept only when its JSON parses.
        if (const std::optional<PatternPrefill> typed = PatternPrefill::fromJson(json.toUtf8()))
            result.operatorPattern = PatternOf(*typed);
    };
    bool operatorEnded = false;
    agent->onOperatorEnded = [&] {
        operatorEnded = true;
        WakeEventWait();
    };
    agent->onVanished = [&] {
        // A disappearance while the host is terminating the agent is expected and is not marked as
        // a fault.
        if (!terminating)
            run.agentVanished = true;
        WakeEventWait();
    };
    const auto previousComplete = host->onAgentComplete;
    const auto previousPoint = host->onPoint;
    const auto previousCommandComplete = host->onCommandComplete;
    host->setAgent(nullptr);
    host->traced = request.traced;
    // A command the host completes while its post is still unanswered (the
    // sim completes in the event after the post) completes in that answer.
    context->setCompletionInAnswer(true);
    host->onCommandComplete = [&](qint32 id) {
        // The command's results go with its completion.
        if (context->HoldsAnswerFor(id)) {
            context->AnswerHeld(true, machineData->SendValues(agent->Service()));
            return;
        }
        context->AnswerHeld();
        machineData->SendValues();
        m.Send(QStringLiteral("CommandComplete"), {id});
    };
    // The host's own cancel, once enough points came: Cancel arrives while the
    // agent waits for the next command, as a click in its cancel window would.
    context->onCommandPost = [&](const QString&) {
        // The cancel goes once, at the first command post after the threshold.
        if (cancelDue && !cancelSent) {
            cancelSent = true;
            m.Call(QStringLiteral("SetCancel"), {true});
        }
    };
    host->onAgentComplete = [&](bool cancelled) {
        // The optional records both facts: a value means the agent completed, and false means it
        // was not cancelled.
        result.agentComplete = cancelled;
        WakeEventWait();
        if (previousComplete)
            previousComplete(cancelled);
    };
    host->onPoint = [&](const ReportedPoint& point) {
        // Equality fires once, when the count reaches the threshold; a negative threshold disables
        // it.
        if (request.cancelAfterPoints >= 0 && host->points.size() == request.cancelAfterPoints)
            cancelDue = true;
        if (previousPoint)
            previousPoint(point);
    };
    QTimer timeout;
    if (request.timeoutMs > 0) {
        timeout.setSingleShot(true);
        QObject::connect(&timeout, &QTimer::timeout, [&] {
            // Setting terminating keeps the final steps from sending a second Terminate and from
            // counting the agent's exit as a fault.
            result.timedOut = true;
            terminating = true;
            context->AnswerHeld();
            m.Call(QStringLiteral("Terminate"));
            WakeEventWait();
        });
        timeout.start(request.timeoutMs);
    }
    auto waitUntil = [&](const std::function<bool()>& done) {
        // Each wait also ends when the agent vanishes, the timeout fires, or the host ends the
        // task.
        while (!done() && !agent->Vanished() && !result.timedOut && !result.hostTerminated &&
               !result.stopped)
            DispatchPendingEvents();
    };

    // A task the host ended before it began is not begun: its agent goes.
    const bool endedEarly = result.hostTerminated || result.stopped;
    // A task ended during setup gets an error, and the agent is terminated before Initialize is
    // ever sent.
    if (endedEarly) {
        result.error = AgentError(kBusCallFailed, QStringLiteral("Host"),
                                  QStringLiteral("The machine failed before the task began"));
        m.Call(QStringLiteral("Terminate")).Wait();
    }
    try {
        if (!endedEarly)
            result.initialized =
                m.Await(QStringLiteral("Initialize"),
                        {QVariant::fromValue(QDBusObjectPath(kContextPath)), request.commandLine})
                    .Value()
                    .toBool();
    } catch (const AgentError& e) {
        result.error = e;
    }
    if (result.initialized && request.operatorWindows) {
        waitUntil([&] { return operatorEnded || result.agentComplete.has_value(); });
        // The operator ended the task when the operator window closed without the agent
        // completing.
        result.operatorCancelled = operatorEnded && !result.agentComplete;
    } else if (result.initialized) {
        waitUntil([&] { return shown || result.agentComplete.has_value(); });
        // Start is pressed only once the dialog is shown; an agent that completed first is left
        // alone.
        if (shown && !agent->Vanished() && !result.timedOut) {
            try {
                pressStart(m, request);
                m.Await(QStringLiteral("SetComplete"), {true});
            } catch (const AgentError& e) {
                // The error is kept only when it was not caused by the agent leaving or by the
                // host's own termination. The cancel lets the agent complete, so the wait below
                // returns.
                if (!agent->Vanished() && !terminating)
                    result.error = e;
                context->AnswerHeld();
                if (!terminating)
                    m.Call(QStringLiteral("SetCancel"), {true});
            }
        }
        waitUntil([&] { return result.agentComplete.has_value(); });
    }
    context->AnswerHeld();
    if (!agent->Vanished() && !terminating) {
        try {
            // The active plane is read on a best-effort basis; a failure leaves it empty.
            result.plane = m.Await(QStringLiteral("ActivePlane")).Value().toString();
        } catch (const AgentError&) {
        }
        // Set before Terminate, so the agent's departure is not recorded as a vanish.
        terminating = true;
        m.Call(QStringLiteral("Terminate")).Wait();
    }
    if (!agent->Vanished()) {
        // The agent's process ends after Terminate; wait until it has left.
        QTimer grace;
        grace.setSingleShot(true);
        bool late = false;
        QObject::connect(&grace, &QTimer::timeout, [&] {
            late = true;
            WakeEventWait();
        });
        // The grace period is 5000 ms; after that the run goes on whether or not the agent has
        // left.
        grace.start(5000);
        while (!agent->Vanished() && !late)
            DispatchPendingEvents();
    }
    // A vanish error only fills in when no earlier error explains the run.
    if (run.agentVanished && !result.error)
        result.error = AgentError(kBusCallFailed, QStringLiteral("morvane-agent"),
                                  QStringLiteral("The agent process left the bus during the task"));
    if (agent->Linked())
        run.linkMessages = agent->Link()->MessagesSent() + agent->Link()->MessagesReceived();
    restoreHost();
    host->onAgentComplete = previousComplete;
    host->onPoint = previousPoint;
    host->onCommandComplete = previousCommandComplete;

    // The run counts as finished only when the host saw the scan end, the agent completed
    // uncancelled, and no error, timeout, stop or host termination occurred.
    result.finished = host->scanEnded && result.agentComplete == false && !result.error &&
                      !result.timedOut && !result.stopped && !result.hostTerminated;
    result.seconds = clock.nsecsElapsed() / 1e9;
    return result;
}
