#pragma once

// The ball-centre data file: one line per reported point, "X" x "Y" y "Z" z,
// each coordinate in the pattern "0.####" with the user's decimal separator (a
// full stop when the code page lacks it), lines ended by carriage return and
// line feed, no header, in the system's single-byte code page (CodePage).

#include "scan/Vector.h"

#include <QFile>
#include <QString>

// The line for v without its terminator, with the given decimal separator.
QString BallCentreLine(const Vector& v, const QString& separator);

class BallCentreFile {
public:
    // Whether a file of that name looks creatable, without creating it: an
    // existing file that is no folder and is writable, or a writable folder to
    // hold a new one. Opening may still fail; this finds the common faults
    // before the machine moves.
    static bool LooksCreatable(const QString& sName);

    // Opens the file for output, replacing one of that name. A name without
    // folder resolves against the current directory. False when it cannot.
    bool Open(const QString& sName);
    bool IsOpen() const { return file.isOpen(); }
    // Writes the line of v with the file's decimal separator
    // (CodePage::DecimalSeparator) and flushes it, so that a crash loses no
    // reported point. False when the line could not be written.
    bool WritePoint(const Vector& v);
    void Close();

private:
    QFile file;
};
