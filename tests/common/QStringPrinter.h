#pragma once

// Lets a failed expectation show a QString as text (UTF-8, quoted) instead of
// as a list of 2-byte objects. Include it in a test that compares QStrings.

#include <QString>
#include <ostream>

inline void PrintTo(const QString& s, std::ostream* os) {
    *os << '"' << s.toStdString() << '"';
}
