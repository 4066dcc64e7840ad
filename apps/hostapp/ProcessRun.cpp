#include "hostapp/ProcessRun.h"


#include "bus/AgentClient.h"
#include "bus/BusCall.h"
#include "bus/HostContextExport.h"
#include "bus/MachineDataService.h"
#include "measureproxy.h"
#include "platform/EventWait.h"

#include <QElapsedTimer>
#include <QTimer>

namespace {
const QString kContextPath = QStringLiteral("/Context");

// The operator's Start, through the members: the pattern in the dialog's order.
void pressStart(MeasureProxy& m, const ScanRequest& request) {
    const ScanPattern& p = request.pattern;
    auto call = [](auto reply, const char* member) {
        return AwaitReply(reply, QString::fromLatin1(member));
    };
    call(m.SetProbeComp(p.compensate), "SetProbeComp");
    if (!p.plane.isEmpty())
        call(m.SetActivePlane(p.plane), "SetActivePlane");
    call(m.SetStartVector(p.start.x, p.start.y, p.start.z), "SetStartVector");
    call(m.SetDirectionVector(p.direction.x, p.direction.y, p.direction.z), "SetDirectionVector");
    call(m.SetEndVector(p.end.x, p.end.y, p.end.z), "SetEndVector");
    call(m.ValidateVectors(), "ValidateVectors");
    call(m.SetPointDistance(p.distance), "SetPointDistance");
    call(m.SetNumScans(p.scans), "SetNumScans");
    if (call(m.ClearDirection(), "ClearDirection").value().isEmpty())
        call(m.ComputeWorkingPlane(), "ComputeWorkingPlane");
    const bool comp = call(m.ProbeComp(), "ProbeComp").value();
    call(m.SetProbeCompensation(comp ? QStringLiteral("CO") : QStringLiteral("NO")),
         "SetProbeCompensation");
    if (request.traced)
        call(m.MeasureRectangle(), "MeasureRectangle");
    else
        call(m.NewMeasureRectangle(
                 ToWire(request.dataFile.isEmpty() ? QVariant() : QVariant(request.dataFile))),
             "NewMeasureRectangle");
}
} // namespace

ScanResult RunScanInProcess(const std::shared_ptr<Host>& host, const ScanRequest& request,
                            const QDBusConnection& connection, ProcessRunInfo* info) {
    ScanResult result;
    QElapsedTimer clock;
    clock.start();
    ProcessRunInfo local;
    ProcessRunInfo& run = info ? *info : local;

    std::unique_ptr<HostContextExport> context;
    std::unique_ptr<MachineDataService> machineData;
    std::unique_ptr<AgentClient> agent;
    try {
        context = std::make_unique<HostContextExport>(connection, kContextPath, host);
        machineData = std::make_unique<MachineDataService>(connection, kMachineDataProgID);
        agent = std::make_unique<AgentClient>(connection);
    } catch (const AgentError& e) {
        result.error = e;
        result.seconds = clock.nsecsElapsed() / 1e9;
        return result;
    }
    run.agentService = agent->Service();
    context->setPeer(agent->Service());
    // Everything between the two on a connection of their own, past the bus
    // daemon (an agent that cannot link stays on the bus).
    if (agent->LinkPeer()) {
        context->RegisterOn(agent->Peer());
        machineData->RegisterOn(agent->Peer(), agent->Service());
    }
    MeasureProxy& m = agent->Measure();

    bool shown = false, terminating = false, cancelDue = false, cancelSent = false;
    agent->onDialogShown = [&] {
        shown = true;
        WakeEventWait();
    };
    agent->onMessageShown = [&](const QString& text) { result.messages << text; };
    // What the operator's Start handed over, as the summary shows it.
    agent->onPatternStarted = [&](const QString& json) {
        if (const std::optional<PatternPrefill> typed = PatternPrefill::fromJson(json.toUtf8()))
            result.operatorPattern = PatternOf(*typed);
    };
    bool operatorEnded = false;
    agent->onOperatorEnded = [&] {
        operatorEnded = true;
        WakeEventWait();
    };
    agent->onVanished = [&] {
        if (!terminating)
            run.agentVanished = true;
        WakeEventWait();
    };
    const auto previousComplete = host->onAgentComplete;
    const auto previousPoint = host->onPoint;
    const auto previousCommandComplete = host->onCommandComplete;
    const auto previousTerminated = host->onHostTerminated;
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
        m.CommandComplete(id);
    };
    // The host's own cancel, once enough points came: Cancel arrives while the
    // agent waits for the next command, as a click in its cancel window would.
    context->onCommandPost = [&](const QString&) {
        if (cancelDue && !cancelSent) {
            cancelSent = true;
            m.SetCancel(true);
        }
    };
    host->onAgentComplete = [&](bool cancelled) {
        result.agentComplete = cancelled;
        WakeEventWait();
        if (previousComplete)
            previousComplete(cancelled);
    };
    host->onPoint = [&](const ReportedPoint& point) {
        if (request.cancelAfterPoints >= 0 && host->points.size() == request.cancelAfterPoints)
            cancelDue = true;
        if (previousPoint)
            previousPoint(point);
    };
    // The host ends the task itself: its machine collided, or the real
    // machine behind it failed.
    auto endTask = [&](bool& why) {
        if (terminating || why)
            return;
        why = true;
        terminating = true;
        context->AnswerHeld();
        m.Terminate();
        WakeEventWait();
    };
    host->onHostTerminated = [&] {
        endTask(result.hostTerminated);
        if (previousTerminated)
            previousTerminated();
    };
    if (request.onStoppable)
        request.onStoppable([&] { endTask(result.stopped); });
    QTimer timeout;
    if (request.timeoutMs > 0) {
        timeout.setSingleShot(true);
        QObject::connect(&timeout, &QTimer::timeout, [&] {
            result.timedOut = true;
            terminating = true;
            context->AnswerHeld();
            m.Terminate();
            WakeEventWait();
        });
        timeout.start(request.timeoutMs);
    }
    auto waitUntil = [&](const std::function<bool()>& done) {
        while (!done() && !agent->Vanished() && !result.timedOut && !result.hostTerminated &&
               !result.stopped)
            DispatchPendingEvents();
    };

    try {
        result.initialized =
            AwaitReply(m.Initialize(QDBusObjectPath(kContextPath), request.commandLine),
                       QStringLiteral("Initialize"))
                .value();
    } catch (const AgentError& e) {
        result.error = e;
    }
    if (result.initialized && request.operatorWindows) {
        waitUntil([&] { return operatorEnded || result.agentComplete.has_value(); });
        result.operatorCancelled = operatorEnded && !result.agentComplete;
    } else if (result.initialized) {
        waitUntil([&] { return shown || result.agentComplete.has_value(); });
        if (shown && !agent->Vanished() && !result.timedOut) {
            try {
                pressStart(m, request);
                AwaitReply(m.SetComplete(true), QStringLiteral("SetComplete"));
            } catch (const AgentError& e) {
                if (!agent->Vanished() && !terminating)
                    result.error = e;
                context->AnswerHeld();
                if (!terminating)
                    m.SetCancel(true);
            }
        }
        waitUntil([&] { return result.agentComplete.has_value(); });
    }
    context->AnswerHeld();
    if (!agent->Vanished() && !terminating) {
        try {
            result.plane = AwaitReply(m.ActivePlane(), QStringLiteral("ActivePlane")).value();
        } catch (const AgentError&) {
        }
        terminating = true;
        WaitForReply(m.Terminate());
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
        grace.start(5000);
        while (!agent->Vanished() && !late)
            DispatchPendingEvents();
    }
    if (run.agentVanished && !result.error)
        result.error = AgentError(kBusCallFailed, QStringLiteral("morvane-agent"),
                                  QStringLiteral("The agent process left the bus during the task"));
    if (request.onStoppable)
        request.onStoppable({});
    host->onAgentComplete = previousComplete;
    host->onPoint = previousPoint;
    host->onCommandComplete = previousCommandComplete;
    host->onHostTerminated = previousTerminated;

    result.finished = host->scanEnded && result.agentComplete == false && !result.error &&
                      !result.timedOut && !result.stopped && !result.hostTerminated;
    result.seconds = clock.nsecsElapsed() / 1e9;
    return result;
}
