#include "platform/Clock.h"

#include <optional>

namespace {
std::optional<QDateTime>& pinned() {
    static std::optional<QDateTime> moment;
    return moment;
}
} // namespace

namespace AgentClock {
QDateTime Now() {
    // Gives the system's local time unless a moment is pinned; a pinned moment holds until
    // Unpin().
    return pinned() ? *pinned() : QDateTime::currentDateTime();
}
void Pin(const QDateTime& moment) {
    pinned() = moment;
}
void Unpin() {
    pinned().reset();
}
} // namespace AgentClock
