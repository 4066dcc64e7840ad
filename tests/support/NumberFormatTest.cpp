/*
 * Tests formatters that turn a double into text, each taking the decimal separator as a string.
 * FormatHashDot0 gives up to six decimals with no leading zero. FormatZeroDotHashes gives up to
 * four decimals, keeps the leading zero and ends in the separator when nothing is left after it.
 * FormatF6 gives exactly six decimals. FormatGeneral gives up to 15 significant digits, switching
 * to exponent form outside its range. RoundDecimal rounds the written decimal value, and
 * ZeroFormatText builds a zero pattern.
 */
#include "support/NumberFormat.h"

#include "common/QStringPrinter.h"

#include <gtest/gtest.h>
#include <limits>

struct FormatCase {
    double x;
    const char* expected;
};

TEST(NumberFormat, HashDot0WithSixDecimals) {
    // Worked cases: 0.9999996 carries into the integer part to give 1.0, and 99.9999999 gives
    // 100.0. Zero alone prints as 0, and other whole numbers keep a .0. A negative value that
    // rounds to zero keeps its minus (-.0), but negative zero itself prints as 0.
    const FormatCase cases[] = {
        {0, "0"},          {3, "3.0"},         {0.25, ".25"},          {-0.25, "-.25"},
        {12.3456789, "12.345679"}, {1500, "1500.0"}, {1.0000005, "1.000001"}, {-1.0000005, "-1.000001"},
        {0.0000004, ".0"}, {-0.0000004, "-.0"}, {123456789.123, "123456789.123"}, {0.9999996, "1.0"},
        {-0.0, "0"},       {99.9999999, "100.0"}, {1e20, "100000000000000000000.0"}, {0.1 + 0.2, ".3"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FormatHashDot0(c.x, QStringLiteral(".")), QString::fromLatin1(c.expected)) << c.x;
    EXPECT_EQ(FormatHashDot0(-2.5, QStringLiteral(",")), QStringLiteral("-2,5"));
}

TEST(NumberFormat, ZeroDotHashesWithFourDecimals) {
    // Unlike FormatHashDot0, a negative value that rounds to zero loses its sign: -0.00004 gives
    // 0. while -0.00005 rounds away from zero to -0.0001. 9.99995 carries into a new integer
    // digit, giving 10. with the trailing separator.
    const FormatCase cases[] = {
        {12.34567, "12.3457"}, {-4.5, "-4.5"}, {0, "0."},        {5, "5."},
        {2.25, "2.25"},        {-3, "-3."},    {0.00005, "0.0001"}, {-0.00004, "0."},
        {-0.00005, "-0.0001"}, {0.5, "0.5"},   {9.99995, "10."},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FormatZeroDotHashes(c.x, QStringLiteral(".")), QString::fromLatin1(c.expected)) << c.x;
    EXPECT_EQ(FormatZeroDotHashes(1.5, QStringLiteral(",")), QStringLiteral("1,5"));
}

TEST(NumberFormat, RoundsTheDecimalValueNotTheBinary) {
    // 2.675 is 2.67499999999999982236431605997495353221893310546875 in binary.
    RoundedDecimal r = RoundDecimal(2.675, 2);
    // Rounding by the decimal value gives 2.68, not the 2.67 that rounding the binary value would
    // give.
    EXPECT_EQ(r.intDigits, QStringLiteral("2"));
    EXPECT_EQ(r.fracDigits, QStringLiteral("68"));
    r = RoundDecimal(std::numeric_limits<double>::quiet_NaN(), 2);
    // NaN is reported through the finite flag rather than through digits.
    EXPECT_FALSE(r.finite);
    // ZeroFormatText(n) is "0." followed by n zeros; zero or a negative n leaves only "0.".
    EXPECT_EQ(ZeroFormatText(4), QStringLiteral("0.0000"));
    EXPECT_EQ(ZeroFormatText(0), QStringLiteral("0."));
    EXPECT_EQ(ZeroFormatText(-3), QStringLiteral("0."));
}

TEST(NumberFormat, F6WithExactlySixDecimals) {
    // Exactly six decimals with no leading zero. Negative zero prints unsigned, yet -0.0000004
    // rounding to zero keeps its minus. 999999.9999996 carries all the way to 1000000.000000.
    const FormatCase cases[] = {
        {12.5, "12.500000"},       {-0.25, "-.250000"},     {0, ".000000"},
        {-0.0, ".000000"},         {1.0000005, "1.000001"}, {0.0000005, ".000001"},
        {-0.0000004, "-.000000"},  {0.1 + 0.2, ".300000"},  {-1234.5678, "-1234.567800"},
        {999999.9999996, "1000000.000000"}, {1e20, "100000000000000000000.000000"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FormatF6(c.x, QStringLiteral(".")), QString::fromLatin1(c.expected)) << c.x;
    EXPECT_EQ(FormatF6(-12.5, QStringLiteral(",")), QStringLiteral("-12,500000"));
    EXPECT_EQ(FormatF6(0.75, QStringLiteral(",")), QStringLiteral(",750000"));
}

TEST(NumberFormat, GeneralFormPlainWithinItsRange) {
    // Plain form keeps at most 15 significant digits, so 1/3 shows fifteen threes and 2/3 ends in
    // a rounded 7. Whole numbers get no separator, and plain form covers magnitudes from .0001 up
    // to 15 integer digits.
    const FormatCase cases[] = {
        {0, "0"},
        {-0.0, "0"},
        {1, "1"},
        {-3, "-3"},
        {0.5, ".5"},
        {-0.25, "-.25"},
        {12.5, "12.5"},
        {1500, "1500"},
        {1.0000005, "1.0000005"},
        {0.1 + 0.2, ".3"},                        // 15 digits hide the binary tail
        {1.0 / 3, ".333333333333333"},
        {2.0 / 3, ".666666666666667"},
        {-123.456789012345678, "-123.456789012346"},
        {123456789012345, "123456789012345"},
        {1e14, "100000000000000"},
        {999999999999999, "999999999999999"},
        {0.0001, ".0001"},                        // smallest plain magnitude
        {-0.00012345, "-.00012345"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FormatGeneral(c.x, QStringLiteral(".")), QString::fromLatin1(c.expected)) << c.x;
}

TEST(NumberFormat, GeneralFormExponentBeyondItsRange) {
    // Rounding to 15 digits happens before the form is chosen. 999999999999999.9 rounds to 16
    // integer digits and so switches to E form, while 0.000099999999999999995 rounds up to .0001
    // and stays plain. The exponent has a sign and at least two digits (1E-05, 1E-100).
    const FormatCase cases[] = {
        {1e15, "1E+15"},
        {999999999999999.9, "1E+15"},             // rounds up to 16 integer digits
        {1.5e20, "1.5E+20"},
        {-1.5e20, "-1.5E+20"},
        {123456789012345678.0, "1.23456789012346E+17"},
        {0.00001, "1E-05"},
        {-0.000015, "-1.5E-05"},
        {0.000099999999999999995, ".0001"},        // rounds into the plain range
        {1e-100, "1E-100"},
        {2.5e300, "2.5E+300"},
        {5e-324, "4.94065645841247E-324"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FormatGeneral(c.x, QStringLiteral(".")), QString::fromLatin1(c.expected)) << c.x;
}

TEST(NumberFormat, GeneralFormUsesTheGivenSeparatorEverywhere) {
    const QString comma = QStringLiteral(",");
    EXPECT_EQ(FormatGeneral(0.5, comma), QStringLiteral(",5"));
    EXPECT_EQ(FormatGeneral(-12.25, comma), QStringLiteral("-12,25"));
    EXPECT_EQ(FormatGeneral(1.5e20, comma), QStringLiteral("1,5E+20"));
    EXPECT_EQ(FormatGeneral(1500, comma), QStringLiteral("1500"));
    // NaN and infinity are spelled out, with the minus kept for negative infinity.
    EXPECT_EQ(FormatGeneral(std::numeric_limits<double>::quiet_NaN(), comma), QStringLiteral("NaN"));
    EXPECT_EQ(FormatGeneral(-std::numeric_limits<double>::infinity(), comma), QStringLiteral("-Infinity"));
}
