#pragma once

#include <QDateTime>

// The wall clock as the agent sees it. The trace stamps its blocks with it;
// tests pin it so that stamped output is reproducible.
namespace AgentClock {
// The pinned moment when one is set, otherwise the current local time.
QDateTime Now();
// Pins the clock to `moment`; Unpin returns to the system's clock.
void Pin(const QDateTime& moment);
void Unpin();
} // namespace AgentClock
