/*
 * Answers the agent's locale: the pinned locale while one is set, otherwise the system's; Unpin
 * returns to the system locale.
 */
#include "platform/Locale.h"

#include <optional>

namespace {
std::optional<QLocale>& pinned() {
    static std::optional<QLocale> locale;
    return locale;
}
} // namespace

namespace AgentLocale {
QLocale Current() { return pinned() ? *pinned() : QLocale::system(); }
void Pin(const QLocale& locale) { pinned() = locale; }
void Unpin() { pinned().reset(); }
QString DecimalSeparator() { return Current().decimalPoint(); }
} // namespace AgentLocale
