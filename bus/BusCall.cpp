#include "bus/BusCall.h"

#include "platform/EventWait.h"

#include <QDBusPendingCallWatcher>

void WaitForReply(const QDBusPendingCall& call) {
    if (call.isFinished())
        return;
    // The watcher's signal is an event of this thread: it wakes the wait.
    QDBusPendingCallWatcher watcher(call);
    bool done = false;
    QObject::connect(&watcher, &QDBusPendingCallWatcher::finished, [&done] {
        done = true;
        WakeEventWait();
    });
    while (!done && !watcher.isFinished())
        DispatchPendingEvents();
}
