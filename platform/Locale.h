#pragma once

#include <QLocale>

// The user's locale as the agent sees it. Numbers written to files and shown to
// the operator use it; tests pin it (for example to German, decimal comma).
namespace AgentLocale {
// The pinned locale when one is set, otherwise the system's.
QLocale Current();
// Pins the locale; Unpin returns to the system's.
void Pin(const QLocale& locale);
void Unpin();
// The decimal separator of the current locale.
QString DecimalSeparator();
} // namespace AgentLocale
