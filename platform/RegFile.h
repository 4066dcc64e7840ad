#pragma once

#include "platform/RegistryTree.h"

#include <QByteArray>
#include <QList>
#include <QString>

// The Windows registry export format (.reg text), read and written.
//
// Read: a first line "Windows Registry Editor Version 5.00" (text in UTF-16
// with a byte-order mark, or UTF-8) or "REGEDIT4" (UTF-8 or the system's
// single-byte code page, CodePage; string data in hex(1), hex(2) and hex(7) in
// that code page). Text that is not valid UTF-8 is read in the code page. Sections
// "[ROOT\path]" create keys, "[-ROOT\path]" delete them; values are
// "name"="text", @="text" (the default value), "name"=dword:hex,
// "name"=hex:bytes, "name"=hex(type):bytes (continued over lines ending in
// "\"), "name"=- (deletes the value). Lines starting with ";" are comments.
// Roots are written out (HKEY_LOCAL_MACHINE) or abbreviated (HKLM);
// HKEY_CLASSES_ROOT is HKEY_LOCAL_MACHINE\SOFTWARE\Classes.
//
// One extension: a comment line ";@access=read" (or "none", "full") inside a
// section sets the key's KeyAccess. Windows ignores it as a comment.
namespace Registry {

struct RegFileError {
    int line = 0; // 1-based
    QString message;
};

enum class RegFileEncoding {
    Utf8,   // no byte-order mark, LF line ends: the store's own form
    Utf16LE // byte-order mark, CRLF line ends: as a Windows export
};

// The largest .reg text read; larger text is one error and applies nothing.
inline constexpr qint64 kMaxRegFileSize = 16 * 1024 * 1024;

// The error for text of size bytes above kMaxRegFileSize.
RegFileError RegFileSizeError(qint64 size);

// Applies the .reg text to top (whose subkeys are the roots). Each faulty line
// is skipped and reported; a value under a faulty or deleted section is
// skipped too; hex data continued with "\" end before a section line (the
// value is faulty, the section is read). Text without a known first line, or
// larger than kMaxRegFileSize, is one error and applies nothing.
QList<RegFileError> ApplyRegFile(const QByteArray& bytes, RegistryKey& top);

// The whole tree as "Windows Registry Editor Version 5.00" text. Keys that hold
// nothing but subkeys are implied by those, and empty roots by the store, so
// neither is written. ApplyRegFile of the result into an empty tree rebuilds
// the same keys, values and access marks.
QByteArray WriteRegFile(const RegistryKey& top, RegFileEncoding encoding = RegFileEncoding::Utf8);

} // namespace Registry
