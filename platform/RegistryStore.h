#pragma once

#include <QByteArray>
#include <QString>
#include <memory>

// The registry as the agent sees it: keys below predefined roots, each with
// named values of a type and raw data. Members answer a Windows status code
// (ERROR_SUCCESS = 0) and never raise. String data are kept as the Windows
// registry keeps them, UTF-16LE, with or without a terminating NUL; the
// byte-oriented conversion the agent reads through is in RegistryApi.h.
//
// Key and value names compare without regard to case. A key path is a list of
// names joined by "\". A path holding an empty name (except one trailing "\"),
// the name "." or "..", a name starting with "/" (so also a path starting with
// "\" or "/"), a NUL, CR or LF character, invalid UTF-16, or a name longer than
// 255 characters is refused with ERROR_BAD_PATHNAME: no name can reach outside
// the store, whatever a host hands in.
namespace Registry {
using HKEY = quint32;

// Predefined roots. HKEY_CLASSES_ROOT is the key SOFTWARE\Classes of
// HKEY_LOCAL_MACHINE, as on a machine without per-user classes.
inline constexpr HKEY HKEY_CLASSES_ROOT = 0x80000000u;
inline constexpr HKEY HKEY_CURRENT_USER = 0x80000001u;
inline constexpr HKEY HKEY_LOCAL_MACHINE = 0x80000002u;
inline constexpr HKEY HKEY_USERS = 0x80000003u;
inline constexpr HKEY HKEY_CURRENT_CONFIG = 0x80000005u;

// Access rights asked for when a key is opened.
inline constexpr quint32 KEY_QUERY_VALUE = 0x0001;
inline constexpr quint32 KEY_SET_VALUE = 0x0002;
inline constexpr quint32 KEY_CREATE_SUB_KEY = 0x0004;
inline constexpr quint32 KEY_ENUMERATE_SUB_KEYS = 0x0008;
inline constexpr quint32 KEY_NOTIFY = 0x0010;
inline constexpr quint32 KEY_CREATE_LINK = 0x0020;
inline constexpr quint32 DELETE = 0x00010000;
inline constexpr quint32 READ_CONTROL = 0x00020000;
inline constexpr quint32 WRITE_DAC = 0x00040000;
inline constexpr quint32 WRITE_OWNER = 0x00080000;
inline constexpr quint32 KEY_READ = 0x00020019;
inline constexpr quint32 KEY_WRITE = 0x00020006;
inline constexpr quint32 KEY_ALL_ACCESS = 0x000F003F;
// The rights a key marked read-only refuses.
inline constexpr quint32 kWriteRights =
    KEY_SET_VALUE | KEY_CREATE_SUB_KEY | KEY_CREATE_LINK | DELETE | WRITE_DAC | WRITE_OWNER;

// Value types.
inline constexpr quint32 REG_NONE = 0;
inline constexpr quint32 REG_SZ = 1;
inline constexpr quint32 REG_EXPAND_SZ = 2;
inline constexpr quint32 REG_BINARY = 3;
inline constexpr quint32 REG_DWORD = 4;
inline constexpr quint32 REG_DWORD_BIG_ENDIAN = 5;
inline constexpr quint32 REG_LINK = 6;
inline constexpr quint32 REG_MULTI_SZ = 7;
inline constexpr quint32 REG_QWORD = 11;

// Status codes.
inline constexpr qint32 ERROR_SUCCESS = 0;
inline constexpr qint32 ERROR_FILE_NOT_FOUND = 2;
inline constexpr qint32 ERROR_ACCESS_DENIED = 5;
inline constexpr qint32 ERROR_INVALID_HANDLE = 6;
inline constexpr qint32 ERROR_WRITE_FAULT = 29;
inline constexpr qint32 ERROR_INVALID_PARAMETER = 87;
inline constexpr qint32 ERROR_BAD_PATHNAME = 161;
inline constexpr qint32 ERROR_MORE_DATA = 234;
inline constexpr qint32 ERROR_NO_MORE_ITEMS = 259;
inline constexpr qint32 ERROR_BADDB = 1009;
inline constexpr qint32 ERROR_KEY_DELETED = 1018;

// Longest key name, and deepest key below a root.
inline constexpr int kMaxKeyNameLength = 255;
inline constexpr int kMaxKeyDepth = 512;

// Longest value name.
inline constexpr int kMaxValueNameLength = 16383;

class RegistryStore {
public:
    virtual ~RegistryStore() = default;

    // Opens the key subKey below parent (a predefined root or an open key) with
    // the rights in access; an empty subKey opens parent again.
    // Returns ERROR_FILE_NOT_FOUND when the key is missing, ERROR_ACCESS_DENIED
    // when the key refuses the rights asked for.
    virtual qint32 OpenKey(HKEY parent, const QString& subKey, quint32 access, HKEY& result) = 0;

    // Opens subKey as OpenKey does, creating every missing level first.
    // REQUIRES: parent grants KEY_CREATE_SUB_KEY when a level is missing; a key
    // marked read-only or closed refuses new subkeys (ERROR_ACCESS_DENIED).
    // *created, when given, tells whether the last level was new.
    virtual qint32 CreateKey(HKEY parent, const QString& subKey, quint32 access, HKEY& result,
                             bool* created = nullptr) = 0;

    // Closes a key opened by OpenKey or CreateKey. Predefined roots stay open.
    virtual qint32 CloseKey(HKEY key) = 0;

    // Value name (empty for the default value) of an open key: its type and data.
    virtual qint32 QueryValue(HKEY key, const QString& name, quint32& type, QByteArray& data) = 0;

    // Subkey number index (from 0) of an open key, in a stable order (by name,
    // without regard to case). ERROR_NO_MORE_ITEMS past the last.
    virtual qint32 EnumKey(HKEY key, quint32 index, QString& name) = 0;

    // Value number index (from 0), in the order the values were written.
    virtual qint32 EnumValue(HKEY key, quint32 index, QString& name, quint32& type,
                             QByteArray& data) = 0;

    // Writes (or replaces) a value. REQUIRES: key opened with KEY_SET_VALUE.
    virtual qint32 SetValue(HKEY key, const QString& name, quint32 type,
                            const QByteArray& data) = 0;

    // Deletes a value. REQUIRES: key opened with KEY_SET_VALUE.
    virtual qint32 DeleteValue(HKEY key, const QString& name) = 0;

    // Deletes the key subKey below parent. A key that still has subkeys, or
    // that is marked read-only or closed, is refused with ERROR_ACCESS_DENIED.
    virtual qint32 DeleteKey(HKEY parent, const QString& subKey) = 0;
};

// Environment variable naming the folder of the registry store.
inline constexpr char kRegistryEnvironmentVariable[] = "MORVANE_REGISTRY";

// The folder of the default store: $MORVANE_REGISTRY when set and not empty,
// else $XDG_CONFIG_HOME/morvane/registry, else ~/.config/morvane/registry.
QString RegistryFolder();

class FileRegistryStore;
// A store file that does not exist yet starts as an installer would leave it:
// Common\InstallDirectory names the installation of the running executable.
// A build tree has no installation and seeds nothing; an existing store is
// never changed.
void SeedFreshStore(FileRegistryStore& store);

// The store every registry user works with: the one installed by UseRegistryStore
// or UseRegistryFolder, else a file store in RegistryFolder() (followed when
// the environment variable changes).
RegistryStore& CurrentRegistryStore();

// Installs a store for the whole process; nullptr returns to the default.
void UseRegistryStore(std::shared_ptr<RegistryStore> store);

// Installs a file store in folder.
void UseRegistryFolder(const QString& folder);
} // namespace Registry
