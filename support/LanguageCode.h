#pragma once

#include <QString>

// The three-letter code of a Windows language identifier ("ENU" for any
// identifier not in the table). Never fails, never empty.
QString LanguageCode(qint32 lLanguageID);
