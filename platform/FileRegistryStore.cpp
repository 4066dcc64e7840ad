/*
 * Keeps a registry in one .reg file: each call maps an HKEY to a list of names below an in-memory
 * key tree, which Refresh reloads whenever the file's stat stamp changes. Reads go through KeyOf,
 * which checks the handle's rights, refreshes and resolves the names every time, so an open key
 * can find itself deleted. Writes go through Mutate: it takes an flock on registry.lock, removes
 * stale temporaries, reloads unconditionally and runs the change, and Save then writes a temporary
 * file, fsyncs it and renames it over the old one. A load error refuses the write, and a failed
 * change or save reloads the tree from the file.
 */
#include "platform/FileRegistryStore.h"

#include <QDir>
#include <QFile>
#include <QtDebug>
#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace Registry {

namespace {
// The four top-level keys, which Load adds after every read so each of them resolves even for an
// empty or missing file.
const QStringList kRoots = {QStringLiteral("HKEY_LOCAL_MACHINE"),
                            QStringLiteral("HKEY_CURRENT_USER"), QStringLiteral("HKEY_USERS"),
                            QStringLiteral("HKEY_CURRENT_CONFIG")};

// The names of a predefined root below the top key; empty for any other handle.
QStringList rootNames(HKEY key) {
    // HKEY_CLASSES_ROOT has no node of its own: it maps to HKEY_LOCAL_MACHINE\SOFTWARE\Classes,
    // which the file need not contain; CreateKey builds the missing parts on demand.
    switch (key) {
    case HKEY_LOCAL_MACHINE:
        return {kRoots[0]};
    case HKEY_CLASSES_ROOT:
        return {kRoots[0], QStringLiteral("SOFTWARE"), QStringLiteral("Classes")};
    case HKEY_CURRENT_USER:
        return {kRoots[1]};
    case HKEY_USERS:
        return {kRoots[2]};
    case HKEY_CURRENT_CONFIG:
        return {kRoots[3]};
    default:
        return {};
    }
}

// Temporary files of a write are named this and six characters.
const QString kTemporaryPrefix = QStringLiteral(".registry.reg.");

// The process's umask, read without changing it where the system tells it.
mode_t CurrentUmask() {
    // Reading the Umask line of /proc/self/status avoids the umask() round trip below, which sets
    // the process-wide mask for a moment.
    QFile status(QStringLiteral("/proc/self/status"));
    if (status.open(QIODevice::ReadOnly)) {
        for (const QByteArray& line : status.readAll().split('\n')) {
            if (line.startsWith("Umask:")) {
                bool ok = false;
                // The value is octal, e.g. "Umask:\t0022" gives 022, and Save then gives a new
                // file 0666 & ~022 = 0644.
                const uint mask = line.mid(6).trimmed().toUInt(&ok, 8);
                if (ok)
                    return mode_t(mask & 0777);
            }
        }
    }
    // umask() only reports the old mask by setting a new one, so the old mask is put straight
    // back.
    const mode_t mask = ::umask(022);
    ::umask(mask);
    return mask;
}

bool isRoot(HKEY key) {
    return !rootNames(key).isEmpty();
}

bool refuses(const RegistryKey& key, quint32 access) {
    // A key marked None refuses every open; a ReadOnly key refuses only requests that include a
    // write right.
    return key.access == KeyAccess::None ||
           (key.access == KeyAccess::ReadOnly && (access & kWriteRights) != 0);
}

bool writeAll(int fd, const QByteArray& bytes) {
    qsizetype done = 0;
    while (done < bytes.size()) {
        // A short write continues from where it stopped and EINTR retries; any other error or a
        // zero-byte write fails the whole write.
        const ssize_t n = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += n;
    }
    return true;
}

// Holds an exclusive lock on a file for its lifetime.
class FileLock {
public:
    explicit FileLock(const QString& path) {
        // O_NOFOLLOW refuses a lock file that is a symbolic link; the file is created when missing
        // and left in place, so every process locks the same file.
        fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC,
                    0644);
        if (fd < 0)
            return;
        int r;
        // flock blocks until other holders let go; a signal retries the wait, and any other
        // failure leaves held() false, which Mutate answers with ERROR_WRITE_FAULT.
        do
            r = ::flock(fd, LOCK_EX);
        while (r != 0 && errno == EINTR);
        if (r != 0) {
            ::close(fd);
            fd = -1;
        }
    }
    // Closing the descriptor drops the flock, so the lock lasts exactly as long as the object.
    ~FileLock() {
        if (fd >= 0)
            ::close(fd);
    }
    bool held() const { return fd >= 0; }

private:
    int fd = -1;
};
} // namespace

FileRegistryStore::Stamp FileRegistryStore::StampOf(const struct stat& st) {
    // Times in nanoseconds catch an edit within the same second; device, inode and size catch a
    // file replaced by rename.
    auto ns = [](const timespec& t) { return qint64(t.tv_sec) * 1000000000 + t.tv_nsec; };
    return {true, st.st_dev, st.st_ino, ns(st.st_mtim), ns(st.st_ctim), qint64(st.st_size)};
}

FileRegistryStore::FileRegistryStore(QString folder) : folder(std::move(folder)) {}

FileRegistryStore::~FileRegistryStore() = default;

QString FileRegistryStore::FilePath() const {
    return folder + QStringLiteral("/registry.reg");
}

void FileRegistryStore::Refresh() {
    // A missing file gives the default Stamp, equal to the one Load keeps for a missing file, so
    // an absent file is not read again. A file that failed to load also keeps the default stamp,
    // so it is read again on every call.
    struct stat st {};
    Stamp now;
    if (::stat(QFile::encodeName(FilePath()).constData(), &st) == 0)
        now = StampOf(st);
    if (loaded && now == stamp)
        return;
    Load();
}

void FileRegistryStore::Load() {
    // Each load starts from an empty tree and empty errors, so a failed read leaves only the bare
    // roots.
    top = std::make_unique<RegistryKey>();
    errors.clear();
    stamp = {};
    loaded = true;
    const QByteArray path = QFile::encodeName(FilePath());
    // O_NONBLOCK stops open from hanging on a FIFO placed at the path; fstat then refuses anything
    // but a regular file.
    const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd >= 0) {
        struct stat st {};
        QByteArray bytes;
        bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
        // Checking the size before reading keeps an oversized file out of memory; the check in the
        // loop catches a file that grows during the read.
        bool tooLarge = ok && st.st_size > kMaxRegFileSize;
        if (ok && !tooLarge) {
            stamp = StampOf(st);
            char buffer[65536];
            for (;;) {
                const ssize_t n = ::read(fd, buffer, sizeof buffer);
                if (n < 0 && errno == EINTR)
                    continue;
                if (n < 0)
                    ok = false;
                if (n <= 0)
                    break;
                bytes.append(buffer, n);
                if (bytes.size() > kMaxRegFileSize) { // grown while read
                    tooLarge = true;
                    break;
                }
            }
        }
        ::close(fd);
        // The size reported is the larger of the stat size and the bytes read, so a file that grew
        // past the limit reports what was actually read.
        if (tooLarge)
            errors.append(RegFileSizeError(std::max<qint64>(st.st_size, bytes.size())));
        else if (ok)
            errors = ApplyRegFile(bytes, *top);
        else
            errors.append({0, QStringLiteral("cannot read the file")});
    } else if (errno != ENOENT) {
        // Only a missing file (ENOENT) is silent: the store then holds just the roots and the
        // first write creates the file.
        errors.append({0, QStringLiteral("cannot open the file")});
    }
    for (const RegFileError& e : errors)
        qWarning().noquote()
            << QStringLiteral("%1:%2: %3").arg(FilePath()).arg(e.line).arg(e.message);
    // The roots are added after the content so each one exists even when the file lacks it.
    for (const QString& root : kRoots)
        top->AddSubkey(root);
}

RegistryKey* FileRegistryStore::Resolve(const QStringList& names) const {
    RegistryKey* key = top.get();
    for (const QString& name : names) {
        key = key->Subkey(name);
        if (!key)
            return nullptr;
    }
    return key;
}

bool FileRegistryStore::Lookup(HKEY key, Handle& handle) const {
    const QStringList names = rootNames(key);
    if (!names.isEmpty()) {
        // Predefined roots need no entry in handles and always carry every right.
        handle = {names, KEY_ALL_ACCESS};
        return true;
    }
    auto it = handles.find(key);
    if (it == handles.end())
        return false;
    handle = it->second;
    return true;
}

RegistryKey* FileRegistryStore::KeyOf(HKEY key, quint32 right, qint32& status) {
    Handle handle;
    if (!Lookup(key, handle)) {
        status = ERROR_INVALID_HANDLE;
        return nullptr;
    }
    // Every bit of right must be present; right 0, as OpenKey passes it, only checks that the
    // handle exists.
    if ((handle.access & right) != right) {
        status = ERROR_ACCESS_DENIED;
        return nullptr;
    }
    Refresh();
    RegistryKey* found = Resolve(handle.names);
    // A missing root means its path is absent from the file (as HKEY_CLASSES_ROOT's
    // SOFTWARE\Classes can be); a missing opened key was deleted after it was opened.
    status = found ? ERROR_SUCCESS : (isRoot(key) ? ERROR_FILE_NOT_FOUND : ERROR_KEY_DELETED);
    return found;
}

HKEY FileRegistryStore::NewHandle(const QStringList& names, quint32 access) {
    // Handle numbers run from 1 to just below HKEY_CLASSES_ROOT, skip 0 and any number still open,
    // and wrap back to 1 at the limit.
    while (nextHandle == 0 || nextHandle >= HKEY_CLASSES_ROOT || handles.count(nextHandle))
        nextHandle = nextHandle >= HKEY_CLASSES_ROOT ? 1 : nextHandle + 1;
    const HKEY key = nextHandle++;
    handles[key] = {names, access};
    return key;
}

qint32 FileRegistryStore::Mutate(const std::function<qint32(bool& changed)>& change) {
    // mkpath creates the folder on the first write; an existing folder counts as success.
    if (!QDir().mkpath(folder))
        return ERROR_WRITE_FAULT;
    FileLock lock(folder + QStringLiteral("/registry.lock"));
    if (!lock.held())
        return ERROR_WRITE_FAULT;
    // Every writer saves under the lock, so a temporary file found now is left
    // over from a write that was interrupted.
    RemoveStaleTemporaries();
    // Always read afresh under the lock: a file stamp alone can repeat (a reused
    // inode within one tick of the clock), and a stale tree written back would
    // lose another process's change.
    Load();
    // Any fault in the file, including one too large to read, refuses the write, so content that
    // was not read or not understood is never overwritten.
    if (!errors.isEmpty())
        return ERROR_BADDB;
    bool changed = false;
    qint32 status = change(changed);
    // Save runs only for a change that succeeded and reported a change.
    if (status == ERROR_SUCCESS && changed && !Save())
        status = ERROR_WRITE_FAULT;
    // Reloading discards a partial edit, e.g. CreateKey that added a key and then refused the
    // access asked for.
    if (status != ERROR_SUCCESS && changed)
        Load(); // back to what the file holds
    return status;
}

void FileRegistryStore::RemoveStaleTemporaries() {
    const QDir dir(folder);
    // QDir::Hidden is needed because the temporary names start with a dot.
    for (const QString& name : dir.entryList({QStringLiteral(".registry.reg.*")},
                                             QDir::Files | QDir::Hidden | QDir::System)) {
        // mkostemp's names: the prefix and six characters.
        if (name.size() == kTemporaryPrefix.size() + 6 && name.startsWith(kTemporaryPrefix))
            ::unlink(QFile::encodeName(dir.filePath(name)).constData());
    }
}

bool FileRegistryStore::Save() {
    // The whole tree is serialised before any file is touched.
    const QByteArray bytes = WriteRegFile(*top);
    const QByteArray path = QFile::encodeName(FilePath());
    // The temporary file sits in the same folder, so rename replaces the file within one file
    // system.
    QByteArray temp = QFile::encodeName(folder + u'/' + kTemporaryPrefix + QStringLiteral("XXXXXX"));
    const int fd = ::mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0)
        return false;
    // The file keeps its mode; a new one gets what the umask leaves of 0666, as
    // any file the user creates.
    struct stat old {};
    const mode_t mode =
        ::stat(path.constData(), &old) == 0 ? (old.st_mode & 07777) : (0666 & ~CurrentUmask());
    // fsync before rename makes the new content durable before it appears under the real name.
    bool ok = ::fchmod(fd, mode) == 0 && writeAll(fd, bytes) && ::fsync(fd) == 0;
    // The result of close is checked as well, since it can report a deferred write error; the
    // descriptor is closed whatever ok was.
    ok = (::close(fd) == 0) && ok;
    // rename() replaces a symbolic link itself: a write never goes through a link.
    if (!ok || ::rename(temp.constData(), path.constData()) != 0) {
        ::unlink(temp.constData());
        return false;
    }
    // Syncing the folder makes the rename itself durable; a failure here does not fail the save.
    const int dir =
        ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
    struct stat st {};
    // Taking the new file's stamp keeps this process's own write from causing a reload on the next
    // Refresh.
    if (::stat(path.constData(), &st) == 0)
        stamp = StampOf(st);
    return true;
}

qint32 FileRegistryStore::OpenKey(HKEY parent, const QString& subKey, quint32 access,
                                  HKEY& result) {
    result = 0;
    Handle handle;
    if (!Lookup(parent, handle))
        return ERROR_INVALID_HANDLE;
    QStringList names;
    // With no names the loop below does nothing, and the new handle names the parent's own key.
    if (const qint32 status = SplitKeyPath(subKey, names); status != ERROR_SUCCESS)
        return status;
    qint32 status;
    RegistryKey* key = KeyOf(parent, 0, status);
    if (!key)
        return status;
    QStringList path = handle.names;
    for (const QString& name : names) {
        key = key->Subkey(name);
        if (!key)
            return ERROR_FILE_NOT_FOUND;
        path.append(key->name);
    }
    // Depth counts the root name too, so kMaxKeyDepth + 1 names is the deepest handle allowed.
    if (path.size() > kMaxKeyDepth + 1)
        return ERROR_BAD_PATHNAME;
    if (refuses(*key, access))
        return ERROR_ACCESS_DENIED;
    result = NewHandle(path, access);
    return ERROR_SUCCESS;
}

qint32 FileRegistryStore::CreateKey(HKEY parent, const QString& subKey, quint32 access,
                                    HKEY& result, bool* created) {
    result = 0;
    if (created)
        *created = false;
    // Only ERROR_FILE_NOT_FOUND goes on to creation; success and every other error are answered as
    // OpenKey gave them.
    const qint32 opened = OpenKey(parent, subKey, access, result);
    if (opened != ERROR_FILE_NOT_FOUND)
        return opened;
    Handle handle;
    // This Lookup cannot fail, since OpenKey already found the handle.
    Lookup(parent, handle);
    // A predefined root may always create below it; an opened key needs KEY_CREATE_SUB_KEY.
    if (!isRoot(parent) && (handle.access & KEY_CREATE_SUB_KEY) == 0)
        return ERROR_ACCESS_DENIED;
    QStringList names;
    SplitKeyPath(subKey, names);
    // OpenKey's depth check is not reached when a key is missing, so the depth is checked here
    // before the lock is taken.
    if (handle.names.size() + names.size() > kMaxKeyDepth + 1)
        return ERROR_BAD_PATHNAME;
    QStringList path;
    bool isNew = false;
    const qint32 status = Mutate([&](bool& changed) {
        RegistryKey* key = top.get();
        // Under a predefined root the missing parts of its path are created; under an opened key a
        // missing part means that key was deleted.
        for (const QString& name : handle.names) {
            RegistryKey* next = key->Subkey(name);
            if (!next && !isRoot(parent))
                return ERROR_KEY_DELETED;
            key = next ? next : &key->AddSubkey(name);
        }
        path = handle.names;
        for (const QString& name : names) {
            RegistryKey* next = key->Subkey(name);
            if (!next) {
                // A new subkey needs a parent with Full access; a ReadOnly or None key blocks
                // creation below it.
                if (key->access != KeyAccess::Full)
                    return ERROR_ACCESS_DENIED;
                next = &key->AddSubkey(name);
                // Only an added key marks the tree changed, so opening keys that already exist
                // saves nothing.
                changed = isNew = true;
            }
            key = next;
            path.append(key->name);
        }
        return refuses(*key, access) ? ERROR_ACCESS_DENIED : ERROR_SUCCESS;
    });
    if (status != ERROR_SUCCESS)
        return status;
    if (created)
        *created = isNew;
    result = NewHandle(path, access);
    return ERROR_SUCCESS;
}

qint32 FileRegistryStore::CloseKey(HKEY key) {
    // Closing a predefined root always succeeds and changes nothing.
    if (isRoot(key))
        return ERROR_SUCCESS;
    // An unknown or already closed handle answers ERROR_INVALID_HANDLE.
    return handles.erase(key) ? ERROR_SUCCESS : ERROR_INVALID_HANDLE;
}

qint32 FileRegistryStore::QueryValue(HKEY key, const QString& name, quint32& type,
                                     QByteArray& data) {
    qint32 status;
    const RegistryKey* found = KeyOf(key, KEY_QUERY_VALUE, status);
    if (!found)
        return status;
    // A missing value answers ERROR_FILE_NOT_FOUND and leaves type and data untouched.
    const int i = found->FindValue(name);
    if (i < 0)
        return ERROR_FILE_NOT_FOUND;
    type = found->Values()[i].type;
    data = found->Values()[i].data;
    return ERROR_SUCCESS;
}

qint32 FileRegistryStore::EnumKey(HKEY key, quint32 index, QString& name) {
    qint32 status;
    const RegistryKey* found = KeyOf(key, KEY_ENUMERATE_SUB_KEYS, status);
    if (!found)
        return status;
    const QList<const RegistryKey*> subkeys = found->Subkeys();
    // Indices start at 0, e.g. three subkeys answer 0..2 and ERROR_NO_MORE_ITEMS at 3; each call
    // refreshes, so the list can shift between calls when the file changes.
    if (index >= quint32(subkeys.size()))
        return ERROR_NO_MORE_ITEMS;
    name = subkeys[qsizetype(index)]->name;
    return ERROR_SUCCESS;
}

qint32 FileRegistryStore::EnumValue(HKEY key, quint32 index, QString& name, quint32& type,
                                    QByteArray& data) {
    qint32 status;
    const RegistryKey* found = KeyOf(key, KEY_QUERY_VALUE, status);
    if (!found)
        return status;
    if (index >= quint32(found->Values().size()))
        return ERROR_NO_MORE_ITEMS;
    const RegistryValue& value = found->Values()[qsizetype(index)];
    name = value.name;
    type = value.type;
    data = value.data;
    return ERROR_SUCCESS;
}

qint32 FileRegistryStore::SetValue(HKEY key, const QString& name, quint32 type,
                                   const QByteArray& data) {
    Handle handle;
    if (!Lookup(key, handle))
        return ERROR_INVALID_HANDLE;
    // Rights and the value name are checked before Mutate, so a refused call never touches the
    // folder or the file.
    if ((handle.access & KEY_SET_VALUE) == 0)
        return ERROR_ACCESS_DENIED;
    if (!IsValidValueName(name))
        return ERROR_INVALID_PARAMETER;
    return Mutate([&](bool& changed) {
        // The names are resolved again inside Mutate because the tree was just reloaded under the
        // lock.
        RegistryKey* found = Resolve(handle.names);
        if (!found)
            return isRoot(key) ? ERROR_FILE_NOT_FOUND : ERROR_KEY_DELETED;
        // Values change only on a key with Full access, even when the handle holds KEY_SET_VALUE.
        if (found->access != KeyAccess::Full)
            return ERROR_ACCESS_DENIED;
        found->SetValue(name, type, data);
        changed = true;
        return ERROR_SUCCESS;
    });
}

qint32 FileRegistryStore::DeleteValue(HKEY key, const QString& name) {
    Handle handle;
    if (!Lookup(key, handle))
        return ERROR_INVALID_HANDLE;
    if ((handle.access & KEY_SET_VALUE) == 0)
        return ERROR_ACCESS_DENIED;
    return Mutate([&](bool& changed) {
        RegistryKey* found = Resolve(handle.names);
        if (!found)
            return isRoot(key) ? ERROR_FILE_NOT_FOUND : ERROR_KEY_DELETED;
        if (found->access != KeyAccess::Full)
            return ERROR_ACCESS_DENIED;
        // Removing a value that is not there leaves changed false, so nothing is saved.
        if (!found->RemoveValue(name))
            return ERROR_FILE_NOT_FOUND;
        changed = true;
        return ERROR_SUCCESS;
    });
}

qint32 FileRegistryStore::DeleteKey(HKEY parent, const QString& subKey) {
    Handle handle;
    if (!Lookup(parent, handle))
        return ERROR_INVALID_HANDLE;
    QStringList names;
    if (const qint32 status = SplitKeyPath(subKey, names); status != ERROR_SUCCESS)
        return status;
    // An empty path would name the handle's own key, and deleting that is refused.
    if (names.isEmpty())
        return ERROR_BAD_PATHNAME;
    return Mutate([&](bool& changed) {
        // The owner is the handle's names plus every name but the last, e.g. handle A with subKey
        // B\C resolves A\B and removes C from it.
        RegistryKey* owner = Resolve(handle.names + names.mid(0, names.size() - 1));
        RegistryKey* key = owner ? owner->Subkey(names.last()) : nullptr;
        if (!key)
            return ERROR_FILE_NOT_FOUND;
        // Only a leaf key with Full access can be deleted; a key that has subkeys answers
        // ERROR_ACCESS_DENIED.
        if (key->SubkeyCount() > 0 || key->access != KeyAccess::Full)
            return ERROR_ACCESS_DENIED;
        owner->RemoveSubkey(names.last());
        changed = true;
        return ERROR_SUCCESS;
    });
}

QList<RegFileError> FileRegistryStore::Import(const QByteArray& bytes) {
    QList<RegFileError> importErrors;
    const qint32 status = Mutate([&](bool& changed) {
        // The import is applied to a clone, so a faulty line drops only the copy and leaves the
        // live tree whole.
        std::unique_ptr<RegistryKey> copy = top->Clone();
        importErrors = ApplyRegFile(bytes, *copy);
        if (!importErrors.isEmpty())
            return ERROR_INVALID_PARAMETER;
        top = std::move(copy);
        changed = true;
        return ERROR_SUCCESS;
    });
    // A failure with no parse errors (lock, load or save) still answers one error that names the
    // status.
    if (status != ERROR_SUCCESS && importErrors.isEmpty())
        importErrors.append(
            {0, QStringLiteral("the store cannot be written (error %1)").arg(status)});
    return importErrors;
}

QByteArray FileRegistryStore::Export(RegFileEncoding encoding) {
    // Export and FileErrors refresh without the lock and read whatever the file holds at that
    // moment.
    Refresh();
    return WriteRegFile(*top, encoding);
}

QList<RegFileError> FileRegistryStore::FileErrors() {
    Refresh();
    return errors;
}

} // namespace Registry
