// Numbered texts from the language libraries: naming, finding, caching and
// releasing the libraries, reading entries and filling placeholders.
#include "support/modStringRes.h"

#include "platform/AgentError.h"
#include "platform/ExecutableDirectory.h"
#include "platform/Locale.h"
#include "platform/ResourceLibraries.h"
#include "support/LanguageCode.h"
#include "support/RegEntry.h"
#include "support/ReplaceText.h"

#include <QList>
#include <array>
#include <optional>

namespace {
// Answered by ResString when no library holds the block, and also when the block's base entry is
// itself missing.
const QString kNotFound = QStringLiteral("Error: Resource File Not Found");
// Length handed to LoadStringA for one text; ResString then cuts its result at the count
// LoadStringA answers.
constexpr qint32 kBufferSize = 1024;

// One loaded library per language and block; the list is searched linearly by file name, so each
// file is loaded at most once while it stays cached.
struct ResLibrary {
    quint32 lHandle; // never 0
    QString sFile;   // "\ENU71000.DLL": the cache key
};

// The module's state, one per process.
bool bResActive = false;
// Language code used whenever no language is passed; empty until SetResourceLanguage and emptied
// again by CloseStringResources.
QString sResLanguage;
QList<ResLibrary> aResLibraries; // iResLibraryMax is aResLibraries.size() - 1

// Set while the registry is asked for the install directory. A registry
// failure there needs its own description (text 70001 or 70002), whose library
// may be missing too; that lookup must not ask the registry again.
bool bRegistryStepRunning = false;

using Arguments = std::array<std::optional<QVariant>, 10>;

// Code "ENU" with base 71000 gives "\ENU71000.DLL"; base 0 gives "\ENU00000.DLL"; a negative base
// -2000 gives "\ENU-02000.DLL", the sign going before the zero-padded magnitude.
QString libraryFile(const QString& code, qint32 base) {
    const QString digits = QStringLiteral("%1").arg(qAbs(qint64(base)), 5, 10, QLatin1Char('0'));
    return u'\\' + code + (base < 0 ? QStringLiteral("-") : QString()) + digits +
           QStringLiteral(".DLL");
}

// 0 can mean "not cached" because a stored handle is never 0.
quint32 FindResourceLibrary(const QString& sFile) {
    for (const ResLibrary& library : aResLibraries)
        if (library.sFile == sFile)
            return library.lHandle;
    return 0;
}

// Looks in the cache, then beside the executable, then under the registry's install directory;
// answers 0 while the service is inactive or when every place fails.
quint32 GetResourceLibrary(qint32 lNumber, const QVariant& vLanguage) {
    if (!bResActive)
        return 0;
    QString code = sResLanguage;
    // A language argument applies to this lookup only; sResLanguage is left unchanged.
    if (vLanguage.isValid()) {
        bool ok = false;
        const qint32 id = vLanguage.toInt(&ok);
        // A value with no integer form raises error 13 rather than falling back to the current
        // language.
        if (!ok)
            throw AgentError(13, QStringLiteral("modStringRes.GetResourceLibrary"),
                             QStringLiteral("Type mismatch"));
        code = LanguageCode(id);
    }
    // Language and block together form the key: 71005 and 71999 in the current language share one
    // library and one cache entry.
    const QString sFile = libraryFile(code, ResourceRangeBase(lNumber));
    if (const quint32 cached = FindResourceLibrary(sFile))
        return cached;

    quint32 handle = ResourceLibraries::LoadLibraryA(ExecutableDirectory() + sFile);
    // A registry failure may itself need a text from a library that is missing, which would come
    // back here; the flag makes such a nested lookup skip the registry step instead of recursing.
    if (handle == 0 && !bRegistryStepRunning) {
        bRegistryStepRunning = true;
        try {
            RegEntry reg;
            reg.CreateKey(QStringLiteral("Common"));
            const QString dir = reg.GetString(QStringLiteral("InstallDirectory"));
            handle = ResourceLibraries::LoadLibraryA(dir + QStringLiteral("\\Bin") + sFile);
        } catch (...) {
            bRegistryStepRunning = false;
            throw;
        }
        bRegistryStepRunning = false;
    }
    if (handle == 0)
        return 0; // not cached: the next request tries both places again
    // Appended only on success, so a failed library is searched for again on every request.
    aResLibraries.append({handle, sFile});
    return handle;
}

// The argument as text, or nothing when it has no text form.
std::optional<QString> argumentText(const QVariant& v) {
    // Booleans and floating-point values get their own forms; every other type goes through
    // QVariant's conversion to QString.
    switch (v.typeId()) {
    case QMetaType::Bool:
        return v.toBool() ? QStringLiteral("True") : QStringLiteral("False");
    case QMetaType::Double:
    case QMetaType::Float: {
        // The general form with 15 significant digits in the user's locale.
        QString text = QString::number(v.toDouble(), 'g', 15).toUpper();
        // toUpper writes the exponent marker as "E" (1e20 gives "1E+20"); the "." is then swapped
        // for the locale's decimal separator.
        return text.replace(u'.', AgentLocale::DecimalSeparator());
    }
    // A null pointer has no text, so its placeholder stays in the result.
    case QMetaType::Nullptr:
        return std::nullopt;
    default:
        break;
    }
    if (!v.canConvert<QString>())
        return std::nullopt;
    // convert changes the variant in place, hence the copy; a failed conversion leaves the
    // placeholder.
    QVariant copy = v;
    if (!copy.convert(QMetaType::fromType<QString>()))
        return std::nullopt;
    return copy.toString();
}

// Slots run in index order and each pass works on the previous result, so a value inserted for %0%
// that contains "%1%" is itself filled by slot 1.
QString FillPlaceholders(const QString& text, const Arguments& args) {
    QString result = text;
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (!args[i])
            continue;
        const std::optional<QString> value = argumentText(*args[i]);
        if (!value)
            continue;
        // "%%1%" with arg(3) gives "%3%": arg replaces the "%1" and leaves the surrounding percent
        // signs.
        result = ReplaceText(result, QStringLiteral("%%1%").arg(i), *value);
    }
    return result;
}
} // namespace

// sResLanguage is left as it was, so a language chosen earlier stays selected.
void ResetStringResources() {
    // Libraries loaded before are released rather than kept unreachable.
    for (const ResLibrary& library : aResLibraries)
        ResourceLibraries::FreeLibrary(library.lHandle);
    aResLibraries.clear();
    bResActive = true;
}

// Codes are compared, not identifiers, so two identifiers that give the same code keep the cache.
bool SetResourceLanguage(qint32& lLanguageID) {
    if (lLanguageID == 0)
        lLanguageID = 1033;
    const QString code = LanguageCode(lLanguageID);
    if (code != sResLanguage) {
        FreeResourceLibraries();
        sResLanguage = code;
        // Choosing a new language also activates the service, even without ResetStringResources.
        bResActive = true;
    }
    return true;
}

QString ResourceLanguage() {
    return sResLanguage;
}

// Integer division truncates toward zero: 71234 gives 71000 and -1500 gives -1000.
qint32 ResourceRangeBase(qint32 lNumber) {
    return lNumber / 1000 * 1000;
}

QString ResString(qint32 lNumber, const QVariant& vLanguage) {
    if (!bResActive)
        return QString();
    const quint32 handle = GetResourceLibrary(lNumber, vLanguage);
    if (handle == 0)
        return kNotFound;
    QString buffer;
    const qint32 n = ResourceLibraries::LoadStringA(handle, quint32(lNumber), buffer, kBufferSize);
    // A count of 0 means there is no entry. Otherwise the text ends at the first NUL or at the
    // count, whichever comes first.
    if (n != 0) {
        const qsizetype nul = buffer.indexOf(QChar(u'\0'));
        return nul < 0 ? buffer.left(n) : buffer.left(std::min<qsizetype>(nul, n));
    }
    // A missing 71234 answers text 71000 filled with "71234". A missing base entry ends in
    // kNotFound, which stops the recursion.
    if (lNumber % 1000 != 0)
        return ResStringFormat(ResourceRangeBase(lNumber), {QString::number(lNumber)});
    return kNotFound;
}

// Arguments after the tenth are dropped.
QString ResStringFormat(qint32 lNumber, const QVariantList& args) {
    if (!bResActive)
        return QString();
    // Always uses the current language; there is no language argument here.
    const QString text = ResString(lNumber);
    Arguments list;
    for (qsizetype i = 0; i < args.size() && i < qsizetype(list.size()); ++i)
        if (args[i].isValid())
            list[std::size_t(i)] = args[i];
    return FillPlaceholders(text, list);
}

void FreeResourceLibraries() {
    // While inactive, nothing is released and the list is left as it is.
    if (!bResActive)
        return;
    for (const ResLibrary& library : aResLibraries)
        ResourceLibraries::FreeLibrary(library.lHandle);
    aResLibraries.clear();
}

// Libraries are freed before the flag is cleared, because FreeResourceLibraries does nothing once
// the service is inactive.
void CloseStringResources() {
    FreeResourceLibraries();
    sResLanguage.clear();
    bResActive = false;
}

// "@71005" gives text 71005; "@x" fails toInt and gives "[@x]"; "@" alone has one character and
// comes back as itself; an empty text gives "[]".
QString ResStringRef(const QString& text) {
    if (text.startsWith(u'@') && text.size() > 1) {
        bool ok = false;
        const qint32 number = text.mid(1).toInt(&ok);
        if (ok)
            return ResString(number);
    }
    if (text.size() == 1)
        return text;
    return u'[' + text + u']';
}
