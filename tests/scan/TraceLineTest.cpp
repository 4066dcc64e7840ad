/*
 * Tests TraceLine, which builds one line of the trace in memory. Each case chains Text, Number,
 * NextZone, Tab and Spc on a new line, then checks the text produced and the 1-based column where
 * the next character would go. The separator given to the constructor, or taken from the pinned
 * locale by default, sets the decimal mark of numbers.
 */
#include "scan/TraceLine.h"

#include "common/QStringPrinter.h"
#include "platform/Locale.h"

#include <functional>
#include <gtest/gtest.h>

namespace {
QString sp(int n) {
    return QString(n, u' ');
}

struct LayoutCase {
    const char* name;
    // Chains the calls under test on the line that expectLayout creates.
    std::function<void(TraceLine&)> build;
    QString expected;
    int column; // where the next character would go
};

void expectLayout(const LayoutCase& c, const QString& separator) {
    // Every layout case passes "." here; the number forms are checked separately.
    TraceLine line(separator);
    c.build(line);
    EXPECT_EQ(line.Output(), c.expected) << c.name;
    // Column is checked as well as Output, so a cursor move that writes nothing, such as Tab to
    // the current column, still shows.
    EXPECT_EQ(line.Column(), c.column) << c.name;
}
} // namespace

TEST(TraceLine, SemicolonItemsFollowDirectly) {
    // "P0: VT 1,2,3" is 12 characters, so the next column is 13; an empty line stays at column 1.
    const LayoutCase cases[] = {
        {"empty", [](TraceLine&) {}, QString(), 1},
        {"two texts", [](TraceLine& l) { l.Text("P0: ").Text("VT 1,2,3"); }, "P0: VT 1,2,3", 13},
        {"text then number", [](TraceLine& l) { l.Text("dblScanDirection  ").Number(-1.0); },
         "dblScanDirection  -1 ", 22},
    };
    for (const auto& c : cases)
        expectLayout(c, ".");
}

TEST(TraceLine, CommaMovesToTheNextZone) {
    // NextZone moves to the first zone start (1, 15, 29, 43, ...) strictly after the cursor: 13
    // characters leave the cursor at 14, so one blank reaches 15; 14 characters leave it at 15, a
    // zone start, so 14 blanks reach 29.
    const LayoutCase cases[] = {
        {"at the line start the first zone is skipped",
         [](TraceLine& l) { l.NextZone().Text("x"); }, sp(14) + "x", 16},
        {"from inside the first zone", [](TraceLine& l) { l.Text("abc").NextZone(); },
         "abc" + sp(11), 15},
        {"one column before the boundary",
         [](TraceLine& l) { l.Text(QString(13, u'a')).NextZone(); }, QString(13, u'a') + sp(1), 15},
        {"item ends exactly on the boundary",
         [](TraceLine& l) { l.Text(QString(14, u'a')).NextZone(); }, QString(14, u'a') + sp(14),
         29},
        {"item runs into the second zone",
         [](TraceLine& l) { l.Text(QString(15, u'a')).NextZone(); }, QString(15, u'a') + sp(13),
         29},
        {"item ends on the second boundary",
         [](TraceLine& l) { l.Text(QString(28, u'a')).NextZone(); }, QString(28, u'a') + sp(14),
         43},
        {"zones follow one another",
         [](TraceLine& l) { l.Text("a").NextZone().Text("b").NextZone().Text("c"); },
         "a" + sp(13) + "b" + sp(13) + "c", 30},
        {"zone starts at 57, 71, 85",
         [](TraceLine& l) { l.Text(QString(60, u'a')).NextZone().NextZone(); },
         QString(60, u'a') + sp(24), 85},
    };
    for (const auto& c : cases)
        expectLayout(c, ".");
}

TEST(TraceLine, TabAndSpc) {
    // Tab(n) pads to column n; when the cursor is already past n, it ends the line with CR LF and
    // writes n-1 blanks on the new one; a target below 1 counts as 1.
    const LayoutCase cases[] = {
        {"tab forward", [](TraceLine& l) { l.Text("* P1   ").Tab(19); }, "* P1   " + sp(11), 19},
        {"tab to the current column writes nothing", [](TraceLine& l) { l.Text("abcd").Tab(5); },
         "abcd", 5},
        {"tab to a passed column breaks the line",
         [](TraceLine& l) { l.Text("abcdef").Tab(3).Text("x"); }, "abcdef\r\n" + sp(2) + "x", 4},
        {"tab below 1 counts as 1 at the line start", [](TraceLine& l) { l.Tab(0).Text("x"); }, "x",
         2},
        {"tab below 1 past the line start", [](TraceLine& l) { l.Text("ab").Tab(-4).Text("x"); },
         "ab\r\nx", 2},
        {"spc", [](TraceLine& l) { l.Spc(10); }, sp(10), 11},
        {"spc after text", [](TraceLine& l) { l.Text("a").Spc(3).Text("b"); }, "a" + sp(3) + "b",
         6},
        {"spc of zero or less", [](TraceLine& l) { l.Spc(0).Spc(-2).Text("a"); }, "a", 2},
    };
    for (const auto& c : cases)
        expectLayout(c, ".");
}

TEST(TraceLine, NumberItemsCarryTheirBlanks) {
    struct NumberCase {
        double x;
        const char* dot;
        const char* comma;
    };
    // A number gets a leading blank, or its minus sign, and one trailing blank; the zero before
    // the decimal mark is dropped, -0.0 prints like 0, and large or small values take E notation
    // with a signed two-digit exponent.
    const NumberCase cases[] = {
        {5, " 5 ", " 5 "},
        {-5, "-5 ", "-5 "},
        {0, " 0 ", " 0 "},
        {-0.0, " 0 ", " 0 "},
        {0.5, " .5 ", " ,5 "},
        {-0.25, "-.25 ", "-,25 "},
        {12.375, " 12.375 ", " 12,375 "},
        {1.5e20, " 1.5E+20 ", " 1,5E+20 "},
        {-1e-5, "-1E-05 ", "-1E-05 "},
    };
    for (const auto& c : cases) {
        TraceLine dot(QStringLiteral(".")), comma(QStringLiteral(","));
        dot.Number(c.x);
        comma.Number(c.x);
        EXPECT_EQ(dot.Output(), QString::fromLatin1(c.dot)) << c.x;
        EXPECT_EQ(comma.Output(), QString::fromLatin1(c.comma)) << c.x;
        // The line starts at column 1, so the next column is one past the output's length.
        EXPECT_EQ(dot.Column(), 1 + int(qstrlen(c.dot))) << c.x;
    }

    TraceLine integers(QStringLiteral("."));
    // The qint16 form covers both ends of its range; 0 prints as " 0 ", so two blanks come before
    // it in the joined text.
    integers.Number(qint16(32767)).Number(qint16(-32768)).Number(qint16(0));
    EXPECT_EQ(integers.Output(), QStringLiteral(" 32767 -32768  0 "));
}

TEST(TraceLine, SeparatorDefaultsToThePinnedLocale) {
    // Each line is created and filled while its locale is pinned, so the two lines end up with
    // different marks.
    AgentLocale::Pin(QLocale(QLocale::German, QLocale::Germany));
    TraceLine german;
    german.Number(2.5);
    AgentLocale::Pin(QLocale(QLocale::English, QLocale::UnitedStates));
    TraceLine english;
    english.Number(2.5);
    // Without a fixture to tear down, the test unpins the locale itself.
    AgentLocale::Unpin();
    EXPECT_EQ(german.Output(), QStringLiteral(" 2,5 "));
    EXPECT_EQ(english.Output(), QStringLiteral(" 2.5 "));
}
