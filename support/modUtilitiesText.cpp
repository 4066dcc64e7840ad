// Texts and numbers.
#include "support/modUtilities.h"

#include "platform/AgentError.h"

#include <QRegularExpression>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {
// The decimal digits of |value| rounded to `decimals` places, computed on its
// decimal form with 15 significant digits, halves away from zero.
struct Decimal {
    QString integer;  // without leading zeros; empty for 0
    QString fraction; // exactly `decimals` digits
};

// "%.14e" writes 15 significant digits, e.g. 123.45 as "1.23450000000000e+02": digits
// "123450000000000", point 3. With 1 decimal, keep is 4, digits[4] is '5', so "1234" rounds up to
// "1235", giving integer "123" and fraction "5".
Decimal roundDecimal(double value, int decimals) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.14e", std::fabs(value));
    QString digits = QString::fromLatin1(buffer, 1) + QString::fromLatin1(buffer + 2, 14);
    int point = std::atoi(std::strchr(buffer, 'e') + 1) + 1; // digits before the point
    const int keep = point + decimals;
    // The value lies below half of the last kept place, e.g. 0.0004 with 2 decimals: point -3,
    // keep -1, so it rounds to zero.
    if (keep < 0) {
        digits.clear();
    } else if (keep < digits.size()) {
        const bool up = digits[keep] >= u'5';
        digits.truncate(keep);
        if (up) {
            int i = int(digits.size()) - 1;
            // Carry: 9.996 with 2 decimals keeps "999", which becomes "000"; a '1' is prepended
            // and point becomes 2, giving "10" and "00". 0.006 with 2 decimals has keep 0 and
            // reaches here with no digits at all, ending as fraction "01".
            while (i >= 0 && digits[i] == u'9')
                digits[i--] = u'0';
            if (i >= 0) {
                digits[i] = QChar(digits[i].unicode() + 1);
            } else {
                digits.prepend(u'1');
                ++point;
            }
        }
    }
    // Place the point: pad with zeros on either side as needed.
    if (point <= 0) {
        digits.prepend(QString(-point, u'0'));
        point = 0;
    }
    if (digits.size() < point + decimals)
        digits.append(QString(point + decimals - digits.size(), u'0'));
    Decimal d{digits.left(point), digits.mid(point, decimals)};
    // Leading zeros are removed so zero gives an empty integer part; FormatNumber's count of '0's
    // then decides how many digits are written.
    while (!d.integer.isEmpty() && d.integer.front() == u'0')
        d.integer.remove(0, 1);
    return d;
}

// Field n (1-based) of a "|"-separated text, trimmed; empty when missing.
QString field(const QString& text, int n) {
    // split keeps empty fields, so field 2 of "a||c" is empty and its caller answers the default.
    const QStringList fields = text.split(u'|');
    if (n < 1 || n > fields.size())
        return QString();
    return fields[n - 1].trimmed();
}

bool fieldNumber(const QString& text, int n, double low, double high, qint64& out) {
    bool ok = false;
    const double v = field(text, n).toDouble(&ok);
    if (!ok)
        return false;
    // nearbyint rounds 2.5 to 2 and 3.5 to 4.
    const double r = std::nearbyint(v); // the default rounding mode: half to even
    // The range test uses the rounded value: 32767.4 passes for an integer, 32767.6 fails.
    if (r < low || r > high)
        return false;
    out = qint64(r);
    return true;
}
} // namespace

QString StripNull(const QString& sText) {
    const qsizetype nul = sText.indexOf(QChar(u'\0'));
    return nul < 0 ? sText : sText.left(nul);
}

QString DecimalFormat(int n) {
    return QStringLiteral("0.") + QString(std::max(n, 0), u'0');
}

qint16 GetFieldInteger(const QString& sText, int n, qint16 iDefault) {
    qint64 v;
    return fieldNumber(sText, n, -32768, 32767, v) ? qint16(v) : iDefault;
}

qint32 GetFieldLong(const QString& sText, int n, qint32 lDefault) {
    qint64 v;
    return fieldNumber(sText, n, -2147483648.0, 2147483647.0, v) ? qint32(v) : lDefault;
}

bool GetFieldBoolean(const QString& sText, int n, bool bDefault) {
    const QString f = field(sText, n);
    if (f.isEmpty())
        return bDefault;
    return f.toUpper() == u"TRUE";
}

QString FormatNumber(double dblValue, const QString& sFormat) {
    // Only '#', '0' and ',' may appear, then one optional '.' followed by '#' and '0'. An empty
    // format is accepted and writes whole numbers with no minimum digits.
    static const QRegularExpression valid(QStringLiteral("^[#0,]*(\\.[#0]*)?$"));
    if (!valid.match(sFormat).hasMatch())
        throw AgentError(5, QStringLiteral("modUtilities.FormatNumber"),
                         QStringLiteral("Invalid procedure call or argument"));
    if (!std::isfinite(dblValue))
        return QString::number(dblValue);
    const qsizetype dot = sFormat.indexOf(u'.');
    const QString intFormat = dot < 0 ? sFormat : sFormat.left(dot);
    // Every character after the '.' counts as a decimal, '0' or '#'. Trailing zeros are removed
    // afterwards, so "0.00" writes 2.5 as "2.5".
    const int decimals = dot < 0 ? 0 : int(sFormat.size() - dot - 1);
    // Only the '0's before the point set a minimum of integer digits; '#' and ',' add none.
    const int minDigits = int(intFormat.count(u'0'));

    Decimal d = roundDecimal(dblValue, decimals);
    while (d.fraction.endsWith(u'0'))
        d.fraction.chop(1);
    if (d.integer.size() < minDigits)
        d.integer.prepend(QString(minDigits - d.integer.size(), u'0'));
    // Happens with a format lacking '0', e.g. 0.4 with "#" still writes "0".
    if (d.integer.isEmpty() && d.fraction.isEmpty())
        return QStringLiteral("0");
    QString text = d.integer;
    if (!d.fraction.isEmpty())
        text += u'.' + d.fraction;
    // A value that rounds to zero loses its sign: -0.004 with "0.00" writes "0".
    const bool zero = !text.contains(QRegularExpression(QStringLiteral("[1-9]")));
    return (dblValue < 0 && !zero ? QStringLiteral("-") : QString()) + text;
}

bool NullToBoolean(const QVariant& vValue) {
    if (!vValue.isValid() || vValue.isNull())
        return false;
    switch (vValue.typeId()) {
    case QMetaType::Bool:
        return vValue.toBool();
    case QMetaType::QString: {
        const QString s = vValue.toString().trimmed();
        if (s.compare(QStringLiteral("True"), Qt::CaseInsensitive) == 0)
            return true;
        if (s.compare(QStringLiteral("False"), Qt::CaseInsensitive) == 0)
            return false;
        bool ok = false;
        const double v = s.toDouble(&ok);
        if (ok)
            return v != 0;
        break;
    }
    default: {
        bool ok = false;
        const double v = vValue.toDouble(&ok);
        if (ok)
            return v != 0;
    }
    }
    throw AgentError(13, QStringLiteral("modUtilities.NullToBoolean"),
                     QStringLiteral("Type mismatch"));
}
