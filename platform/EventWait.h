#pragma once

// The one way the agent dispatches messages. DispatchPendingEvents waits until at
// least one event (a host call, a window event, a timer) is there, delivers what
// is pending and returns; it costs no CPU while nothing happens. Callers test
// their flags after every call. REQUIRES: a QCoreApplication exists.
void DispatchPendingEvents();

// Called by every handler that changes a flag a wait loop tests: makes the
// current (or next) wait return at once, so the loop sees the change even when
// the handler ran outside an event of its own.
void WakeEventWait();
