#pragma once

// The date and time forms of the trace, with names and designators taken from
// the given locale (the user's language).

#include <QDate>
#include <QLocale>
#include <QString>
#include <QTime>

// "dddd, mmm d yyyy": the full weekday name, ", ", the short month name, the day
// without a leading zero and the four-digit year ("Friday, Mar 7 2025").
QString FormatWeekdayDate(const QDate& date, const QLocale& locale);

// "hh:mm:ss AMPM": the two-digit hour of the 12-hour clock (12 at midnight and
// at noon), two-digit minutes and seconds, a blank and the locale's morning or
// afternoon designator ("02:05:09 PM").
QString FormatTime12(const QTime& time, const QLocale& locale);
