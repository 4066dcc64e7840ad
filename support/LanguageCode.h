#pragma once

#include <QList>
#include <QString>

// The three-letter code of a Windows language identifier ("ENU" for any
// identifier not in the table). Never fails, never empty.
QString LanguageCode(qint32 lLanguageID);

// The identifiers of the table, in the order they are tested (-1 is the
// pseudo-language PIG). The installation holds the libraries of each.
QList<qint32> LanguageIdentifiers();
