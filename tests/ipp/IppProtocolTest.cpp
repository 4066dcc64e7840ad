// The I++ DME line protocol: line splitting, both parsers and the formatters.
#include "ipp/IppProtocol.h"

#include <gtest/gtest.h>

using namespace Ipp;

namespace {

QByteArray bytes(const char* s) {
    return QByteArray(s);
}

} // namespace

TEST(IppLineReader, SplitsAtLfAndDropsCr) {
    LineReader reader;
    reader.feed("00001 StartSe");
    EXPECT_FALSE(reader.next());
    EXPECT_EQ(reader.pending(), 13);
    reader.feed("ssion()\r\n00002 Home()\n\r\n00003");
    EXPECT_EQ(reader.next()->text, "00001 StartSession()");
    EXPECT_EQ(reader.next()->text, "00002 Home()");
    const auto empty = reader.next();
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->text, "");
    EXPECT_FALSE(reader.next());
    reader.feed(" EndSession()\r\n");
    EXPECT_EQ(reader.next()->text, "00003 EndSession()");
    EXPECT_EQ(reader.pending(), 0);
}

TEST(IppLineReader, OverlongLineIsReportedOnceAndTheNextLineIsWhole) {
    LineReader reader;
    const QByteArray chunk(kMaxLine / 4, 'x');
    for (int i = 0; i < 6; ++i) {
        reader.feed(chunk);
        EXPECT_FALSE(reader.next());
        EXPECT_LE(reader.pending(), kMaxLine + chunk.size()); // memory stays bounded
    }
    reader.feed("tail\r\n00002 Home()\r\n");
    const auto overlong = reader.next();
    ASSERT_TRUE(overlong);
    EXPECT_TRUE(overlong->overlong);
    EXPECT_TRUE(overlong->text.isEmpty());
    const auto next = reader.next();
    ASSERT_TRUE(next);
    EXPECT_FALSE(next->overlong);
    EXPECT_EQ(next->text, "00002 Home()");
}

TEST(IppCommand, ParsesTaggedMethodsWithTheirArguments) {
    LineFault fault;
    auto cmd = ParseCommand("00012 PtMeas(X(10.5), Y(-2), Z(.25),IJK(0,0,1))", &fault);
    ASSERT_TRUE(cmd) << fault.detail.toStdString();
    EXPECT_EQ(cmd->tag, (Tag{false, 12}));
    EXPECT_EQ(cmd->name, "PtMeas");
    ASSERT_EQ(cmd->args.size(), 4);
    EXPECT_EQ(cmd->args[0].text, "X");
    EXPECT_EQ(cmd->args[0].args[0].number, 10.5);
    EXPECT_EQ(cmd->args[2].args[0].number, 0.25);
    EXPECT_EQ(cmd->args[3].args.size(), 3);
    EXPECT_EQ(cmd->toLine(), "00012 PtMeas(X(10.5), Y(-2), Z(.25), IJK(0, 0, 1))\r\n");

    cmd = ParseCommand("E0003 AbortE()", &fault);
    ASSERT_TRUE(cmd);
    EXPECT_EQ(cmd->tag, (Tag{true, 3}));
    EXPECT_TRUE(cmd->args.isEmpty());

    cmd = ParseCommand("00004 SetProp(Tool.PtMeasPar.Approach(2), Tool.PtMeasPar.Search(1e1))",
                       &fault);
    ASSERT_TRUE(cmd);
    EXPECT_EQ(cmd->args[0].text, "Tool.PtMeasPar.Approach");
    EXPECT_EQ(cmd->args[1].args[0].number, 10);

    cmd = ParseCommand("00005 ChangeTool(\"Ref Tool, 2\")", &fault);
    ASSERT_TRUE(cmd);
    EXPECT_EQ(cmd->args[0].kind, Term::Kind::String);
    EXPECT_EQ(cmd->args[0].text, "Ref Tool, 2");

    cmd = ParseCommand("00006 Get(X(), Y(), Z())", &fault);
    ASSERT_TRUE(cmd);
    EXPECT_TRUE(cmd->args[1].call);
    EXPECT_TRUE(cmd->args[1].args.isEmpty());
}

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
        EXPECT_EQ(bool(fault.tag), row.tagRead) << row.line;
    }
    // Deep nesting is refused, not recursed into without bound.
    LineFault fault;
    EXPECT_FALSE(ParseCommand("00001 A(" + QByteArray(5000, 'X').replace("X", "B(") + ")", &fault));
    EXPECT_EQ(fault.code, kProtocolError);
}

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

    r = ParseResponse("00010 # 0.6, 0., 0.8", &why);
    ASSERT_TRUE(r) << why.toStdString();
    EXPECT_EQ(r->data.size(), 3);

    r = ParseResponse("00070 ! Error(2, 0006, \"GoTo\", \"Transaction aborted\")", &why);
    ASSERT_TRUE(r) << why.toStdString();
    EXPECT_EQ(r->kind, Response::Kind::Error);
    EXPECT_EQ(r->error, (ErrorInfo{2, 6, "GoTo", "Transaction aborted"}));
}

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
        "00012 ! Error(2, 6, \"a\", \"b\")",
        "00012 ! Error(12, 0006, \"a\", \"b\")",
        "00012 ! Error(2, 0006, a, \"b\")",
        "00012 ! Error(2, 0006, \"a\")",
        "00012 ! Fault(2, 0006, \"a\", \"b\")",
        "00012 ! Error(2, 0006, \"a\", \"b\") x",
        "00012 # X(\t1)",
    };
    for (const char* line : rows) {
        QString why;
        EXPECT_FALSE(ParseResponse(bytes(line), &why)) << line;
        EXPECT_FALSE(why.isEmpty()) << line;
    }
}

TEST(IppFormat, LinesReadBackAndNumbersRoundTrip) {
    const double values[] = {0, -0.0, 1, -1, 0.1, 1e-12, 123456789.123, 1.0 / 3, -25.4e-7,
                             1e15};
    for (double v : values) {
        const QByteArray text = FormatNumber(v);
        EXPECT_FALSE(text.contains('e')) << text.constData();
        EXPECT_FALSE(text.startsWith("-0.0") && v == 0) << text.constData();
        EXPECT_EQ(text.toDouble(), v) << text.constData();
    }
    EXPECT_EQ(FormatNumber(3), "3.0");
    EXPECT_EQ(FormatNumber(0.25), "0.25");

    const Tag tag{false, 7};
    const QList<Term> data{Term::name("X", {Term::num(1.0 / 3)}),
                           Term::name("IJK", {Term::num(0), Term::num(-0.6), Term::num(0.8)})};
    EXPECT_EQ(AckLine(tag), "00007 &\r\n");
    EXPECT_EQ(DoneLine(Tag{true, 12}), "E0012 %\r\n");
    const QByteArray data_line = DataLine(tag, data);
    auto r = ParseResponse(data_line.chopped(2), nullptr);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->data, data);

    const ErrorInfo error = StandardError(kSurfaceNotFound, "PtMeas", "none within 3 mm");
    EXPECT_EQ(error.severity, 2);
    EXPECT_EQ(ErrorLine(tag, error),
              "00007 ! Error(2, 1006, \"PtMeas\", \"Surface not found: none within 3 mm\")\r\n");
    r = ParseResponse(ErrorLine(tag, error).chopped(2), nullptr);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->error, error);
    // A quote inside a text cannot end the string early.
    const ErrorInfo quoted = StandardError(kBadArgument, "Say\"", "a \"b\"");
    r = ParseResponse(ErrorLine(tag, quoted).chopped(2), nullptr);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->error.text, "Bad argument: a 'b'");
}
