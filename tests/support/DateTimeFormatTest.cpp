/*
 * Checks the two date and time formatters against fixed locales. FormatWeekdayDate gives the full
 * weekday, the abbreviated month, the day without padding and a four-digit year. FormatTime12
 * gives zero-padded twelve-hour time with the locale's own designator.
 */
#include "support/DateTimeFormat.h"

#include "common/QStringPrinter.h"

#include <gtest/gtest.h>

TEST(DateTimeFormat, WeekdayDateInTheUsersLanguage) {
    const QLocale english(QLocale::English, QLocale::UnitedStates);
    const QLocale german(QLocale::German, QLocale::Germany);
    EXPECT_EQ(FormatWeekdayDate(QDate(2025, 3, 7), english), QStringLiteral("Friday, Mar 7 2025"));
    EXPECT_EQ(FormatWeekdayDate(QDate(2024, 12, 29), english),
              QStringLiteral("Sunday, Dec 29 2024"));
    // A three-digit year is padded to four digits.
    EXPECT_EQ(FormatWeekdayDate(QDate(999, 1, 4), english), QStringLiteral("Friday, Jan 4 0999"));
    EXPECT_EQ(FormatWeekdayDate(QDate(2025, 3, 7), german), QStringLiteral("Freitag, März 7 2025"));
}

TEST(DateTimeFormat, TimeOnTheTwelveHourClock) {
    const QLocale english(QLocale::English, QLocale::UnitedStates);
    const struct {
        QTime time;
        const char* expected;
    } cases[] = {
        {QTime(0, 0, 0), "12:00:00 AM"},    {QTime(0, 59, 1), "12:59:01 AM"},
        {QTime(9, 30, 5), "09:30:05 AM"},   {QTime(11, 59, 59), "11:59:59 AM"},
        {QTime(12, 0, 0), "12:00:00 PM"},   {QTime(14, 5, 9), "02:05:09 PM"},
        {QTime(23, 59, 59), "11:59:59 PM"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FormatTime12(c.time, english), QString::fromLatin1(c.expected)) << c.expected;

    // Names and designators are the locale's own.
    const QLocale spanish(QLocale::Spanish, QLocale::Spain);
    // The Spanish designators contain a no-break space (U+00A0), which the comparison matches
    // exactly.
    EXPECT_EQ(FormatTime12(QTime(14, 5, 9), spanish), QStringLiteral("02:05:09 p.\u00a0m."));
    EXPECT_EQ(FormatTime12(QTime(1, 2, 3), spanish), QStringLiteral("01:02:03 a.\u00a0m."));
    EXPECT_EQ(FormatWeekdayDate(QDate(2025, 3, 7), spanish), QStringLiteral("viernes, mar 7 2025"));
}
