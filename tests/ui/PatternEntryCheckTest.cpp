/*
 * Checks that CheckPatternEntries rejects infinity, NaN and overflowing text in each kind of box,
 * expecting that box's own name code with message 71010, yet accepts a valid pattern and a large
 * finite distance. Each case copies the same valid pattern and changes one field, under a pinned
 * English (US) locale.
 */
#include "platform/Locale.h"
#include "ui/PatternEntryCheck.h"

#include <gtest/gtest.h>

namespace {
// Three points, a 1.5 distance and 3 slices that pass the check.
PatternEntryTexts valid() {
    return {{QStringLiteral("0"), QStringLiteral("0"), QStringLiteral("0")},
            {QStringLiteral("10"), QStringLiteral("0"), QStringLiteral("0")},
            {QStringLiteral("10"), QStringLiteral("10"), QStringLiteral("0")},
            QStringLiteral("1.5"),
            QStringLiteral("3")};
}
} // namespace

// Pasted text passes no key filter: infinity and NaN, which the locale reads,
// are no numbers of a pattern (NaN scans passed every test before).
TEST(PatternEntryCheck, InfinityAndNaNAreNoNumbers) {
    AgentLocale::Pin(QLocale(QLocale::English, QLocale::UnitedStates));
    struct Case {
        // A captureless lambda converted to a function pointer, writing the case's text into one
        // field.
        void (*put)(PatternEntryTexts&, const QString&);
        const char* text;
        qint32 name;
    };
    const Case cases[] = {
        {[](PatternEntryTexts& t, const QString& s) { t.start[1] = s; }, "inf", 71011},
        {[](PatternEntryTexts& t, const QString& s) { t.direction[2] = s; }, "-inf", 71013},
        {[](PatternEntryTexts& t, const QString& s) { t.ending[0] = s; }, "nan", 71012},
        {[](PatternEntryTexts& t, const QString& s) { t.distance = s; }, "inf", 71014},
        {[](PatternEntryTexts& t, const QString& s) { t.distance = s; }, "1e400", 71014},
        {[](PatternEntryTexts& t, const QString& s) { t.slices = s; }, "nan", 71015},
        {[](PatternEntryTexts& t, const QString& s) { t.slices = s; }, " inf ", 71015},
    };
    // The untouched pattern reports message 0, so each fault below comes from the one changed
    // field.
    EXPECT_EQ(CheckPatternEntries(valid()).message, 0);
    for (const Case& c : cases) {
        PatternEntryTexts texts = valid();
        c.put(texts, QLatin1String(c.text));
        const PatternEntryFault fault = CheckPatternEntries(texts);
        EXPECT_EQ(fault.name, c.name) << c.text;
        EXPECT_EQ(fault.message, 71010) << c.text;
    }
    // The largest finite numbers still are numbers.
    PatternEntryTexts large = valid();
    // 1e308 stays below the double maximum (about 1.8e308), whereas 1e400 above overflows.
    large.distance = QStringLiteral("1e308");
    EXPECT_EQ(CheckPatternEntries(large).message, 0);
    // Releases the pin so it does not outlast this test.
    AgentLocale::Unpin();
}
