/*
 * Wraps registry calls around one key handle held in lKey: OpenKey and CreateKey replace it, the
 * getters and setters work through it, and the destructor closes it. File-local helpers read
 * size-limited strings, list subkey names and turn raw value data into QVariants. CreateInternal
 * walks a path one level at a time, recursing with each opened level as the next root and closing
 * it on the way back, also when an exception passes. Copy reads the whole source into a Snapshot
 * tree before CopyInternal writes it out; DeleteInternal removes a subtree children first.
 */
#include "support/RegEntry.h"

#include "platform/AgentError.h"
#include "platform/CodePage.h"
#include "platform/RegistryApi.h"
#include "support/LanguageCode.h"
#include "support/modMessageBox.h"
#include "support/modStringRes.h"

#include <QtEndian>
#include <cstring>
#include <vector>

using namespace Registry;

namespace {
// KEY_READ | KEY_SET_VALUE | KEY_CREATE_SUB_KEY: asked for by every open and create.
constexpr quint32 kAccess = 0x2001F;
// Room for any key name (255 characters of up to four UTF-8 bytes each).
constexpr quint32 kLongName = 1024;

// The limit of GetString and Query: 255 bytes of the single-byte code page,
// that is 255 characters (a terminating NUL included).
constexpr qsizetype kLimit = 255;
// No text of kLimit characters takes more UTF-8 bytes than this.
constexpr quint32 kLimitBytes = 4 * kLimit;

// The value's text as GetString reads it: at most 255 characters, one trailing NUL dropped.
QString readString(HKEY key, const QString& name) {
    // The first call only learns type and size; data over kLimitBytes is refused before any buffer
    // is made, and the second call fills a buffer of exactly that size.
    quint32 size = 0;
    quint32 type = 0;
    if (RegQueryValueExA(key, name, &type, nullptr, size) != ERROR_SUCCESS || size > kLimitBytes)
        return QString();
    QByteArray data(qsizetype(size), '\0');
    if (RegQueryValueExA(key, name, &type, data.data(), size) != ERROR_SUCCESS)
        return QString();
    QString text = QString::fromUtf8(data.constData(), qsizetype(size));
    // Text comes as UTF-8 and counts by characters; other data by bytes.
    const bool isText = type == REG_SZ || type == REG_EXPAND_SZ || type == REG_MULTI_SZ;
    // Every failure or oversize case answers an empty text, the same as a missing value, so a
    // caller cannot tell them apart.
    if ((isText ? CodePage::Length(text) : qsizetype(size)) > kLimit)
        return QString();
    // Only one NUL is dropped: a value stored with two trailing NULs keeps one.
    if (!text.isEmpty() && text.back() == QChar(u'\0'))
        text.chop(1);
    return text;
}

// Every subkey name of an open key, however long.
QStringList subkeyNames(HKEY key) {
    QStringList names;
    std::vector<char> buffer(kLongName);
    // Enumeration stops at the first index whose call does not succeed, so a failure partway
    // through ends the list there.
    for (quint32 i = 0; RegEnumKeyA(key, i, buffer.data(), kLongName) == ERROR_SUCCESS; ++i)
        names.append(QString::fromUtf8(buffer.data()));
    return names;
}

// Opens name below parent, creating it when the open fails. An empty name
// would open parent again: it is refused as a failed open.
bool openOrCreate(HKEY parent, const QString& name, HKEY& result) {
    if (name.isEmpty())
        return false;
    if (RegOpenKeyExA(parent, name, 0, kAccess, result) == ERROR_SUCCESS)
        return true;
    return RegCreateKeyExA(parent, name, 0, QString(), REG_OPTION_NON_VOLATILE, kAccess, nullptr,
                           result) == ERROR_SUCCESS;
}

// Turns raw data into a QVariant by type; a number whose byte count does not match its type falls
// through to the raw bytes.
QVariant valueData(quint32 type, const QByteArray& data) {
    switch (type) {
    case REG_SZ:
    case REG_EXPAND_SZ: {
        QByteArray text = data;
        if (!text.isEmpty() && text.back() == '\0')
            text.chop(1);
        return QString::fromUtf8(text);
    }
    // Splitting on NUL and dropping empty parts removes the terminators and any empty strings
    // inside: "a", NUL, NUL, "b", NUL, NUL gives ["a", "b"].
    case REG_MULTI_SZ: {
        QStringList list;
        for (const QByteArray& part : data.split('\0'))
            if (!part.isEmpty())
                list.append(QString::fromUtf8(part));
        return list;
    }
    case REG_DWORD:
        if (data.size() == 4)
            return qFromLittleEndian<quint32>(data.constData());
        break;
    case REG_QWORD:
        if (data.size() == 8)
            return qFromLittleEndian<quint64>(data.constData());
        break;
    }
    return data;
}
} // namespace

// One key held in memory: its name below its parent, each value as raw type and bytes, and its
// subkeys recursively. The root read by Copy has an empty name, which CopyInternal never uses.
struct RegEntry::Snapshot {
    QString name;
    QList<std::pair<QString, std::pair<quint32, QByteArray>>> values;
    QList<Snapshot> subkeys;

    static Snapshot Read(HKEY key, const QString& name) {
        Snapshot s{name, {}, {}};
        QString valueName;
        quint32 type = 0;
        QByteArray data;
        for (quint32 i = 0; RegEnumValueA(key, i, valueName, type, data) == ERROR_SUCCESS; ++i)
            s.values.append({valueName, {type, data}});
        for (const QString& sub : subkeyNames(key)) {
            HKEY child = 0;
            // A subkey that cannot be opened for reading is left out of the snapshot instead of
            // failing the copy; each child is read whole and closed before the next.
            if (RegOpenKeyExA(key, sub, 0, KEY_READ, child) != ERROR_SUCCESS)
                continue;
            s.subkeys.append(Read(child, sub));
            RegCloseKey(child);
        }
        return s;
    }
};

RegEntry::~RegEntry() {
    CloseKey();
}

void RegEntry::CloseKey() {
    if (lKey != 0) {
        RegCloseKey(lKey);
        lKey = 0;
    }
}

// The caller owns the returned handle and must close it, as CloseKey does for OpenKey and TestKey
// does at once.
quint32 RegEntry::OpenInternal(quint32 lRoot, const QString& sPath) {
    HKEY key = 0;
    if (RegOpenKeyExA(lRoot, sPath, 0, kAccess, key) != ERROR_SUCCESS)
        throw AgentError(5001, QStringLiteral("RegEntry.OpenInternal"),
                         ResStringFormat(70001, {sPath}));
    return key;
}

quint32 RegEntry::CreateInternal(quint32 lRoot, const QString& sPath) {
    // The first backslash splits the level to open or create now from the rest: "A\B\C" gives head
    // "A" and rest "B\C".
    qsizetype p = sPath.indexOf(u'\\');
    // One trailing "\" names the key before it, as an open reads it.
    if (p > 0 && p == sPath.size() - 1)
        p = -1;
    HKEY key = 0;
    // One call per level: a path deeper than any key may be is refused before
    // the first level is touched, so a host's key name cannot exhaust the stack.
    if (lRoot == HKEY_LOCAL_MACHINE &&
        sPath.count(u'\\') + (sPath.endsWith(u'\\') ? 0 : 1) > kMaxKeyDepth)
        throw AgentError(5000, QStringLiteral("RegEntry.CreateInternal"),
                         ResStringFormat(70001, {sPath}));
    if (p < 0) {
        const QString name = sPath.endsWith(u'\\') ? sPath.chopped(1) : sPath;
        if (!openOrCreate(lRoot, name, key))
            throw AgentError(5000, QStringLiteral("RegEntry.CreateInternal"),
                             ResStringFormat(70001, {name}));
        return key;
    }
    const QString head = sPath.left(p);
    HKEY headKey = 0;
    if (!openOrCreate(lRoot, head, headKey))
        throw AgentError(5000, QStringLiteral("RegEntry.CreateInternal"),
                         ResStringFormat(70002, {head}));
    // headKey stays open only while the rest is created below it and is closed on both paths, so a
    // throw from a deeper level leaves no handle open.
    try {
        key = CreateInternal(headKey, sPath.mid(p + 1));
    } catch (...) {
        RegCloseKey(headKey);
        throw;
    }
    RegCloseKey(headKey);
    return key;
}

void RegEntry::OpenKey(const QString& sKey) {
    CloseKey();
    lKey = OpenInternal(HKEY_LOCAL_MACHINE, DefaultRoot + u'\\' + sKey);
}

void RegEntry::CreateKey(const QString& sKey) {
    CloseKey();
    // An empty sKey leaves a trailing backslash, which CreateInternal drops at the last level, so
    // the key created or opened is DefaultRoot itself.
    lKey = CreateInternal(HKEY_LOCAL_MACHINE, DefaultRoot + u'\\' + sKey);
}

bool RegEntry::TestKey(const QString& sKey) {
    try {
        // Any AgentError from the open answers false; other exceptions pass through.
        RegCloseKey(OpenInternal(HKEY_LOCAL_MACHINE, DefaultRoot + u'\\' + sKey));
        return true;
    } catch (const AgentError&) {
        return false;
    }
}

QString RegEntry::GetString(const QString& sName) {
    if (lKey == 0)
        return QString();
    return readString(lKey, sName);
}

qint16 RegEntry::Query(QStringList& colKeys) {
    if (lKey == 0)
        return 0;
    // Earlier contents of colKeys stay and count toward the answer.
    for (quint32 i = 0;; ++i) {
        // A name and its NUL must fit 255 characters.
        char buffer[kLimitBytes + 1] = {};
        if (RegEnumKeyA(lKey, i, buffer, kLimitBytes) != ERROR_SUCCESS)
            break;
        const void* nul = std::memchr(buffer, 0, sizeof buffer);
        if (!nul) {
            ShowMessageBox(QStringLiteral("No ending 0 found"), 0);
            continue;
        }
        const QString name = QString::fromUtf8(buffer, static_cast<const char*>(nul) - buffer);
        // A name over the limit ends the listing with break, so the names after it are not
        // appended either.
        if (CodePage::Length(name) + 1 > kLimit)
            break;
        colKeys.append(name);
    }
    // The count is a 16-bit number; a larger one is an overflow, answered as 0.
    if (colKeys.size() > 32767)
        return 0;
    return qint16(colKeys.size());
}

void RegEntry::Copy(const QString& sNewKey) {
    if (lKey == 0)
        return;
    // Should CopyInternal throw, the target keeps whatever was written before the failure; only
    // its handle is closed.
    const Snapshot source = Snapshot::Read(lKey, QString());
    const HKEY target = CreateInternal(HKEY_LOCAL_MACHINE, DefaultRoot + u'\\' + sNewKey);
    try {
        CopyInternal(source, target);
    } catch (...) {
        RegCloseKey(target);
        throw;
    }
    RegCloseKey(target);
}

// Values are written first, then each subkey is created or opened below the target and filled
// recursively; values already there under the same name are overwritten.
void RegEntry::CopyInternal(const Snapshot& source, quint32 lTarget) {
    for (const auto& [name, value] : source.values)
        if (RegSetValueExA(lTarget, name, 0, value.first, value.second) != ERROR_SUCCESS)
            throw AgentError(5002, QStringLiteral("RegEntry.SetValue"),
                             ResStringFormat(70003, {name}));
    for (const Snapshot& sub : source.subkeys) {
        const HKEY child = CreateInternal(lTarget, sub.name);
        try {
            CopyInternal(sub, child);
        } catch (...) {
            RegCloseKey(child);
            throw;
        }
        RegCloseKey(child);
    }
}

// Subkeys go first, each recursively; their results are not checked, but a key that still holds a
// subkey is not deleted, so the false shows at the top.
bool RegEntry::DeleteInternal(quint32 lParentKey, const QString& sKey) {
    HKEY key = 0;
    if (RegOpenKeyExA(lParentKey, sKey, 0, kAccess, key) != ERROR_SUCCESS)
        return false;
    // All names first: deleting while enumerating would shift the indices.
    for (const QString& sub : subkeyNames(key))
        DeleteInternal(key, sub);
    RegCloseKey(key);
    return RegDeleteKeyA(lParentKey, sKey) == ERROR_SUCCESS;
}

bool RegEntry::DeleteKey(const QString& sKey) {
    // An empty name would be the open key itself.
    if (lKey == 0 || sKey.isEmpty())
        return false;
    return DeleteInternal(lKey, sKey);
}

bool RegEntry::DeleteValue(const QString& sName) {
    return lKey != 0 && RegDeleteValueA(lKey, sName) == ERROR_SUCCESS;
}

void RegEntry::SetString(const QString& sName, const QString& sValue) {
    if (sValue.isEmpty()) {
        // The deletion's result is dropped, so an empty text passes silently even with nothing to
        // delete or no key open.
        DeleteValue(sName);
        return;
    }
    if (RegSetValueExA(lKey, sName, 0, REG_SZ, sValue.toUtf8()) != ERROR_SUCCESS)
        throw AgentError(5002, QStringLiteral("RegEntry.SetValue"),
                         ResStringFormat(70003, {sName}));
}

void RegEntry::SetBoolean(const QString& sName, bool bValue) {
    // GetBoolean reads "false" back as false and "true" as true.
    SetString(sName, bValue ? QStringLiteral("true") : QStringLiteral("false"));
}

bool RegEntry::GetBoolean(const QString& sName) {
    if (lKey == 0)
        return false;
    // Upper-casing makes "no", "False" and "false" false; "yes", "1" and "-1" are all true.
    const QString value = GetString(sName).toUpper();
    return !(value.isEmpty() || value == u"0" || value == u"NO" || value == u"FALSE");
}

QString RegEntry::GetStringInternational(const QString& sName, qint32 lID) {
    // With lID 1031, "Title" is tried first as "TitleDEU"; an unknown lID tries "TitleENU". An
    // existing but empty localized value also falls back.
    const QString text = GetString(sName + LanguageCode(lID));
    return text.isEmpty() ? GetString(sName) : text;
}

QString RegEntry::GetClassID(const QString& sProgID) {
    HKEY key = 0;
    // The empty value name reads the key's default value, under readString's size limit.
    if (sProgID.isEmpty() || RegOpenKeyExA(HKEY_CLASSES_ROOT, sProgID + QStringLiteral("\\Clsid"),
                                           0, kAccess, key) != ERROR_SUCCESS)
        return QString();
    const QString clsid = readString(key, QString());
    RegCloseKey(key);
    return clsid;
}

void RegEntry::RemoveProgID(const QString& sProgID) {
    if (sProgID.isEmpty())
        return;
    // The class and its type library are read before anything is deleted, because deleting sProgID
    // removes the Clsid subkey they are found through.
    const QString clsid = GetClassID(sProgID);
    QString typeLib;
    HKEY key = 0;
    if (!clsid.isEmpty() &&
        RegOpenKeyExA(HKEY_CLASSES_ROOT,
                      QStringLiteral("CLSID\\") + clsid + QStringLiteral("\\TypeLib"), 0, kAccess,
                      key) == ERROR_SUCCESS) {
        typeLib = readString(key, QString());
        RegCloseKey(key);
    }
    // Results are ignored, so each of the three deletions is tried regardless of the others.
    DeleteInternal(HKEY_CLASSES_ROOT, sProgID);
    if (!clsid.isEmpty())
        DeleteInternal(HKEY_CLASSES_ROOT, QStringLiteral("CLSID\\") + clsid);
    if (!typeLib.isEmpty())
        DeleteInternal(HKEY_CLASSES_ROOT, QStringLiteral("TypeLib\\") + typeLib);
}

qint32 RegEntry::QueryValues(QList<QPair<QString, QVariant>>& vResults) {
    // Cleared first, so with no key open the list comes back empty; values follow enumeration
    // order up to the first failing index.
    vResults.clear();
    if (lKey == 0)
        return 0;
    QString name;
    quint32 type = 0;
    QByteArray data;
    for (quint32 i = 0; RegEnumValueA(lKey, i, name, type, data) == ERROR_SUCCESS; ++i)
        vResults.append({name, valueData(type, data)});
    return qint32(vResults.size());
}
