// The I++ DME line protocol: line splitting, both parsers and the formatters,
// the formatters' lines read back by the standard's own syntax.
#include "ipp/IppProtocol.h"
#include "IppGrammar.h"

#include <cfloat>
#include <cmath>
#include <cstring>
#include <gtest/gtest.h>
#include <limits>

using namespace Ipp;

namespace {

// Passing rows through a QByteArray selects the QByteArray overloads; the conversion stops at the
// first NUL, and no row string holds one, so raw bytes such as \x01 or \xc3 reach the parser
// whole.
QByteArray bytes(const char* s) {
    return QByteArray(s);
}

} // namespace

// Input arrives in arbitrary pieces. next() yields a line only once an LF has arrived, and a CR
// just before that LF is dropped from the text.
TEST(IppLineReader, SplitsAtLfAndDropsCr) {
    LineReader reader;
    reader.feed("00001 StartSe");
    EXPECT_FALSE(reader.next());
    // "00001 StartSe" is 13 bytes, all held while no LF has come.
    EXPECT_EQ(reader.pending(), 13);
    reader.feed("ssion()\r\n00002 Home()\n\r\n00003");
    EXPECT_EQ(reader.next()->text, "00001 StartSession()");
    EXPECT_EQ(reader.next()->text, "00002 Home()");
    // After "00002 Home()" ends at its LF, the "\r\n" that follows is a line of its own; with the
    // CR dropped it must come back as an empty line, not be skipped.
    const auto empty = reader.next();
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->text, "");
    // "00003" has no LF yet, so it stays pending until the next feed completes it.
    EXPECT_FALSE(reader.next());
    reader.feed(" EndSession()\r\n");
    EXPECT_EQ(reader.next()->text, "00003 EndSession()");
    // Once " EndSession()\r\n" joins the held "00003", the whole line is returned and nothing is
    // left pending.
    EXPECT_EQ(reader.pending(), 0);
}

// Six chunks of kMaxLine / 4 bytes add up to one and a half times the limit with no LF. The reader
// must flag that line once and then resume cleanly at the next LF.
TEST(IppLineReader, OverlongLineIsReportedOnceAndTheNextLineIsWhole) {
    LineReader reader;
    const QByteArray chunk(kMaxLine / 4, 'x');
    for (int i = 0; i < 6; ++i) {
        reader.feed(chunk);
        EXPECT_FALSE(reader.next());
        // At most one limit's worth plus the latest feed may be held; anything beyond that must be
        // discarded rather than buffered.
        EXPECT_LE(reader.pending(), kMaxLine + chunk.size()); // memory stays bounded
    }
    // "tail" is the end of the overlong line, so it belongs to the flagged line and is never
    // returned as text.
    reader.feed("tail\r\n00002 Home()\r\n");
    const auto overlong = reader.next();
    ASSERT_TRUE(overlong);
    EXPECT_TRUE(overlong->overlong);
    // The overlong line comes back with no text, so a caller cannot act on a cut-off command.
    EXPECT_TRUE(overlong->text.isEmpty());
    const auto next = reader.next();
    ASSERT_TRUE(next);
    EXPECT_FALSE(next->overlong);
    EXPECT_EQ(next->text, "00002 Home()");
}

// Per these checks, a tag starting with "E" yields Tag{true, n} and a digit tag yields Tag{false,
// n}.
TEST(IppCommand, ParsesTaggedMethodsWithTheirArguments) {
    LineFault fault;
    // ".25" has no digit before the point and still reads as 0.25; IJK carries three nested number
    // arguments.
    auto cmd = ParseCommand("00012 PtMeas(X(10.5), Y(-2), Z(.25),IJK(0,0,1))", &fault);
    ASSERT_TRUE(cmd) << fault.detail.toStdString();
    EXPECT_EQ(cmd->tag, (Tag{false, 12}));
    EXPECT_EQ(cmd->name, "PtMeas");
    ASSERT_EQ(cmd->args.size(), 4);
    EXPECT_EQ(cmd->args[0].text, "X");
    EXPECT_EQ(cmd->args[0].args[0].number, 10.5);
    EXPECT_EQ(cmd->args[2].args[0].number, 0.25);
    EXPECT_EQ(cmd->args[3].args.size(), 3);
    // toLine rewrites the separators as ", " but keeps each number's source text ("10.5", "-2",
    // ".25"), and it ends the line with CR LF.
    EXPECT_EQ(cmd->toLine(), "00012 PtMeas(X(10.5), Y(-2), Z(.25), IJK(0, 0, 1))\r\n");

    cmd = ParseCommand("E0003 AbortE()", &fault);
    ASSERT_TRUE(cmd);
    EXPECT_EQ(cmd->tag, (Tag{true, 3}));
    EXPECT_TRUE(cmd->args.isEmpty());

    // A dotted property path is one name term, and "1e1" reads as 10.
    cmd = ParseCommand("00004 SetProp(Tool.PtMeasPar.Approach(2), Tool.PtMeasPar.Search(1e1))",
                       &fault);
    ASSERT_TRUE(cmd);
    EXPECT_EQ(cmd->args[0].text, "Tool.PtMeasPar.Approach");
    EXPECT_EQ(cmd->args[1].args[0].number, 10);

    // The comma inside the quotes does not split arguments, and the term's text excludes the
    // quotes.
    cmd = ParseCommand("00005 ChangeTool(\"Ref Tool, 2\")", &fault);
    ASSERT_TRUE(cmd);
    EXPECT_EQ(cmd->args[0].kind, Term::Kind::String);
    EXPECT_EQ(cmd->args[0].text, "Ref Tool, 2");

    // Empty parentheses set the call flag with no arguments, which tells X() apart from a bare X.
    cmd = ParseCommand("00006 Get(X(), Y(), Z())", &fault);
    ASSERT_TRUE(cmd);
    EXPECT_TRUE(cmd->args[1].call);
    EXPECT_TRUE(cmd->args[1].args.isEmpty());

    // Blanks where the syntax allows them: before and after a comma and a
    // left parenthesis, before a right one.
    cmd = ParseCommand("00007 GoTo ( X ( 1 ) ,Y(2) , Z( -3e1 ) )", &fault);
    // All optional blanks vanish on output, while "-3e1" keeps its written form.
    ASSERT_TRUE(cmd) << fault.detail.toStdString();
    EXPECT_EQ(cmd->toLine(), "00007 GoTo(X(1), Y(2), Z(-3e1))\r\n");

    // An event tag is accepted as an argument and kept as text, not read as a number.
    cmd = ParseCommand("E0008 StopDaemon(E0553)", &fault);
    ASSERT_TRUE(cmd);
    EXPECT_EQ(cmd->args[0].text, "E0553");
}

// Each malformed line must map to a specific error number, and tagRead says whether a tag was
// still recovered for the answer. "00000" and "E0000" are read as tags but refused as illegal.
// Control bytes, non-ASCII bytes and a trailing CR are reported as illegal characters rather than
// syntax errors.
TEST(IppCommand, MalformedLinesGetTheStandardsErrorNumbers) {
    struct Row {
        const char* line;
        int code;
        bool tagRead;
    };
    const Row rows[] = {
        {"", kIllegalTag, false},
        {"Home()", kIllegalTag, false},
        {"0001 Home()", kIllegalTag, false},
        {"0000a Home()", kIllegalTag, false},
        {"X0001 Home()", kIllegalTag, false},
        {"00000 Home()", kIllegalTag, true},
        {"E0000 AbortE()", kIllegalTag, true},
        {"00001Home()", kNoSpaceAtPos6, true},
        {"00001", kNoSpaceAtPos6, true},
        {"00001 ", kProtocolError, true},
        {"00001 Home", kProtocolError, true},
        {"00001 Home(", kProtocolError, true},
        {"00001 Home())", kProtocolError, true},
        {"00001 Home() x", kProtocolError, true},
        {"00001 GoTo(X(1),)", kProtocolError, true},
        {"00001 GoTo(X(1) Y(2))", kProtocolError, true},
        {"00001 GoTo(X(--1))", kProtocolError, true},
        {"00001 GoTo(X(1e))", kProtocolError, true},
        {"00001 GoTo(X(1e999))", kProtocolError, true},
        {"00001 GoTo(X(.))", kProtocolError, true},
        {"00001 ChangeTool(\"open)", kProtocolError, true},
        {"00001 \"Home\"()", kProtocolError, true},
        {"00001 12()", kProtocolError, true},
        {"00001 Tool.()", kProtocolError, true},
        {"00001 Home(\x01)", kIllegalCharacter, true},
        {"00001 Home(\xc3\xa4)", kIllegalCharacter, true},
        {"00001 Home()\r", kIllegalCharacter, true},
    };
    for (const Row& row : rows) {
        LineFault fault;
        EXPECT_FALSE(ParseCommand(bytes(row.line), &fault)) << row.line;
        EXPECT_EQ(fault.code, row.code) << row.line;
        // fault.tag is set only when the first five characters formed a readable tag, which
        // decides whether the error can go out under the client's own tag.
        EXPECT_EQ(bool(fault.tag), row.tagRead) << row.line;
    }
    // The method a refused line names, for its error.
    LineFault named;
    // The method name is recorded once it has been read, even if the arguments fail later. Here
    // the line fails at the empty argument after the comma, and "GoTo" is still named.
    EXPECT_FALSE(ParseCommand("00001 GoTo(X(1),)", &named));
    EXPECT_EQ(named.method, "GoTo");
    EXPECT_FALSE(ParseCommand("00001 12()", &named));
    // "12" is not a valid name, so no method is recorded and the field is cleared, not left over
    // from the earlier call.
    EXPECT_EQ(named.method, "");
    // Deep nesting is refused, not recursed into without bound.
    LineFault fault;
    // replace() turns the 5000 X's into 5000 "B(" openings behind "A(", with only one ")". The
    // parser must refuse this at a depth limit instead of descending once per parenthesis.
    EXPECT_FALSE(ParseCommand("00001 A(" + QByteArray(5000, 'X').replace("X", "B(") + ")", &fault));
    EXPECT_EQ(fault.code, kProtocolError);
}

// The marker after the tag and blank selects the kind: "&" is Ack, "%" is Done, "#" is Data and
// "!" is Error.
TEST(IppResponse, ParsesTheFourKinds) {
    QString why;
    auto r = ParseResponse("00012 &", &why);
    ASSERT_TRUE(r) << why.toStdString();
    EXPECT_EQ(r->kind, Response::Kind::Ack);
    EXPECT_EQ(r->tag, (Tag{false, 12}));

    r = ParseResponse("E0003 %", &why);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->kind, Response::Kind::Done);
    EXPECT_TRUE(r->tag.event);

    r = ParseResponse("00012 # X(1.5), Y(-2), Z(3), IJK(0, 0.6, 0.8), ER(1)", &why);
    ASSERT_TRUE(r) << why.toStdString();
    EXPECT_EQ(r->kind, Response::Kind::Data);
    ASSERT_EQ(r->data.size(), 5);
    EXPECT_EQ(r->data[3].args[1].number, 0.6);

    // Data items may be bare numbers without a name, and "0." with nothing after the point is a
    // valid number.
    r = ParseResponse("00010 # 0.6, 0., 0.8", &why);
    ASSERT_TRUE(r) << why.toStdString();
    EXPECT_EQ(r->data.size(), 3);

    // The error number "0006" reads as 6, and both quoted fields are stored without their quotes.
    r = ParseResponse("00070 ! Error(2, 0006, \"GoTo\", \"Transaction aborted\")", &why);
    ASSERT_TRUE(r) << why.toStdString();
    EXPECT_EQ(r->kind, Response::Kind::Error);
    EXPECT_EQ(r->error, (ErrorInfo{2, 6, "GoTo", "Transaction aborted"}));
}

// What real servers send beside the strict syntax, as the standard's own
// examples write it: enumeration values with and without quotes, numbers
// with and without a point or with an exponent, blanks, an error's method
// without quotes and its number with fewer digits.
TEST(IppResponse, ReadsWhatRealServersWrite) {
    struct Row {
        const char* line;
        // The second column shows how the formatter normalizes what it accepted: blanks are
        // tidied, the error number is padded to four digits and the method is quoted, while
        // numbers keep their source text.
        const char* written; // as our formatter writes the same response
    };
    const Row rows[] = {
        {"00007 # GetMachineClass(CartCMM)", "00007 # GetMachineClass(CartCMM)"},
        {"00007 # GetMachineClass(\"CartCMM\")", "00007 # GetMachineClass(\"CartCMM\")"},
        {"00005 # X(23), Y(17.148)", "00005 # X(23), Y(17.148)"},
        {"00005 # X(23.), Y(-.5), Z(1.5E+02)", "00005 # X(23.), Y(-.5), Z(1.5E+02)"},
        {"00005 #  X (99.93) ,Y( 17.148 )", "00005 # X(99.93), Y(17.148)"},
        {"00015 # X(199.998),Y(250.123),Z(300.002),Tool.A(45)",
         "00015 # X(199.998), Y(250.123), Z(300.002), Tool.A(45)"},
        {"E0000 ! Error(3, 500, HealthCheck, \"Emergency Stop\")",
         "E0000 ! Error(3, 0500, \"HealthCheck\", \"Emergency Stop\")"},
        {"00051 ! Error(2,0006,GoTo,\"Transaction aborted\")",
         "00051 ! Error(2, 0006, \"GoTo\", \"Transaction aborted\")"},
        {"00014 # \"RefTool\"", "00014 # \"RefTool\""},
        {"00014 # \"Speed\", \"Number\"", "00014 # \"Speed\", \"Number\""},
    };
    for (const Row& row : rows) {
        QString why;
        const auto r = ParseResponse(bytes(row.line), &why);
        ASSERT_TRUE(r) << row.line << ": " << why.toStdString();
        // toLine appends CR LF, which is why the expected text gets "\r\n" added.
        EXPECT_EQ(r->toLine(), bytes(row.written) + "\r\n") << row.line;
    }
    // A null reason pointer is allowed when the caller does not want the explanation.
    const auto r = ParseResponse("00005 # X(23.), Y(-.5), Z(1.5E+02)", nullptr);
    ASSERT_TRUE(r);
    // "23." reads as 23, "-.5" as -0.5 and "1.5E+02" as 150.
    EXPECT_EQ(r->data[0].args[0].number, 23);
    EXPECT_EQ(r->data[1].args[0].number, -0.5);
    EXPECT_EQ(r->data[2].args[0].number, 150);
}

// Refused cases include a missing or extra blank, an unknown marker, a five-digit error number, a
// severity of 12, a method given as a call, unquoted text, too few fields, a name other than
// Error, trailing text and a tab.
TEST(IppResponse, MalformedResponsesAreRefused) {
    const char* rows[] = {
        "",
        "00012",
        "00012 ",
        "00012&",
        "0012 &",
        "00012 & x",
        "00012 ?",
        "00012 #X(1)",
        "00012 # X(1",
        "00012 # X(1),",
        "00012 !Error(2, 0006, \"a\", \"b\")",
        "00012 ! Error(2, 00006, \"a\", \"b\")",
        "00012 ! Error(12, 0006, \"a\", \"b\")",
        "00012 ! Error(2, 0006, a(), \"b\")",
        "00012 ! Error(2, 0006, \"a\", b)",
        "00012 ! Error(2, 0006, \"a\")",
        "00012 ! Fault(2, 0006, \"a\", \"b\")",
        "00012 ! Error(2, 0006, \"a\", \"b\") x",
        "00012 # X(\t1)",
    };
    for (const char* line : rows) {
        QString why;
        EXPECT_FALSE(ParseResponse(bytes(line), &why)) << line;
        // Every refusal must also say why, so a caller can log more than a bare failure.
        EXPECT_FALSE(why.isEmpty()) << line;
    }
}

// The number rule: at most 16 digits in all, the zeros after the point and an
// exponent's digits included. What FormatNumber writes, and that each text
// is a Number of the standard's syntax.
TEST(IppFormat, NumbersKeepToTheNumberRule) {
    // A whole value gets ".0" when it fits within the 16 digits, and negative zero is written as
    // plain "0.0".
    struct Row {
        double value;
        const char* text;
    };
    const Row rows[] = {
        {0, "0.0"},
        {-0.0, "0.0"},
        {3, "3.0"},
        {-2.5, "-2.5"},
        {0.25, "0.25"},
        {0.1, "0.1"},
        {123456789.123, "123456789.123"},
        {1.0 / 3, "0.333333333333333"},                  // 15 significant, 16 digits
        {42.99999999999989, "42.9999999999999"},         // 16 significant written as 15
        {-7.105427357601002e-15, "-7.105427357601e-15"}, // zeros after the point count
        {0.0123456789012345, "1.23456789012345e-2"},     // more kept with an exponent
        {1e-12, "0.000000000001"},
        {999999999999999, "999999999999999.0"},
        {1e15, "1000000000000000"}, // no room for ".0"
        {1e16, "1e16"},
        {-1.5e-300, "-1.5e-300"},
        {DBL_MAX, "1.797693134862e308"},
        {std::numeric_limits<double>::denorm_min(), "5e-324"},
    };
    // Each text must match the table exactly and also pass the standard's Number syntax.
    for (const Row& row : rows) {
        const QByteArray text = FormatNumber(row.value);
        EXPECT_EQ(text, row.text) << row.value;
        EXPECT_TRUE(IppGrammar::isNumber(text)) << text.constData();
    }
    // Across magnitudes: within the syntax, and read back to 15 significant
    // digits, or to the 16 digits less the exponent's when those are fewer.
    quint64 seed = 7;
    // A 64-bit LCG is run and its bits are reinterpreted as a double, so the 20000 samples spread
    // over every exponent and sign; NaN and infinities are skipped.
    for (int k = 0; k < 20000; ++k) {
        seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
        double v;
        std::memcpy(&v, &seed, sizeof v);
        if (!std::isfinite(v))
            continue;
        const QByteArray text = FormatNumber(v);
        ASSERT_TRUE(IppGrammar::isNumber(text)) << text.constData();
        // For example, v = -1.5e-300 gives an exponent of -300, which has 3 digits, so significant
        // = min(15, 16 - 3) = 13.
        const int exponent = v == 0 ? 0 : int(std::floor(std::log10(std::fabs(v))));
        const int exponentDigits = QByteArray::number(std::abs(exponent)).size();
        const int significant = std::min(15, 16 - exponentDigits);
        // The tolerance is half a unit in the last significant digit kept, relative to |v|: with
        // 15 digits that is 0.5e-14 * |v|. Adding denorm_min covers the subnormal range, where
        // rounding cannot go finer than one step.
        const double tolerance = 0.5 * std::pow(10.0, 1 - significant) * std::fabs(v);
        EXPECT_LE(std::fabs(text.toDouble() - v),
                  tolerance + std::numeric_limits<double>::denorm_min())
            << text.constData();
    }
    // These values need fewer than 15 significant digits, so their text must read back to exactly
    // the same double.
    for (double v : {10.5, -0.6, 1e-7, 254.0 / 100, 12345.678}) {
        EXPECT_EQ(FormatNumber(v).toDouble(), v);
    }
    // Bools and counts are whole numbers.
    EXPECT_EQ(Term::integer(1).toText(), "1");
    EXPECT_EQ(Term::integer(0).toText(), "0");
    // A real term holds what its text reads back as.
    EXPECT_EQ(Term::num(1.0 / 3).number, 0.333333333333333);
}

// The host's side: a command that Command::toLine writes, numbers included,
// is a Command of the standard's syntax.
TEST(IppFormat, CommandsTheHostWritesKeepToTheSyntax) {
    // The values cover zero, negative zero, the digit-limit cases, the switch to exponent form
    // between 1e15 and 1e16, a huge magnitude, the smallest subnormal, and 0.1 + 0.2.
    const double values[] = {
        0,    -0.0,   1.0 / 3, 42.99999999999989, -7.105427357601002e-15, 25.4 / 3, 1e15,
        1e16, -1e300, 5e-324,  0.1 + 0.2};
    // Each tag kind is tried at both ends of its range: 1 and 99999 for plain tags, 1 and 9999 for
    // event tags.
    const Tag tags[] = {{false, 1}, {false, 99999}, {true, 1}, {true, 9999}};
    int k = 0;
    for (double v : values) {
        // With 11 values and 4 tags, the tag rotates so each value goes out under several tag
        // forms across the commands.
        const Tag tag = tags[k++ % std::size(tags)];
        const QList<Command> commands = {
            {tag, "GoTo", {Term::name("X", {Term::num(v)}), Term::name("Y", {Term::num(-v)})}},
            {tag,
             "PtMeas",
             {Term::name("X", {Term::num(v)}), Term::name("Y", {Term::num(2)}),
              Term::name("Z", {Term::num(v / 7)}),
              Term::name("IJK", {Term::num(v), Term::num(0.6), Term::num(-0.8)})}},
            {tag, "SetProp", {Term::name("Tool.PtMeasPar.Approach", {Term::num(v)})}},
        };
        for (const Command& c : commands) {
            const QByteArray line = c.toLine();
            ASSERT_TRUE(line.endsWith("\r\n"));
            // The recognizer checks a line without its terminator, so CR LF is cut off first.
            EXPECT_TRUE(IppGrammar::isCommand(line.chopped(2))) << line.constData();
        }
    }
    // These commands carry no numbers: no arguments, bare names that request values, a string
    // argument, and an event tag.
    const QList<Command> plain = {
        {{false, 1}, "StartSession", {}},
        {{false, 2}, "GetProp", {Term::name("Tool.Name"), Term::name("Tool.GoToPar.Speed")}},
        {{false, 3}, "OnPtMeasReport", {Term::name("X"), Term::name("IJK"), Term::name("ER")}},
        {{false, 4}, "ChangeTool", {Term::str("Probe1")}},
        {{true, 5}, "AbortE", {}},
        {{false, 6}, "Get", {Term::name("X"), Term::name("Y"), Term::name("Z")}},
    };
    for (const Command& c : plain)
        EXPECT_TRUE(IppGrammar::isCommand(c.toLine().chopped(2))) << c.toLine().constData();
}

// The recognizer itself, on lines of the standard's examples and on lines
// its syntax refuses: a check that cannot fail checks nothing.
TEST(IppFormat, TheSyntaxRecognizerTellsGoodFromBad) {
    // These lines include the standard's examples, with blanks where the syntax allows them and
    // bare numbers without a name.
    const char* good[] = {
        "04711 &",
        "E3333 %",
        "E0000 ! Error(3, 0500, \"HealthCheck\", \"Emergency stop\")",
        "00004 # X(99.93), Y(17.148)",
        "00015 # X(199.998),Y(250.123),Z(300.002),Tool.A(45)",
        "00051 # DMEVersion(\"1.4\")",
        "00014 # \"Speed\", \"Number\"",
        "00014 # \"RefTool\"",
        "00005 # X (1) , Y( 2 )",
        "00012 # Tool.Name(\"Probe1\")",
        "00001 # 1, -2.5, .5e-3",
    };
    for (const char* line : good)
        EXPECT_TRUE(IppGrammar::isResponse(bytes(line))) << line;
    // Refused here: tag 00000, a short or lettered tag, a leading or trailing blank, no blank
    // after "#", two items with no comma, the 18-digit "1.00000000000000001", a four-digit
    // exponent, an empty string, a non-four-digit error number, an unquoted or empty method, and
    // an unknown marker. This is stricter than ParseResponse, which accepts an unquoted method and
    // a shorter error number.
    const char* bad[] = {
        "00000 &",
        "20 &",
        "A4711 &",
        " 00001 &",
        "00001 & ",
        "00001 #X(1)",
        "00001 # X(1) ",
        "00001 # X(1)Y(2)",
        "00001 # X(1.00000000000000001)",
        "00001 # X(1e1234)",
        "00001 # X(1e)",
        "00001 # X(\"\")",
        "00001 ! Error(2, 6, \"GoTo\", \"Transaction aborted\")",
        "00001 ! Error(2, 0006, GoTo, \"Transaction aborted\")",
        "00001 ! Error(2, 0006, \"\", \"Transaction aborted\")",
        "00001 $",
    };
    for (const char* line : bad)
        EXPECT_FALSE(IppGrammar::isResponse(bytes(line))) << line;
    // An event tag may appear as an argument, and an event command may mix arguments with values
    // and empty calls. A dotted name cannot be a method, and nothing may follow the closing
    // parenthesis.
    EXPECT_TRUE(IppGrammar::isCommand("00049 StopDaemon(E0553)"));
    EXPECT_TRUE(IppGrammar::isCommand("E0553 OnMoveReportE(Time(0.5), Dis(0.2), X(), Y(), Z())"));
    EXPECT_FALSE(IppGrammar::isCommand("00001 Tool.Name()"));
    EXPECT_FALSE(IppGrammar::isCommand("00001 Home ()x"));
}

TEST(IppFormat, LinesReadBack) {
    const Tag tag{false, 7};
    const QList<Term> data{Term::name("X", {Term::num(1.0 / 3)}),
                           Term::name("IJK", {Term::num(0), Term::num(-0.6), Term::num(0.8)})};
    EXPECT_EQ(AckLine(tag), "00007 &\r\n");
    EXPECT_EQ(DoneLine(Tag{true, 12}), "E0012 %\r\n");
    const QByteArray data_line = DataLine(tag, data);
    // 0 is written "0.0" and 1/3 keeps 15 digits, as FormatNumber does.
    EXPECT_EQ(data_line, "00007 # X(0.333333333333333), IJK(0.0, -0.6, 0.8)\r\n");
    auto r = ParseResponse(data_line.chopped(2), nullptr);
    ASSERT_TRUE(r);
    // This equality holds because Term::num already stored the value the text reads back as.
    EXPECT_EQ(r->data, data);

    // The error's text is the standard's for its number, nothing added.
    const ErrorInfo error = StandardError(kSurfaceNotFound, "PtMeas");
    EXPECT_EQ(error.severity, 2);
    EXPECT_EQ(ErrorLine(tag, error),
              "00007 ! Error(2, 1006, \"PtMeas\", \"Surface not found\")\r\n");
    r = ParseResponse(ErrorLine(tag, error).chopped(2), nullptr);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->error, error);
    // A quote inside a field cannot end the string early.
    const ErrorInfo quoted{2, 1, "Say\"", "a \"b\""};
    r = ParseResponse(ErrorLine(tag, quoted).chopped(2), nullptr);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->error.method, "Say'");
    EXPECT_EQ(r->error.text, "a 'b'");
}

// Every error of the standard's list goes out as a line of its syntax, with
// the severity and the text the list gives its number.
TEST(IppFormat, ErrorsCarryTheStandardsSeverityAndText) {
    // Every four-digit number is tried. A number not on the list comes back with text "Error" and
    // severity kSeverityError.
    int listed = 0;
    for (int code = 0; code <= 9999; ++code) {
        const ErrorInfo e = StandardError(code, "GoTo");
        if (e.text == "Error") { // not in the list
            EXPECT_EQ(e.severity, kSeverityError) << code;
            continue;
        }
        ++listed;
        // Listed severities are either at most kSeverityCritical or exactly kSeverityFatal.
        EXPECT_TRUE(e.severity <= kSeverityCritical || e.severity == kSeverityFatal) << code;
        const QByteArray line = ErrorLine(Tag{false, 3}, e);
        EXPECT_TRUE(IppGrammar::isResponse(line.chopped(2))) << line.constData();
    }
    // 49 numbers are listed, which is the standard's list minus its three reserved numbers.
    EXPECT_EQ(listed, 49); // the standard's list but for its three reserved numbers
    const Tag tag{false, 3};
    EXPECT_EQ(ErrorLine(tag, StandardError(kUnsupportedCommand, "Fly")),
              "00003 ! Error(3, 0501, \"Fly\", \"Unsupported command\")\r\n");
    EXPECT_EQ(ErrorLine(tag, StandardError(kArgumentNotRecognized, "Get")),
              "00003 ! Error(3, 0505, \"Get\", \"Argument not recognized\")\r\n");
    EXPECT_EQ(ErrorLine(tag, StandardError(kBadProperty, "GetProp")),
              "00003 ! Error(3, 0510, \"GetProp\", \"Bad property\")\r\n");
    // kBufferFull goes out with severity 0 and number 0000 in the line.
    EXPECT_EQ(ErrorLine(tag, StandardError(kBufferFull, "GoTo")),
              "00003 ! Error(0, 0000, \"GoTo\", \"Buffer full\")\r\n");
    EXPECT_EQ(ErrorLine(tag, StandardError(kToolNotDefined, "GetProp")),
              "00003 ! Error(3, 1503, \"GetProp\", \"Tool not defined\")\r\n");
}
