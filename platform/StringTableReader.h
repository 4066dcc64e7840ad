#pragma once

#include <QByteArray>
#include <QString>
#include <map>
#include <optional>

// Reads the string tables of a Windows resource library (a PE32 or PE32+
// image) from the file's bytes. The image is only read: nothing in it is
// mapped or executed.
//
// String tables are resources of type 6 (RT_STRING). Entry n lies in the block
// named (n / 16 + 1), truncated to 16 bits as Windows' loader does, at place
// n % 16; a block holds 16 entries, each a 16-bit length and that many UTF-16
// units. When a block exists in several languages the neutral one (0) is
// read, else the one with the lowest language identifier.
struct StringTable {
    // Texts by entry number; entries of length 0 are absent.
    std::map<quint32, QString> entries;

    // The text of entry n as Windows' loader finds it, or nullptr.
    const QString* Find(quint32 n) const;
};

// The image's string tables; an image without resources, or without string
// tables, gives an empty table. Answers nothing, and sets *error, for bytes that
// are not a well-formed image or whose string tables are malformed or truncated.
std::optional<StringTable> ReadStringTable(const QByteArray& image, QString* error = nullptr);
