#pragma once

#include "platform/RegFile.h"
#include "platform/RegistryStore.h"
#include "platform/RegistryTree.h"

#include <QList>
#include <QStringList>
#include <functional>
#include <map>
#include <memory>
#include <sys/stat.h>

namespace Registry {

// A registry store kept in one human-readable file, FOLDER/registry.reg, in the
// Windows registry export format (RegFile.h). The file may be edited by hand
// or replaced by a Windows export; every call sees its current content.
//
// Writes are made under an exclusive lock on FOLDER/registry.lock: the file is
// read again, changed, written to a temporary file and renamed over the old
// one, so readers never see half a file and two processes writing at the same
// time lose nothing. A file with faulty lines is read as far as it goes, and
// refuses every write (ERROR_BADDB) so that nothing in it is lost; so does a
// file larger than kMaxRegFileSize, which is not read at all. Temporary files
// left by an interrupted write are removed by the next write, under the lock.
// A new file gets the mode the umask leaves of 0666.
class FileRegistryStore : public RegistryStore {
public:
    explicit FileRegistryStore(QString folder);
    ~FileRegistryStore() override;

    QString Folder() const { return folder; }
    QString FilePath() const;

    // Merges .reg text into the store as a Windows import does. Text with any
    // faulty line changes nothing and answers its errors.
    QList<RegFileError> Import(const QByteArray& bytes);
    // The store's content as .reg text.
    QByteArray Export(RegFileEncoding encoding = RegFileEncoding::Utf8);
    // The faulty lines of the store's file as last read.
    QList<RegFileError> FileErrors();
    // The number of keys opened and not yet closed (predefined roots aside).
    int OpenKeyCount() const { return int(handles.size()); }

    qint32 OpenKey(HKEY parent, const QString& subKey, quint32 access, HKEY& result) override;
    qint32 CreateKey(HKEY parent, const QString& subKey, quint32 access, HKEY& result,
                     bool* created = nullptr) override;
    qint32 CloseKey(HKEY key) override;
    qint32 QueryValue(HKEY key, const QString& name, quint32& type, QByteArray& data) override;
    qint32 EnumKey(HKEY key, quint32 index, QString& name) override;
    qint32 EnumValue(HKEY key, quint32 index, QString& name, quint32& type,
                     QByteArray& data) override;
    qint32 SetValue(HKEY key, const QString& name, quint32 type, const QByteArray& data) override;
    qint32 DeleteValue(HKEY key, const QString& name) override;
    qint32 DeleteKey(HKEY parent, const QString& subKey) override;

private:
    struct Handle {
        QStringList names; // below the top key, the root first
        quint32 access = 0;
    };
    struct Stamp {
        bool exists = false;
        dev_t device = 0;
        ino_t inode = 0;
        qint64 mtimeNs = 0;
        qint64 ctimeNs = 0;
        qint64 size = 0;
        bool operator==(const Stamp&) const = default;
    };

    static Stamp StampOf(const struct stat& st);
    // The handle's names and rights; false for an unknown handle.
    bool Lookup(HKEY key, Handle& handle) const;
    // Reads the file again when it changed since the last read.
    void Refresh();
    void Load();
    // The key at names, or nullptr. Roots always exist.
    RegistryKey* Resolve(const QStringList& names) const;
    // The key of an open handle after Refresh: status ERROR_INVALID_HANDLE,
    // ERROR_ACCESS_DENIED (right missing) or ERROR_KEY_DELETED.
    RegistryKey* KeyOf(HKEY key, quint32 right, qint32& status);
    // Runs change under the write lock on fresh content and saves when it
    // reports a change. A failed change or save leaves the file as it was.
    qint32 Mutate(const std::function<qint32(bool& changed)>& change);
    bool Save();
    // Removes the temporary files of writes that were interrupted. REQUIRES:
    // the write lock is held.
    void RemoveStaleTemporaries();
    HKEY NewHandle(const QStringList& names, quint32 access);

    QString folder;
    std::unique_ptr<RegistryKey> top;
    QList<RegFileError> errors;
    bool loaded = false;
    Stamp stamp;
    std::map<HKEY, Handle> handles;
    HKEY nextHandle = 1;
};

} // namespace Registry
