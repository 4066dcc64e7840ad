/*
 * Checks the command text builders. DblToString writes numbers with a dot whatever the pinned
 * locale, and the Cmd functions assemble machine commands from its output. LocaleGuard pins a
 * locale for one scope and unpins it on exit, even when an assertion ends the test early. The
 * operator texts come from string resources loaded for English and closed at the end.
 */
#include "scan/ScanCommands.h"
#include "platform/Locale.h"
#include "support/modStringRes.h"

#include "common/QtPrinters.h"

#include <gtest/gtest.h>

namespace {
struct LocaleGuard {
    explicit LocaleGuard(const char* name) { AgentLocale::Pin(QLocale(QString::fromLatin1(name))); }
    ~LocaleGuard() { AgentLocale::Unpin(); }
};
} // namespace

TEST(DblToString, WritesADotWhateverTheLocale) {
    struct Case {
        double x;
        const char* text;
    };
    // Zero and -0 are written as "0", whole numbers get ".0", and no leading zero comes before the
    // point. At most six rounded decimals are written, so 1.0000005 gives "1.000001" and 0.0000004
    // gives ".0" with its sign kept.
    const Case cases[] = {
        {0, "0"},
        {-0.0, "0"},
        {3, "3.0"},
        {0.25, ".25"},
        {-0.25, "-.25"},
        {12.3456789, "12.345679"},
        {1500, "1500.0"},
        {1.0000005, "1.000001"},
        {0.0000004, ".0"},
        {-0.0000004, "-.0"},
        {123456789.123, "123456789.123"},
        {1.5, "1.5"},
    };
    // German writes a decimal comma; Hebrew puts a direction mark before the
    // minus sign, so the separator is not the third character of "-1.1" there.
    for (const char* locale : {"en_US", "de_DE", "he_IL", "sv_SE"}) {
        LocaleGuard guard(locale);
        for (const Case& c : cases)
            EXPECT_EQ(DblToString(c.x), QString::fromLatin1(c.text)) << locale << " " << c.x;
    }
}

TEST(Commands, TextsOfThePositioningAndTouchCommands) {
    LocaleGuard guard("de_DE");
    // AM names the two axes of the plane across the given axis, in cyclic order: Z gives X,Y; X
    // gives Y,Z; Y gives Z,X. An empty or lower-case axis gives an empty command.
    EXPECT_EQ(Cmd::AM(QStringLiteral("Z"), {12.5, -3, 7}), QStringLiteral("AM X12.5,Y-3.0"));
    EXPECT_EQ(Cmd::AM(QStringLiteral("X"), {12.5, -3, 7}), QStringLiteral("AM Y-3.0,Z7.0"));
    EXPECT_EQ(Cmd::AM(QStringLiteral("Y"), {12.5, -3, 7}), QStringLiteral("AM Z7.0,X12.5"));
    EXPECT_EQ(Cmd::AM(QString(), {12.5, -3, 7}), QString());
    EXPECT_EQ(Cmd::AM(QStringLiteral("z"), {12.5, -3, 7}), QString());
    EXPECT_EQ(Cmd::VT({10.5, -2.25, 0}, {0, 0, 1}, QStringLiteral("NO")),
              QStringLiteral("VT 10.5,-2.25,0,0,0,1.0,NO"));
    EXPECT_EQ(Cmd::WM({10.5, -2.25, 5}), QStringLiteral("WM X10.5,Y-2.25,Z5.0"));
    // TC writes incremental moves, and -0 is written as "0".
    EXPECT_EQ(Cmd::TC({-0.0, 0, -5}), QStringLiteral("TC XI0,YI0,ZI-5.0"));
    EXPECT_EQ(Cmd::BMInternal({0.5, 100, -20.125}), QStringLiteral("BM INTERNAL,.5,100.0,-20.125"));
    EXPECT_EQ(Cmd::CV({0, -1, 0}), QStringLiteral("CV 0,-1.0,0"));
    EXPECT_EQ(Cmd::CBInternal(), QStringLiteral("CB INTERNAL"));
    EXPECT_EQ(Cmd::BPInternal(), QStringLiteral("BP INTERNAL"));
}

TEST(Commands, OperatorTextsTravelBetweenAtSigns) {
    // The shipped English texts 71021, 71022 and the number each "QU" names.
    ResetStringResources();
    qint32 english = 1033;
    SetResourceLanguage(english);
    // Operator texts travel between at signs. QU with true ends in ",$C" and with false in ",$CQ".
    EXPECT_EQ(Cmd::PM(), QStringLiteral("PM @Contour scan: move the probe clear of the part.@"));
    EXPECT_EQ(Cmd::OW(), QStringLiteral("OW @Press Continue to start the scan.@"));
    EXPECT_EQ(Cmd::QU(71002, true), QStringLiteral("QU @Starting Point@,$C"));
    EXPECT_EQ(Cmd::QU(71003, true), QStringLiteral("QU @Direction Point@,$C"));
    EXPECT_EQ(Cmd::QU(71004, false), QStringLiteral("QU @Ending Point@,$CQ"));
    CloseStringResources();
}
