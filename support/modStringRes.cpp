// Placeholder until the language libraries can be read: with no library to load,
// every text answers as an absent library does.
#include "support/modStringRes.h"

#include "support/LanguageCode.h"

namespace {
bool bResActive = false;
QString sResLanguage;
} // namespace

void ResetStringResources() { bResActive = true; }

bool SetResourceLanguage(qint32& lLanguageID) {
    if (lLanguageID == 0)
        lLanguageID = 1033;
    sResLanguage = LanguageCode(lLanguageID);
    bResActive = true;
    return true;
}

qint32 ResourceRangeBase(qint32 lNumber) { return lNumber / 1000 * 1000; }

QString ResString(qint32, const QVariant&) {
    if (!bResActive)
        return QString();
    return QStringLiteral("Error: Resource File Not Found");
}

QString ResStringFormat(qint32 lNumber, const QVariantList& args) {
    if (!bResActive)
        return QString();
    QString text = ResString(lNumber);
    for (int i = 0; i < args.size() && i < 10; ++i)
        text.replace(QStringLiteral("%%1%").arg(i), args[i].toString());
    return text;
}

void FreeResourceLibraries() {}

void CloseStringResources() {
    sResLanguage.clear();
    bResActive = false;
}

QString ResStringRef(const QString& text) { return text; }
