#pragma once

#include "platform/RegistryStore.h"

#include <QByteArray>
#include <QString>

// The registry calls the agent makes, with their byte-oriented contracts, on
// CurrentRegistryStore(). Texts handed in and out as bytes use UTF-8, this
// platform's counterpart of the ANSI code page: string data (REG_SZ,
// REG_EXPAND_SZ, REG_MULTI_SZ) are converted from and to the store's UTF-16,
// NUL characters included. Every call answers a status code and never raises.
namespace Registry {

qint32 RegOpenKeyExA(HKEY hKey, const QString& lpSubKey, quint32 ulOptions, quint32 samDesired,
                     HKEY& phkResult);

// Option REG_OPTION_NON_VOLATILE (0) is the only one; lpClass is not kept.
// *lpdwDisposition: 1 (REG_CREATED_NEW_KEY) or 2 (REG_OPENED_EXISTING_KEY).
qint32 RegCreateKeyExA(HKEY hKey, const QString& lpSubKey, quint32 Reserved, const QString& lpClass,
                       quint32 dwOptions, quint32 samDesired, const void* lpSecurityAttributes,
                       HKEY& phkResult, quint32* lpdwDisposition = nullptr);

qint32 RegCloseKey(HKEY hKey);

// Copies the value's data into lpData, which holds lpcbData bytes, and sets
// lpcbData to the data's size. Data larger than lpcbData answer ERROR_MORE_DATA
// and copy nothing. lpData may be null to ask for the size alone.
qint32 RegQueryValueExA(HKEY hKey, const QString& lpValueName, quint32* lpType, char* lpData,
                        quint32& lpcbData);

// Copies the name of subkey dwIndex with a terminating NUL into lpName, which
// holds cchName bytes; a name that does not fit answers ERROR_MORE_DATA.
qint32 RegEnumKeyA(HKEY hKey, quint32 dwIndex, char* lpName, quint32 cchName);

// Value dwIndex: its name, type and data (converted as above), without limits.
qint32 RegEnumValueA(HKEY hKey, quint32 dwIndex, QString& lpValueName, quint32& lpType,
                     QByteArray& lpData);

// Writes exactly the bytes given; no NUL is added.
qint32 RegSetValueExA(HKEY hKey, const QString& lpValueName, quint32 Reserved, quint32 dwType,
                      const QByteArray& lpData);

qint32 RegDeleteValueA(HKEY hKey, const QString& lpValueName);

// Deletes a key without subkeys.
qint32 RegDeleteKeyA(HKEY hKey, const QString& lpSubKey);

inline constexpr quint32 REG_OPTION_NON_VOLATILE = 0;
inline constexpr quint32 REG_CREATED_NEW_KEY = 1;
inline constexpr quint32 REG_OPENED_EXISTING_KEY = 2;

} // namespace Registry
