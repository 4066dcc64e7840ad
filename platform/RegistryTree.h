#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <map>
#include <memory>

// The content of a registry store in memory: keys with names, values and
// subkeys. The top key is nameless and holds the hives ("HKEY_LOCAL_MACHINE",
// ...) as subkeys.
namespace Registry {

// What a key lets an opener do. Stands in for the key's permissions, which do
// not stop root on this platform: Full grants every right, ReadOnly refuses the
// write rights (kWriteRights) and new subkeys, None refuses every open.
enum class KeyAccess { Full, ReadOnly, None };

struct RegistryValue {
    QString name;
    quint32 type = 0;
    QByteArray data;
};

class RegistryKey {
public:
    explicit RegistryKey(QString name = QString()) : name(std::move(name)) {}

    QString name;
    KeyAccess access = KeyAccess::Full;

    // The subkey of that name (any case), or nullptr.
    RegistryKey* Subkey(const QString& subName) const;
    // The subkey of that name, added when missing (keeping an existing name's case).
    RegistryKey& AddSubkey(const QString& subName);
    // Removes the subkey with everything below it; false when there is none.
    bool RemoveSubkey(const QString& subName);
    // Subkeys in their stable order (by name, without regard to case).
    QList<const RegistryKey*> Subkeys() const;
    int SubkeyCount() const { return int(subkeys.size()); }

    // The values, in the order they were first written.
    const QList<RegistryValue>& Values() const;
    // Index into Values(), or -1.
    int FindValue(const QString& valueName) const;
    // Writes a value; an existing one keeps its name's case and its place.
    void SetValue(const QString& valueName, quint32 type, const QByteArray& data);
    bool RemoveValue(const QString& valueName);
    // Writing, finding and removing a value take constant time, so a key of
    // any number of values loads in time proportional to its text.

    // A deep copy.
    std::unique_ptr<RegistryKey> Clone() const;

private:
    // Drops removed values from the list (their place is kept until then).
    void Compact() const;

    std::map<QString, std::unique_ptr<RegistryKey>> subkeys; // by folded name
    mutable QList<RegistryValue> values;
    mutable QList<bool> removed;             // parallel to values
    mutable QHash<QString, qsizetype> index; // folded name -> place of a live value
    mutable qsizetype removedCount = 0;
};

// The comparison form of a name.
QString FoldName(const QString& name);

// Splits a key path into names. Answers ERROR_SUCCESS, or ERROR_BAD_PATHNAME for
// a path the store refuses (see RegistryStore.h). An empty path gives no names.
qint32 SplitKeyPath(const QString& path, QStringList& names);

// Whether a value name can be stored (no NUL, CR or LF, valid UTF-16, not too long).
bool IsValidValueName(const QString& name);

} // namespace Registry
