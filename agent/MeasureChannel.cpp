// The command channel: one command posted, and a wait that dispatches events
// until the host reports it finished, the operator cancels or the host
// terminates the agent.
#include "agent/Measure.h"

#include "platform/EventWait.h"

namespace {
QString commandText(const QVariant& v) { return v.toString(); }
} // namespace

void Measure::InternalSendCommand(const QVariant& v, QVariant* vError) {
    if (bTerminated)
        return;
    bCancel = false;
    bool flag = vError ? vError->toBool() : true;
    bWaiting = true;
    lCommandID = objContext->CommandPost(commandText(v), true, flag).toInt();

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
