#pragma once

#include <QString>

// Loading language libraries and reading their texts, with the contracts of
// the Windows calls the agent makes. A library is read whole when it is loaded
// (StringTableReader.h); a handle names it until it is freed.
namespace ResourceLibraries {

// Loads the library at path ("\" counts as "/"; when the file is not found
// under that name, a file whose name differs only in case is taken). Answers a
// handle, never 0, or 0 when the file is missing, not a regular file, larger
// than 64 MiB, or not a well-formed library.
quint32 LoadLibraryA(const QString& lpLibFileName);

// Copies entry uID of the library into lpBuffer: the whole text when it is
// shorter than cchBufferMax, else its first cchBufferMax - 1 characters (one
// fewer when that would split a surrogate pair). Answers the number of
// characters copied; 0, with lpBuffer empty, when the entry is absent, the
// handle unknown or cchBufferMax below 2.
qint32 LoadStringA(quint32 hInstance, quint32 uID, QString& lpBuffer, qint32 cchBufferMax);

// Releases a library. False for an unknown handle.
bool FreeLibrary(quint32 hLibModule);

// The number of libraries loaded and not yet freed.
int LoadedLibraryCount();

} // namespace ResourceLibraries
