#pragma once

#include <QString>
#include <QStringList>
#include <optional>

// Profile (ini) files with the contracts of the Windows profile calls:
// "[section]" lines open sections, "key=value" lines hold values, lines starting
// with ";" are comments. Section and key names compare without regard to case.
// Paths take "\" as "/". A file is read in its encoding and written back in
// it, byte-order mark included: UTF-8 or UTF-16 after a mark, UTF-8 when its
// bytes are valid UTF-8 and not all ASCII, otherwise the system's single-byte
// code page (CodePage). Writes replace the file atomically.
namespace Profile {

// The value of key in section, without surrounding spaces and one pair of
// enclosing quotes; lpDefault when the file, the section or the key is missing.
// At most nSize - 1 characters are answered.
QString GetPrivateProfileString(const QString& section, const QString& key,
                                const QString& lpDefault, int nSize, const QString& file);

// Writes key=value into section, adding the section (at the end) and the key
// (after the section's last line) when missing; the file is created when
// missing. No value deletes the key; no key deletes the whole section.
// False, with the file untouched, when it cannot be written, when it exists
// but cannot be read (a folder, a device, a link to nothing, no permission),
// or when its encoding cannot hold the new text (a character the code page
// lacks in a file with code-page text; a file of ASCII only, or a new one,
// then becomes UTF-8 instead).
bool WritePrivateProfileString(const QString& section, const std::optional<QString>& key,
                               const std::optional<QString>& value, const QString& file);

// The section names of the file in file order (empty for a missing file).
QStringList SectionNames(const QString& file);

// The key names of a section in file order.
QStringList KeyNames(const QString& section, const QString& file);

} // namespace Profile
