/*
 * Fills fixed patterns with QString::arg, taking the day, month and AM/PM names from the given
 * locale and formatting every number itself, zero-padded where the pattern asks (year 987 gives
 * "0987").
 */
#include "support/DateTimeFormat.h"

QString FormatWeekdayDate(const QDate& date, const QLocale& locale) {
    return QStringLiteral("%1, %2 %3 %4")
        .arg(locale.dayName(date.dayOfWeek(), QLocale::LongFormat),
             locale.monthName(date.month(), QLocale::ShortFormat), QString::number(date.day()),
             QStringLiteral("%1").arg(date.year(), 4, 10, QLatin1Char('0')));
}

QString FormatTime12(const QTime& time, const QLocale& locale) {
    // Hour 0 gives 12 AM; hour 15 gives 03 PM.
    const int hour12 = time.hour() % 12 == 0 ? 12 : time.hour() % 12;
    const QLatin1Char zero('0');
    return QStringLiteral("%1:%2:%3 %4")
        .arg(hour12, 2, 10, zero)
        .arg(time.minute(), 2, 10, zero)
        .arg(time.second(), 2, 10, zero)
        .arg(time.hour() < 12 ? locale.amText() : locale.pmText());
}
