/*
 * Builds one trace statement while counting its print column: Text and Number add text through
 * append, which moves the column on, and NextZone and Tab pad the line through Spc.
 */
#include "scan/TraceLine.h"

#include "support/NumberFormat.h"

TraceLine::TraceLine(QString separator) : separator_(std::move(separator)) {}

void TraceLine::append(const QString& s) {
    text_ += s;
    column_ += s.size();
}

TraceLine& TraceLine::Text(const QString& text) {
    append(text);
    return *this;
}

TraceLine& TraceLine::Number(double x) {
    const QString digits = FormatGeneral(x, separator_);
    append((digits.startsWith(u'-') ? QString() : QStringLiteral(" ")) + digits + u' ');
    return *this;
}

TraceLine& TraceLine::Number(qint16 n) {
    return Number(static_cast<double>(n));
}

TraceLine& TraceLine::NextZone() {
    // At column 20 this gives (19/14+1)*14+1 = 29, so nine blanks; at column 15 it also gives 29.
    const int next = ((column_ - 1) / kZoneWidth + 1) * kZoneWidth + 1;
    return Spc(next - column_);
}

TraceLine& TraceLine::Tab(int n) {
    if (n < 1)
        n = 1;
    if (column_ > n) {
        // After the break the column starts again at 1, so Spc pads from the start of the new
        // line.
        text_ += QStringLiteral("\r\n");
        column_ = 1;
    }
    return Spc(n - column_);
}

TraceLine& TraceLine::Spc(int n) {
    if (n > 0)
        append(QString(n, u' '));
    return *this;
}
