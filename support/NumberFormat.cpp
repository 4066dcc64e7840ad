/*
 * Formats doubles by writing |x| with 15 significant digits through snprintf and then rounding
 * that digit string by hand, so rounding never sees the binary value. RoundDecimal splits the
 * digits into integer and fraction parts with exactly the asked decimals, carrying leftwards from
 * the cut digit; three of the formatters only assemble its parts. FormatGeneral uses the digit
 * string directly and picks plain or exponent notation from its exponent.
 */
#include "support/NumberFormat.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

// Empty strings count as zero: 0.3 at zero decimals leaves both strings empty and is zero.
bool RoundedDecimal::isZero() const {
    for (QChar c : intDigits)
        if (c != u'0')
            return false;
    for (QChar c : fracDigits)
        if (c != u'0')
            return false;
    return true;
}

namespace {
// The 15 significant digits of |x| (x finite) and the decimal exponent of the
// first: |x| = d.dddddddddddddd * 10^exponent. Zero gives 15 zeros, exponent 0.
void significantDigits(double x, QString& digits, int& exponent) {
    char buf[64];
    // 1234.5 prints as "1.23450000000000e+03", read below as digits "123450000000000" (the point
    // skipped) and exponent 3; fabs drops the sign, which RoundDecimal tracks itself.
    std::snprintf(buf, sizeof buf, "%.14e", std::fabs(x));
    digits.clear();
    exponent = 0;
    const char* p = buf;
    for (; *p && *p != 'e'; ++p)
        if (*p >= '0' && *p <= '9')
            digits += QChar::fromLatin1(*p);
    if (*p == 'e')
        exponent = std::atoi(p + 1);
    if (x == 0)
        exponent = 0;
}
} // namespace

RoundedDecimal RoundDecimal(double x, int decimals) {
    RoundedDecimal r;
    // -0.0 has its sign bit set but equals zero, so it is not counted negative.
    r.negative = std::signbit(x) && x != 0;
    if (!std::isfinite(x)) {
        r.finite = false;
        return r;
    }
    if (decimals < 0)
        decimals = 0;

    QString digits;
    int exponent = 0;
    significantDigits(x, digits, exponent);

    // Split into integer and fraction digits.
    QString intPart, fracPart;
    // Exponent 3 puts four digits before the point; 1e20 has exponent 20 but 15 digits, so six
    // zeros pad the integer; 0.00123 (exponent -3) gets two zeros before its digits in the
    // fraction.
    if (exponent >= 0) {
        if (exponent + 1 >= digits.size()) {
            intPart = digits + QString(exponent + 1 - digits.size(), u'0');
        } else {
            intPart = digits.left(exponent + 1);
            fracPart = digits.mid(exponent + 1);
        }
    } else {
        fracPart = QString(-exponent - 1, u'0') + digits;
    }

    // Round the fraction to `decimals` places, halves away from zero.
    bool carry = false;
    // The digit after the cut decides: 9.99996 at four decimals cuts "99996…" to "9999" with a
    // carry, the fraction becomes "0000", the integer 9 becomes 0 and a leading 1 is added, giving
    // 10.0000.
    if (fracPart.size() > decimals) {
        carry = fracPart[decimals] >= u'5';
        fracPart.truncate(decimals);
    } else {
        fracPart += QString(decimals - fracPart.size(), u'0');
    }
    for (int i = fracPart.size() - 1; carry && i >= 0; --i) {
        if (fracPart[i] == u'9') {
            fracPart[i] = u'0';
        } else {
            fracPart[i] = QChar(fracPart[i].unicode() + 1);
            carry = false;
        }
    }
    for (int i = intPart.size() - 1; carry && i >= 0; --i) {
        if (intPart[i] == u'9') {
            intPart[i] = u'0';
        } else {
            intPart[i] = QChar(intPart[i].unicode() + 1);
            carry = false;
        }
    }
    if (carry)
        intPart.prepend(u'1');

    // Zero arrives here as intPart "0" and leaves empty, like every value below 1.
    int lead = 0;
    while (lead < intPart.size() && intPart[lead] == u'0')
        ++lead;
    r.intDigits = intPart.mid(lead);
    r.fracDigits = fracPart;
    return r;
}

namespace {
QString nonFinite(double x) {
    if (std::isnan(x))
        return QStringLiteral("NaN");
    return x < 0 ? QStringLiteral("-Infinity") : QStringLiteral("Infinity");
}

QString stripTrailingZeros(QString s) {
    while (!s.isEmpty() && s.back() == u'0')
        s.chop(1);
    return s;
}
} // namespace

QString FormatHashDot0(double x, const QString& separator) {
    // Also catches -0.0, which therefore prints "0" without a sign.
    if (x == 0)
        return QStringLiteral("0");
    const RoundedDecimal r = RoundDecimal(x, 6);
    if (!r.finite)
        return nonFinite(x);
    // 3 rounds to "000000", stripped to nothing, so one "0" is written after the separator; 2.5
    // keeps its "5".
    QString frac = stripTrailingZeros(r.fracDigits);
    if (frac.isEmpty())
        frac = QStringLiteral("0");
    return (r.negative ? QStringLiteral("-") : QString()) + r.intDigits + separator + frac;
}

QString FormatZeroDotHashes(double x, const QString& separator) {
    const RoundedDecimal r = RoundDecimal(x, 4);
    if (!r.finite)
        return nonFinite(x);
    // 0.5 gives "0", separator, "5"; 3 gives "3" and the separator with no decimals, as all four
    // zeros are stripped.
    const QString integer = r.intDigits.isEmpty() ? QStringLiteral("0") : r.intDigits;
    const bool minus = r.negative && !r.isZero();
    return (minus ? QStringLiteral("-") : QString()) + integer + separator + stripTrailingZeros(r.fracDigits);
}

QString ZeroFormatText(int n) { return QStringLiteral("0.") + QString(n > 0 ? n : 0, u'0'); }

QString FormatF6(double x, const QString& separator) {
    const RoundedDecimal r = RoundDecimal(x, 6);
    if (!r.finite)
        return nonFinite(x);
    return (r.negative ? QStringLiteral("-") : QString()) + r.intDigits + separator + r.fracDigits;
}

QString FormatGeneral(double x, const QString& separator) {
    if (x == 0)
        return QStringLiteral("0");
    if (!std::isfinite(x))
        return nonFinite(x);
    QString digits;
    int exponent = 0;
    significantDigits(x, digits, exponent);
    digits = stripTrailingZeros(digits); // at least one digit stays: x is not zero

    QString text = x < 0 ? QStringLiteral("-") : QString();
    // The exponent comes from the 15-digit text: 999999999999999.9 writes as 1.00000000000000e+15,
    // exponent 15, and so takes the exponent form.
    if (exponent < -4 || exponent >= 15) {
        text += digits.left(1);
        if (digits.size() > 1)
            text += separator + digits.mid(1);
        text += exponent < 0 ? QStringLiteral("E-") : QStringLiteral("E+");
        // Zero-padded to width 2: exponent 5 gives "05", 300 stays "300".
        text += QStringLiteral("%1").arg(std::abs(exponent), 2, 10, QLatin1Char('0'));
    } else if (exponent < 0) {
        // 0.0012 has exponent -3 and digits "12": the separator, "00", then "12", with no zero
        // before the separator.
        text += separator + QString(-exponent - 1, u'0') + digits;
    } else if (digits.size() <= exponent + 1) {
        text += digits + QString(exponent + 1 - digits.size(), u'0');
    } else {
        // 12.5 has digits "125" and exponent 1, giving "12", the separator and "5".
        text += digits.left(exponent + 1) + separator + digits.mid(exponent + 1);
    }
    return text;
}
