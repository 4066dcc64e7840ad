#pragma once

#include <QString>
#include <QVariant>
#include <QVariantList>

// Numbered texts from the language libraries: one library per language and
// block of a thousand numbers, named "\" + language code + block base (five
// digits) + ".DLL" (ENU71000.DLL holds 71000..71999 in English). A library is
// looked for beside the executable, then in the registry's
// Common\InstallDirectory + "\Bin"; a library found is kept until the language
// changes. One process-wide state: inactive (every text empty) until
// ResetStringResources; CloseStringResources returns to that state.

// Marks the cache empty and the service active. Libraries loaded before are released.
void ResetStringResources();
// Selects the language; 0 becomes 1033 (written back). Another language than
// the current one releases the cached libraries. Always True.
bool SetResourceLanguage(qint32& lLanguageID);
// The code of the selected language ("ENU"); empty before any is selected.
QString ResourceLanguage();
// Text number lNumber, in the language vLanguage (a language identifier) when
// given, else in the current one. A missing library answers
// "Error: Resource File Not Found"; a missing entry the block's base text
// (70000, 71000) with %0% = the number. Texts end at 1023 characters.
// Registry errors met while looking for the library (5000) pass to the caller.
QString ResString(qint32 lNumber, const QVariant& vLanguage = QVariant());
// Text number lNumber in the current language with %0%..%9% filled, in that
// order, from args (at most ten; an invalid QVariant is an omitted argument and
// leaves its placeholder, as does one without a text form).
QString ResStringFormat(qint32 lNumber, const QVariantList& args = {});
// lNumber with its last three decimal digits set to zero.
qint32 ResourceRangeBase(qint32 lNumber);
// Releases every cached library (only while the service is active).
void FreeResourceLibraries();
// Releases the libraries, forgets the language and makes the service inactive.
void CloseStringResources();
// "@" followed by a number: that text; a text of one character: itself;
// anything else: "[" + text + "]".
QString ResStringRef(const QString& text);
