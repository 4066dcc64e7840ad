/*
 * Parses the dialog's numeric texts as finite numbers and checks them in a fixed order.
 * CheckPatternEntries runs every test, then returns the name and message numbers of the first test
 * that failed, or two zeros.
 */
#include "ui/PatternEntryCheck.h"

#include "platform/Locale.h"

#include <cmath>

bool EntryNumber(const QString& text, double* value) {
    bool ok = false;
    const double v = AgentLocale::Current().toDouble(text.trimmed(), &ok);
    // The locale also reads "inf" and "nan", which a pasted text may hold:
    // they are no numbers of a pattern.
    ok = ok && std::isfinite(v);
    // A failed parse writes 0, so distance and slices hold 0 for a text that is no number.
    if (value)
        *value = ok ? v : 0;
    return ok;
}

PatternEntryFault CheckPatternEntries(const PatternEntryTexts& texts) {
    struct Test {
        bool passed;
        qint32 name;
        qint32 message;
    };
    auto all = [](const std::array<QString, 3>& boxes) {
        for (const QString& t : boxes)
            if (!EntryNumber(t))
                return false;
        return true;
    };
    // Because a bad text leaves 0, a non-numeric distance would also fail "distance > 0"; the
    // number test comes first in the table, so it is the one reported.
    double distance = 0, slices = 0;
    const bool distanceIsNumber = EntryNumber(texts.distance, &distance);
    const bool slicesIsNumber = EntryNumber(texts.slices, &slices);
    // For example, distance "abc" gives {71014, 71010}, distance "0" gives {71014, 71016}, and
    // slices "-1" gives {71015, 71017}; zero slices pass.
    const Test tests[] = {
        {all(texts.start), 71011, 71010},
        {all(texts.direction), 71013, 71010},
        {all(texts.ending), 71012, 71010},
        {distanceIsNumber, 71014, 71010},
        {slicesIsNumber, 71015, 71010},
        {distance > 0, 71014, 71016},
        {!(slices < 0), 71015, 71017},
    };
    for (const Test& t : tests)
        if (!t.passed)
            return {t.name, t.message};
    return {};
}
