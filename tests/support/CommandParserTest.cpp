/*
 * Table-driven tests for CommandParser. Each line, with Q standing for a double quote, is parsed,
 * and the test compares the result of Parse, the positional arguments and the /NAME=value
 * parameters. Parameters are looked up by name without regard to case, or by position counted from
 * 1. When Parse fails, what was collected before the fault stays, for example the first of two
 * duplicate parameters. Each Parse call starts from empty results.
 */
#include "support/CommandParser.h"

#include <gtest/gtest.h>

namespace {
// Q in a line stands for one double-quote character.
QString line(const char* text) { return QString::fromLatin1(text).replace(u'Q', u'"'); }

// One row: the input, the value Parse must return, and the arguments and parameters it must leave
// behind, even when it fails.
struct ParseCase {
    const char* line;
    bool result;
    QStringList arguments;
    QList<QPair<QString, QString>> parameters; // name, value; in order
};
} // namespace

TEST(CommandParser, ParsesEveryLineOfTheGrammarTable) {
    // Worked rules from the rows. A slash ends a word or value and starts a new parameter, so
    // /PATH=C:/temp gives PATH=C: plus TEMP, and one/TWO=2 splits too. Inside quotes a slash takes
    // the next character literally, so //, /Q, /= and a slash before a space give a slash, a
    // quote, = and a space. A quote inside an unquoted word is refused. A tab does not separate
    // words.
    const QList<ParseCase> cases = {
        {"", true, {}, {}},
        {"    ", true, {}, {}},
        {"/DEBUG", true, {}, {{"DEBUG", ""}}},
        {"/debug /Debug", false, {}, {{"DEBUG", ""}}},
        {"file1 Qtwo wordsQ /MODE=fast /PATH=QC://temp//xQ",
         true,
         {"file1", "two words"},
         {{"MODE", "fast"}, {"PATH", "C:/temp/x"}}},
        {"/PATH=C:/temp", true, {}, {{"PATH", "C:"}, {"TEMP", ""}}},
        {"/A=", true, {}, {{"A", ""}}},
        {"/A= B", true, {"B"}, {{"A", ""}}},
        {"a=b", false, {}, {}},
        {"/=x", false, {}, {}},
        {"/ x", false, {}, {}},
        {"xQy", false, {}, {}},
        {"arg /", false, {"arg"}, {}},
        {"Qunterminated", false, {}, {}},
        {"Qa/Qb/=c/ dQ", true, {"a\"b=c d"}, {}},
        {"one/TWO=2 three", true, {"one", "three"}, {{"TWO", "2"}}},
        {"/X=1/Y", true, {}, {{"X", "1"}, {"Y", ""}}},
        {"/X=QvalQ", true, {}, {{"X", "val"}}},
        {"/X=aQb", false, {}, {}},
        {"/x=1 /X=2", false, {}, {{"X", "1"}}},
        {"tab\there", true, {"tab\there"}, {}},
        {"/N=Q/", false, {}, {}},
    };
    for (const auto& c : cases) {
        CommandParser parser;
        SCOPED_TRACE(c.line);
        EXPECT_EQ(parser.Parse(line(c.line)), c.result);
        ASSERT_EQ(parser.ArgumentCount(), c.arguments.size());
        for (int i = 0; i < c.arguments.size(); ++i)
            EXPECT_EQ(parser.Argument(i + 1), c.arguments[i]);
        ASSERT_EQ(parser.ParameterCount(), c.parameters.size());
        for (int i = 0; i < c.parameters.size(); ++i) {
            // ParameterExists gets the lower-case name and Parameter the upper-case one; both must
            // find it, so lookups ignore case.
            EXPECT_TRUE(parser.ParameterExists(c.parameters[i].first.toLower()));
            EXPECT_EQ(parser.Parameter(c.parameters[i].first), c.parameters[i].second);
            // Lookup by position follows the order in which the parameters appeared.
            EXPECT_EQ(parser.Parameter(i + 1), c.parameters[i].second);
        }
    }
}

TEST(CommandParser, LookupsByNameAndPosition) {
    CommandParser parser;
    ASSERT_TRUE(parser.Parse(QStringLiteral("/debug /A=yes /B=T /C=1 /D=true /E=Y /F=no /G=0 x")));
    EXPECT_TRUE(parser.ParameterExists(QStringLiteral("DEBUG")));
    EXPECT_TRUE(parser.ParameterExists(1));
    // Position 0 and positions past the end are reported as absent.
    EXPECT_FALSE(parser.ParameterExists(0));
    EXPECT_FALSE(parser.ParameterExists(99));
    EXPECT_FALSE(parser.ParameterExists(QStringLiteral("MISSING")));
    EXPECT_EQ(parser.Parameter(QStringLiteral("missing")), QString());
    // ParameterTest is true for yes, T, 1, true and Y in any of the cases used here. It is false
    // for no, 0, a parameter without a value, and an absent name.
    for (const char* name : {"A", "b", "C", "d", "E"})
        EXPECT_TRUE(parser.ParameterTest(QString::fromLatin1(name))) << name;
    for (const char* name : {"F", "G", "DEBUG", "MISSING"})
        EXPECT_FALSE(parser.ParameterTest(QString::fromLatin1(name))) << name;
    EXPECT_EQ(parser.Argument(1), QStringLiteral("x"));
    EXPECT_EQ(parser.Argument(2), QString());
    // Asking Argument by text returns empty even though x is an argument.
    EXPECT_EQ(parser.Argument(QStringLiteral("x")), QString());
}

TEST(CommandParser, ParseEmptiesEarlierResultsAndRefusesOverlongLines) {
    CommandParser parser;
    ASSERT_TRUE(parser.Parse(QStringLiteral("a /B")));
    ASSERT_TRUE(parser.Parse(QStringLiteral("c")));
    EXPECT_EQ(parser.ArgumentCount(), 1);
    EXPECT_EQ(parser.ParameterCount(), 0);

    // 32767 characters are accepted and 32768 refused. The refused line also clears the results of
    // the accepted one.
    EXPECT_TRUE(parser.Parse(QString(32767, u'a')));
    EXPECT_FALSE(parser.Parse(QString(32768, u'a')));
    EXPECT_EQ(parser.ArgumentCount(), 0);
    EXPECT_EQ(parser.ParameterCount(), 0);
}
