#pragma once

#include <QString>
#include <QStringList>
#include <QVariant>

class AgentError;

// Small routines shared by the agent's parts. Paths may use "\" (as the
// registry and the agent's design write them) or "/"; every routine that
// touches the file system takes "\" as "/", and a path naming a drive ("C:")
// or a share ("\\server") names nothing here.

// ---- Paths and files the agent uses ----

// The value "TempDirectory" of the host's settings key (Velmarin\Settings),
// without leading and trailing spaces; empty when the value is missing.
// Raises 5001 when the key cannot be opened with read and write access.
QString TempDirectory();

// Whether a normal file matches sPath: not a directory and not hidden (a name
// starting with "."). "*" and "?" in the last part take part in the match.
// Never raises.
bool FileExists(const QString& sPath);

// ---- Path texts ("\" and "/" both separate) ----

// The part before the last separator; empty when there is none.
QString GetDirectoryPart(const QString& sPath);
// The part after the last separator; the whole text when there is none.
QString GetFileNamePart(const QString& sPath);
// The directory part of sPath with one trailing separator ignored:
// "C:\a\b\" and "C:\a\b" both give "C:\a".
QString GetParentDirectory(const QString& sPath);
// Directory and file name, both trimmed, joined by "\" unless the directory
// already ends in a separator.
QString BuildPath(const QString& sDirectory, const QString& sFile);
// sPath with "\" appended unless it ends in a separator.
QString AddBackslash(const QString& sPath);

// ---- Other texts ----

// The text before the first NUL character.
QString StripNull(const QString& sText);
// "0." followed by n zeros (none for n below 1).
QString DecimalFormat(int n);
// Field n (1 for the first) of a text whose fields are separated by "|", as a
// 16-bit or 32-bit integer (rounded half to even) or as a Boolean (True for
// "TRUE" in any case). A missing or empty field, or one that is not a number in
// range, answers the default.
qint16 GetFieldInteger(const QString& sText, int n, qint16 iDefault);
qint32 GetFieldLong(const QString& sText, int n, qint32 lDefault);
bool GetFieldBoolean(const QString& sText, int n, bool bDefault);
// dblValue written with sFormat, "." as decimal separator whatever the locale,
// trailing zeros of the fraction removed (and the "." with them when nothing
// is left). sFormat is made of "0" (a digit always written) and "#" (a digit
// written when needed), with at most one "."; "," is accepted and writes no
// grouping. Rounding is on the decimal value with 15 significant digits, halves
// away from zero. Raises 5 for any other format.
QString FormatNumber(double dblValue, const QString& sFormat);
// False for an empty or null value; else the value as a Boolean (numbers: not
// 0; texts: "True"/"False" in any case or a number). Raises 13 for anything else.
bool NullToBoolean(const QVariant& vValue);

// ---- Files and directories ----

bool DirectoryExists(const QString& sPath);
// sPath when it is an existing directory, else the system's temporary
// directory without a trailing separator.
QString ValidDirectory(const QString& sPath);
// The short (8.3) form of a path. This platform has none: always raises 53.
QString GetShortPath(const QString& sPath);
// The names of the subdirectories of a directory, sorted; empty when it is missing.
QStringList GetSubdirectories(const QString& sPath);
// Deletes a directory with every file and subdirectory below it (a link is
// removed, never followed). Refuses an empty path and the root. True on success.
bool DeleteDirectory(const QString& sPath);

// ---- Profile (ini) files ----

// The value of sKey in sSection (at most 4095 characters); empty when missing.
QString GetProfileValue(const QString& sSection, const QString& sKey, const QString& sFile);
// Writes one value, creating the section and the file when missing.
bool SetProfileValue(const QString& sSection, const QString& sKey, const QString& sValue,
                     const QString& sFile);
QStringList GetProfileSections(const QString& sFile);
QStringList GetProfileKeys(const QString& sSection, const QString& sFile);
// Removes every section of an existing file; a missing file stays missing.
void ClearProfile(const QString& sFile);

// ---- Processes ----

// Wait results.
inline constexpr qint32 WAIT_OBJECT_0 = 0;
inline constexpr qint32 WAIT_TIMEOUT = 258;
inline constexpr qint32 WAIT_FAILED = -1;

// Starts sCommandLine (program and arguments, quoted as a shell would) as a new
// process and waits up to lMilliseconds (a negative number: without limit).
// Answers WAIT_OBJECT_0 when it ended, WAIT_TIMEOUT when it still runs (it is
// left running), WAIT_FAILED when it could not be started.
qint32 ExecuteAndWait(const QString& sCommandLine, qint32 lMilliseconds);

// ---- Error report ----

// Shows the error's description in the agent's message box (OK button, error
// icon), titled with text 70018, or with text 70019 filled with sTitle.
void ShowErrorReport(const AgentError& error, const QString& sTitle = QString());
