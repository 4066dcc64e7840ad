/*
 * Checks the host's command parser in three parts: ParseCommandNumber's number grammar,
 * ParseHostCommand turning each command text into a HostCommand whose kind, point, vector, axes,
 * flag and text are filled as the command needs, and how failures are reported. A failed parse
 * fills a HostCommandFault, with `unknown` set when the command word itself is not recognised.
 * When the word is known but its arguments are wrong, `unknown` stays clear and `reason` says what
 * is wrong.
 */
#include "host/HostCommand.h"

#include <gtest/gtest.h>

TEST(HostCommand, NumbersAsTheAgentWritesThem) {
    struct Case {
        const char* text;
        std::optional<double> value;
    };
    // Accepted: an optional leading minus, digits with an optional fraction, and a fraction alone
    // such as ".25". Rejected: a bare sign or point, a comma, an exponent, a leading space or
    // plus, a second point or minus, inf and nan. EXPECT_EQ cannot tell -0.0 from 0, so the "-.0"
    // case does not check the sign.
    const Case cases[] = {{"0", 0},
                          {"3.0", 3},
                          {".25", 0.25},
                          {"-.25", -0.25},
                          {"12.345679", 12.345679},
                          {"1500.0", 1500},
                          {"123456789.123", 123456789.123},
                          {"-.0", -0.0},
                          {"", std::nullopt},
                          {"-", std::nullopt},
                          {".", std::nullopt},
                          {"1,5", std::nullopt},
                          {"1e5", std::nullopt},
                          {" 1", std::nullopt},
                          {"+1", std::nullopt},
                          {"1.2.3", std::nullopt},
                          {"1-2", std::nullopt},
                          {"inf", std::nullopt},
                          {"nan", std::nullopt}};
    for (const Case& c : cases) {
        const auto v = ParseCommandNumber(QString::fromLatin1(c.text));
        EXPECT_EQ(v.has_value(), c.value.has_value()) << c.text;
        // Values are compared only when both are present, because a difference in presence is
        // already reported on the line above.
        if (v && c.value) {
            // Doubles are compared exactly, so "123456789.123" must parse to the same double as
            // the C++ literal.
            EXPECT_EQ(*v, *c.value) << c.text;
        }
    }
}

TEST(HostCommand, TheVocabularyTakenApart) {
    using K = HostCommand::Kind;
    HostCommandFault fault;
    // On failure the lambda prints the fault's reason and returns a default HostCommand, so the
    // checks that follow fail cleanly instead of dereferencing an empty optional.
    auto parse = [&](const char* text) {
        auto cmd = ParseHostCommand(QString::fromLatin1(text), fault);
        EXPECT_TRUE(cmd) << text << ": " << fault.reason.toStdString();
        return cmd.value_or(HostCommand{});
    };
    EXPECT_EQ(parse("PR").kind, K::ProbeDiameter);
    EXPECT_EQ(parse("CB INTERNAL").kind, K::BeginPlane);
    EXPECT_EQ(parse("BP INTERNAL").kind, K::BuildPlane);
    EXPECT_EQ(parse("MN").kind, K::Manual);

    HostCommand am = parse("AM X12.5,Y-3.0");
    EXPECT_EQ(am.kind, K::AxisMove);
    // Z was not given, so it stays 0, and `axes` records that only X and Y were named.
    EXPECT_EQ(am.point, (Vec3{12.5, -3, 0}));
    EXPECT_EQ(am.axes, (std::array<bool, 3>{true, true, false}));
    // Written as Z then X, the flags still follow coordinate order x, y, z, not the order in the
    // text.
    EXPECT_EQ(parse("AM Z1.0,X2.0").axes, (std::array<bool, 3>{true, false, true}));

    HostCommand vt = parse("VT 10.5,-2.25,0,0,0,1.0,NO");
    EXPECT_EQ(vt.kind, K::VectorTouch);
    EXPECT_EQ(vt.point, (Vec3{10.5, -2.25, 0}));
    EXPECT_EQ(vt.vector, (Vec3{0, 0, 1}));
    EXPECT_EQ(vt.flag, QStringLiteral("NO"));

    HostCommand wm = parse("WM X10.5,Y-2.25,Z5.0");
    EXPECT_EQ(wm.point, (Vec3{10.5, -2.25, 5}));
    HostCommand tc = parse("TC XI0,YI0,ZI-5.0");
    // TC's XI/YI/ZI increments go into `vector`, not `point`.
    EXPECT_EQ(tc.vector, (Vec3{0, 0, -5}));
    EXPECT_EQ(parse("BM INTERNAL,.5,100.0,-20.125").point, (Vec3{0.5, 100, -20.125}));
    EXPECT_EQ(parse("CV 0,-1.0,0").vector, (Vec3{0, -1, 0}));

    HostCommand pm = parse("PM @Touch the part, then press @ OK@");
    EXPECT_EQ(pm.kind, K::Prompt);
    // The "@ " inside the text survives, so the closing delimiter is the final @ and not the first
    // @ after the opening one.
    EXPECT_EQ(pm.text, QStringLiteral("Touch the part, then press @ OK"));
    // "@@" encloses nothing and gives an empty text.
    EXPECT_EQ(parse("OW @@").text, QString());
    HostCommand qu = parse("QU @Starting Point@,$CQ");
    EXPECT_EQ(qu.kind, K::OperatorTouch);
    EXPECT_EQ(qu.text, QStringLiteral("Starting Point"));
    EXPECT_EQ(qu.flag, QStringLiteral("$CQ"));
}

TEST(HostCommand, UnknownAndMalformedCommandsAreTold) {
    // "pr" is unknown while "PR" parses, so command words are case-sensitive. The empty text and
    // the lone "P" are unknown as well.
    for (const char* unknown : {"", "XX", "pr", "ZZ 1,2,3", "P"}) {
        HostCommandFault fault;
        EXPECT_FALSE(ParseHostCommand(QString::fromLatin1(unknown), fault)) << unknown;
        EXPECT_TRUE(fault.unknown) << unknown;
    }
    // Every word here is known and only its arguments are bad: "CB internal" has a lower-case
    // keyword, "BP INTERNAL " has a trailing space, "AM X1,X2" repeats an axis, "WM X1.5,Y2,5" has
    // an unlabelled value, "VT ... 1e1" uses an exponent, and "QU @text@,$X" has a flag that is
    // not accepted.
    for (const char* bad : {"PR 1",
                            "CB",
                            "CB internal",
                            "BP INTERNAL ",
                            "AM",
                            "AM X1,X2",
                            "AM Q1",
                            "AM X1,Y2,Z3,X4",
                            "WM X1;Y2",
                            "TC XI1,YI2",
                            "TC X1,Y2,Z3",
                            "BM INTERNAL,1,2",
                            "BM 1,2,3",
                            "CV 1,2",
                            "CV 1,2,3,4",
                            "VT 1,2,3,0,0,1",
                            "VT 1,2,3,0,0,1,XX",
                            "VT 1,2,3,0,0,NO",
                            "VT 1,2,3,0,0,1e1,NO",
                            "PM text",
                            "PM @text",
                            "QU @text@",
                            "QU @text@,$X",
                            "WM X1.5,Y2,5"}) {
        HostCommandFault fault;
        EXPECT_FALSE(ParseHostCommand(QString::fromLatin1(bad), fault)) << bad;
        // A known command word must never be reported as unknown.
        EXPECT_FALSE(fault.unknown) << bad;
        // Each malformed command must also carry a non-empty reason.
        EXPECT_FALSE(fault.reason.isEmpty()) << bad;
    }
}
