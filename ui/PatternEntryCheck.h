#pragma once

// The pattern dialog's check of its entries, apart from the widgets: the texts
// of the boxes in, the first fault out.

#include <QString>
#include <array>

// The texts of the dialog's numeric boxes.
struct PatternEntryTexts {
    std::array<QString, 3> start, direction, ending; // X, Y, Z
    QString distance;
    QString slices;
};

// The first fault in the order the operator reads the boxes: the number of
// the text naming the entry and of the message (71010 no number, 71016
// distance not above 0, 71017 negative number of scans). Both 0 when the
// entries are valid.
struct PatternEntryFault {
    qint32 name = 0;
    qint32 message = 0;
};

// A box's text as a finite number by the current locale's rules (surrounding
// spaces ignored); an empty text, infinity and NaN are no numbers.
bool EntryNumber(const QString& text, double* value = nullptr);

PatternEntryFault CheckPatternEntries(const PatternEntryTexts& texts);
