#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QLocale>
#include <QString>
#include <QStringView>

// The system's single-byte code page: the Windows ANSI code page that belongs
// to the user's locale (AgentLocale::Current()). Every single-byte text file
// the agent reads or writes goes through it: the debug trace, the ball-centre
// data file, REGEDIT4 registry files and profile files.
//
// The pages carried: 874 (Thai), 1250 (Central European), 1251 (Cyrillic),
// 1252 (Western), 1253 (Greek), 1254 (Turkish), 1255 (Hebrew), 1256 (Arabic),
// 1257 (Baltic). Any other locale (the double-byte East Asian pages,
// Vietnamese 1258, the C locale and languages without an ANSI page) uses 1252.
namespace CodePage {

// The code page number of a locale, by the rule above.
int ForLocale(const QLocale& locale);
// The code page of the current locale.
int Current();

// Each character as its byte; a character the page lacks becomes "?". A
// character outside the Basic Multilingual Plane is one character.
QByteArray Encode(QStringView text, int codePage = Current());
// Whether Encode keeps every character of the text.
bool CanEncode(QStringView text, int codePage = Current());
// Each byte as its character. A byte the page leaves undefined reads as the
// control character of the same value (0x80..0x9F) or as U+FFFD (0xA0..0xFF),
// so bytes 0x80..0x9F survive a round trip unchanged.
QString Decode(QByteArrayView bytes, int codePage = Current());

// The number of bytes the text takes in a single-byte page: one per character.
qsizetype Length(QStringView text);

// The decimal separator of the numbers in a file of the current page: the
// current locale's, or a full stop when the page lacks it (the Arabic decimal
// separator, U+066B, of the Arabic and Persian locales), so that no number is
// written with a "?" in it.
QString DecimalSeparator();

} // namespace CodePage
