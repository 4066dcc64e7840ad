#pragma once

// A call on an object in another process, made the way the agent waits: the
// call is sent, and events (incoming calls included) are dispatched until its
// reply or error arrives. Nothing spins and nothing sleeps.

#include "bus/Wire.h"

#include <QDBusPendingCall>
#include <QDBusPendingReply>

// Dispatches events until `call` has finished. REQUIRES: a QCoreApplication.
void WaitForReply(const QDBusPendingCall& call);

// Waits for `call` and raises the AgentError its failure carries.
template <typename... T>
QDBusPendingReply<T...> AwaitReply(QDBusPendingReply<T...> call, const QString& member) {
    WaitForReply(call);
    if (call.isError())
        throw AgentErrorFromBus(call.error(), member);
    return call;
}
