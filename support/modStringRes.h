#pragma once

#include <QString>
#include <QVariant>
#include <QVariantList>

// Numbered texts from the language libraries (ENU70000.DLL, ENU71000.DLL, ...).
// One process-wide state: inactive until ResetStringResources.

// Marks the cache empty and the service active.
void ResetStringResources();
// Selects the language; 0 becomes 1033 (written back). Always True.
bool SetResourceLanguage(qint32& lLanguageID);
// Text number lNumber, in vLanguage when given, else in the current language.
QString ResString(qint32 lNumber, const QVariant& vLanguage = QVariant());
// Text number lNumber with %0%..%9% filled from args in order (at most ten).
QString ResStringFormat(qint32 lNumber, const QVariantList& args = {});
// lNumber with its last three decimal digits set to zero.
qint32 ResourceRangeBase(qint32 lNumber);
void FreeResourceLibraries();
void CloseStringResources();
QString ResStringRef(const QString& text);
