#pragma once

// The number formats of the agent, one function each. Rounding works on the
// decimal value as written with 15 significant digits, halves away from zero,
// never on the binary double: 1.0000005 rounds to 1.000001 at six decimals.

#include <QString>

// |x| written with 15 significant digits and rounded to `decimals` places.
struct RoundedDecimal {
    bool negative = false;   // x < 0 (kept even when every digit rounds to zero)
    QString intDigits;       // without leading zeros; empty when the integer part is 0
    QString fracDigits;      // exactly `decimals` digits
    bool finite = true;      // false for NaN and infinities (digits then empty)
    bool isZero() const;     // every digit is zero
};
RoundedDecimal RoundDecimal(double x, int decimals);

// "#.0#####;;0": exact zero gives "0"; otherwise an optional "-", the integer
// digits without a leading zero, `separator`, and one to six decimals.
QString FormatHashDot0(double x, const QString& separator);

// "0.####": at least one integer digit, `separator` always written, up to four
// decimals. A negative value that rounds to zero loses its minus sign.
QString FormatZeroDotHashes(double x, const QString& separator);

// The length-format text "0." followed by n zeros (no zeros for n <= 0).
QString ZeroFormatText(int n);

// The fixed six-decimal form "######.#####0": an optional "-", the integer
// digits without a leading zero (none below 1), `separator` and exactly six
// decimals; no grouping, no exponent. A negative value that rounds to zero keeps
// its minus sign ("-.000000"), as "#.0#####;;0" keeps it; -0.0 counts as zero.
QString FormatF6(double x, const QString& separator);

// The general print form of a number: the number's text alone, without the
// blanks a print item puts around it. Up to 15 significant digits without
// trailing zeros, no leading zero before `separator`, "-" for negative values,
// "0" for zero (also -0.0). Plain notation when 1E-4 <= |x| < 1E15, judged after
// rounding to 15 digits; otherwise the exponent form: the mantissa with one
// digit before `separator`, "E", the exponent's sign and at least two digits
// ("1.5E+20", "1E-05", "-2.5E-300").
QString FormatGeneral(double x, const QString& separator);
