#include "support/NumberFormat.h"

#include <gtest/gtest.h>
#include <limits>

struct FormatCase {
    double x;
    const char* expected;
};

TEST(NumberFormat, HashDot0WithSixDecimals) {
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
    EXPECT_EQ(r.intDigits, QStringLiteral("2"));
    EXPECT_EQ(r.fracDigits, QStringLiteral("68"));
    r = RoundDecimal(std::numeric_limits<double>::quiet_NaN(), 2);
    EXPECT_FALSE(r.finite);
    EXPECT_EQ(ZeroFormatText(4), QStringLiteral("0.0000"));
    EXPECT_EQ(ZeroFormatText(0), QStringLiteral("0."));
    EXPECT_EQ(ZeroFormatText(-3), QStringLiteral("0."));
}
