#pragma once

#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QVariant>

// One open registry key below HKEY_LOCAL_MACHINE and DefaultRoot. A user
// creates a RegEntry, opens or creates a key by a path relative to the root,
// reads values or lists subkeys, and lets the object go, which closes the key.
// Opening and creating raise AgentError (5001 "RegEntry.OpenInternal", 5000
// "RegEntry.CreateInternal") with a description from texts 70001 and 70002;
// reading never raises. Every open and create asks for read and write access
// (0x2001F), so a key that refuses writing cannot be opened.
class RegEntry {
public:
    RegEntry() = default;
    ~RegEntry();
    RegEntry(const RegEntry&) = delete;
    RegEntry& operator=(const RegEntry&) = delete;

    // Root path below HKEY_LOCAL_MACHINE that every key path starts from.
    QString DefaultRoot = QStringLiteral("SOFTWARE\\Brennholt");

    // Closes the open key, then opens DefaultRoot\sKey. Raises 5001 when that
    // fails; no key is open then.
    void OpenKey(const QString& sKey);
    // As OpenKey, creating every missing level one at a time. Raises 5000.
    void CreateKey(const QString& sKey);
    // Whether DefaultRoot\sKey can be opened. The open key is not touched.
    bool TestKey(const QString& sKey);
    // The value's text; empty when no key is open, the value is missing or its
    // data exceed 255 bytes. One terminating NUL is dropped.
    QString GetString(const QString& sName);
    // Appends the open key's subkey names to colKeys (stopping at the first
    // name longer than 254 bytes) and answers colKeys' size; 0 when no key is
    // open or the size exceeds a 16-bit count.
    qint16 Query(QStringList& colKeys);

    // Creates DefaultRoot\sNewKey and copies the open key's values and subkeys,
    // level by level, into it. The source is read whole before anything is
    // written, so a copy into the key's own subtree ends. Raises 5000 when a
    // key cannot be created, 5002 when a value cannot be written. Does nothing
    // when no key is open.
    void Copy(const QString& sNewKey);
    // Deletes the open key's subkey sKey with everything below it, deepest
    // first. False when no key is open, sKey is empty or a key stays.
    bool DeleteKey(const QString& sKey);
    // Deletes a value of the open key. False when nothing was deleted.
    bool DeleteValue(const QString& sName);
    // Writes the text without a terminating NUL; an empty text deletes the
    // value instead. Raises 5002 "RegEntry.SetValue" (text 70003) on failure.
    void SetString(const QString& sName, const QString& sValue);
    // SetString of "true" or "false".
    void SetBoolean(const QString& sName, bool bValue);
    // False when no key is open or the value is empty, "0", "NO" or "FALSE"
    // (any case); True otherwise.
    bool GetBoolean(const QString& sName);
    // GetString of sName followed by the language code of lID, else of sName.
    QString GetStringInternational(const QString& sName, qint32 lID);
    // The default value of HKEY_CLASSES_ROOT\sProgID\Clsid, or an empty text.
    QString GetClassID(const QString& sProgID);
    // Deletes, below HKEY_CLASSES_ROOT, sProgID, CLSID\<its class> and
    // TypeLib\<the class's type library>. Every failure is ignored.
    void RemoveProgID(const QString& sProgID);
    // Fills vResults with (name, data) of every value of the open key and
    // answers their number. Texts come as QString (REG_MULTI_SZ as
    // QStringList), numbers as quint32 or quint64, anything else as QByteArray.
    qint32 QueryValues(QList<QPair<QString, QVariant>>& vResults);

    // Handle of the open key; 0 when none is open.
    quint32 Key() const { return lKey; }

private:
    void CloseKey();
    quint32 OpenInternal(quint32 lRoot, const QString& sPath);
    quint32 CreateInternal(quint32 lRoot, const QString& sPath);
    struct Snapshot;
    void CopyInternal(const Snapshot& source, quint32 lTarget);
    bool DeleteInternal(quint32 lParentKey, const QString& sKey);

    quint32 lKey = 0;
};
