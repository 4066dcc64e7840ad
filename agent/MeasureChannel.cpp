// The command channel: one command posted, and a wait that dispatches events
// until the host reports it finished, the operator cancels or the host
// terminates the agent.
#include "agent/Measure.h"

#include "platform/AgentError.h"
#include "platform/EventWait.h"

namespace {
QString commandText(const QVariant& v) { return v.toString(); }
} // namespace

void Measure::InternalSendCommand(const QVariant& v, QVariant* vError) {
    if (bTerminated)
        return;
    if (!objContext)
        throw AgentError(91, QStringLiteral("InternalSendCommand"),
                         QStringLiteral("Object variable not set: the agent has no host context "
                                        "(Initialize was not called or did not succeed)"));
    bCancel = false;
    bool flag = vError ? vError->toBool() : true;
    // A wait already on the stack (the cancel window's "MN" nests in a scan's
    // wait) keeps its command: Terminate aborts it too.
    const bool nested = nWaitDepth > 0 && bWaiting;
    if (nested)
        lOuterCommandIDs.push_back(lCommandID);
    struct OuterGuard {
        QList<qint32>& ids;
        bool nested;
        ~OuterGuard() {
            if (nested && !ids.isEmpty())
                ids.pop_back();
        }
    } outer{lOuterCommandIDs, nested};
    bWaiting = true;
    // Keeps the context alive for the call: a Terminate served while the host
    // takes the command releases the agent's reference.
    const std::shared_ptr<IHostContext> context = objContext;
    lCommandID = context->CommandPost(commandText(v), true, flag).toInt();
    if (bTerminated) {
        // Terminated while posting: the context is gone, nothing more is sent.
        bWaiting = false;
        return;
    }

    ++nWaitDepth;
    struct DepthGuard {
        int& depth;
        ~DepthGuard() { --depth; }
    } guard{nWaitDepth};

    while (bWaiting) {
        DispatchPendingEvents();
        if (bTerminated) {
            AbortCommand(lCommandID);
            break;
        }
        if (bCancel)
            return; // abandoned: bWaiting stays set
    }
    bWaiting = false;
}

void Measure::CommandComplete(qint32) {
    bWaiting = false;
    WakeEventWait();
}

void Measure::AbortCommand(qint32 lID) {
    if (bTerminated || !objContext)
        return;
    objContext->CommandAbort(lID);
}
