#pragma once

// One statement of the trace, laid out the way a print statement lays out its
// items. Columns count from 1. A statement is normally one line; only Tab to a
// column the line has already passed breaks it (CR LF) and continues on a new
// line. The line end of the statement itself is the writer's business.

#include "platform/CodePage.h"

#include <QString>

class TraceLine {
public:
    // Print zones are this wide and begin at columns 1, 15, 29, 43, ...
    static constexpr int kZoneWidth = 14;

    // `separator` is the decimal separator of number items.
    explicit TraceLine(QString separator = CodePage::DecimalSeparator());

    // An item joined by ";": written unchanged at the current column. It holds
    // no line break.
    TraceLine& Text(const QString& text);
    // A number item in the general print form: a blank (or the minus sign), the
    // digits, and one blank after them.
    TraceLine& Number(double x);
    TraceLine& Number(qint16 n);
    // The "," between items: blanks up to the first column of the next zone.
    // The next zone is the first one that begins after the current column, so
    // at a zone's first column (the item before ended exactly on the boundary)
    // the whole zone is skipped and the next item starts one zone later.
    TraceLine& NextZone();
    // Tab(n): blanks up to column n; nothing when already there; when the line
    // has passed column n, a line break and blanks up to column n of the new
    // line. n below 1 counts as 1.
    TraceLine& Tab(int n);
    // Spc(n): n blanks (none for n <= 0).
    TraceLine& Spc(int n);

    // The column the next character goes to.
    int Column() const { return column_; }
    // The text so far, without a final line end.
    const QString& Output() const { return text_; }

private:
    void append(const QString& s);

    QString separator_;
    QString text_;
    int column_ = 1;
};
