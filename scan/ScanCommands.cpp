#include "scan/ScanCommands.h"

#include "platform/AgentError.h"
#include "platform/Locale.h"
#include "scan/ScanTexts.h"
#include "support/NumberFormat.h"
#include "support/modStringRes.h"

#include <cmath>

namespace {
// The locale's decimal separator as it shows in -1.1 written by the locale:
// the character after the sign and the first digit. The sign is skipped as
// the locale writes it, since some locales put a direction mark before the
// minus and a fixed third character would then be a digit.
QString localeSeparator() {
    const QLocale locale = AgentLocale::Current();
    QString text = locale.toString(-1.1);
    const QString sign = locale.negativeSign();
    if (!sign.isEmpty() && text.startsWith(sign))
        text.remove(0, sign.size());
    else
        text.remove(0, 1);
    return text.mid(1, 1);
}

QString joined(const Vector& v) {
    return DblToString(v.X) + u',' + DblToString(v.Y) + u',' + DblToString(v.Z);
}

QString withText(const char* keyword, qint32 lTextNumber) {
    return QString::fromLatin1(keyword) + QStringLiteral(" @") + ResString(lTextNumber) + u'@';
}
} // namespace

QString DblToString(double x) {
    // A command never carries "NaN", "Infinity" or an exponent: a number the
    // machine cannot move by is refused here, whatever let it through.
    if (!std::isfinite(x))
        throw AgentError(
            kNotANumberError, QStringLiteral("DblToString"),
            QStringLiteral("Invalid procedure call or argument: %1 is not a finite number").arg(x));
    const QString separator = localeSeparator();
    QString text = FormatHashDot0(x, separator);
    if (!separator.isEmpty()) {
        const qsizetype at = text.indexOf(separator);
        if (at >= 0)
            text.replace(at, separator.size(), QStringLiteral("."));
    }
    return text;
}

namespace Cmd {
QString PR() {
    return QStringLiteral("PR");
}
QString CL() {
    return QStringLiteral("CL");
}
QString B0() {
    return QStringLiteral("B0");
}
QString B1() {
    return QStringLiteral("B1");
}
QString PM() {
    return withText("PM", ScanText::ScanPrompt);
}
QString OW() {
    return withText("OW", ScanText::ScanWait);
}

QString AM(const QString& clearDirection, const Vector& p) {
    if (clearDirection == QLatin1String("Z"))
        return QStringLiteral("AM X") + DblToString(p.X) + QStringLiteral(",Y") + DblToString(p.Y);
    if (clearDirection == QLatin1String("X"))
        return QStringLiteral("AM Y") + DblToString(p.Y) + QStringLiteral(",Z") + DblToString(p.Z);
    if (clearDirection == QLatin1String("Y"))
        return QStringLiteral("AM Z") + DblToString(p.Z) + QStringLiteral(",X") + DblToString(p.X);
    return QString();
}

QString IM() {
    return QStringLiteral("IM");
}
QString CBInternal() {
    return QStringLiteral("CB INTERNAL");
}
QString BMInternal(const Vector& p) {
    return QStringLiteral("BM INTERNAL,") + joined(p);
}
QString BPInternal() {
    return QStringLiteral("BP INTERNAL");
}
QString CV(const Vector& n) {
    return QStringLiteral("CV ") + joined(n);
}

QString VT(const Vector& p, const Vector& n, const QString& flag) {
    return QStringLiteral("VT ") + joined(p) + u',' + joined(n) + u',' + flag;
}

QString WM(const Vector& p) {
    return QStringLiteral("WM X") + DblToString(p.X) + QStringLiteral(",Y") + DblToString(p.Y) +
           QStringLiteral(",Z") + DblToString(p.Z);
}

QString TC(const Vector& offset) {
    return QStringLiteral("TC XI") + DblToString(offset.X) + QStringLiteral(",YI") +
           DblToString(offset.Y) + QStringLiteral(",ZI") + DblToString(offset.Z);
}

QString QU(qint32 lTextNumber, bool bQualify) {
    return withText("QU", lTextNumber) + u',' +
           (bQualify ? QStringLiteral("$C") : QStringLiteral("$CQ"));
}

QString CP() {
    return QStringLiteral("CP");
}
QString PB() {
    return QStringLiteral("PB");
}
QString MN() {
    return QStringLiteral("MN");
}
} // namespace Cmd
