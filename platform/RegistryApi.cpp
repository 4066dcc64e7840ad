/*
 * Offers Windows-style narrow registry calls on top of the current registry store, converting text
 * data at the boundary. The store keeps REG_SZ, REG_EXPAND_SZ and REG_MULTI_SZ data as UTF-16LE,
 * while callers pass and receive it as UTF-8. toStored converts on the way in and toBytes on the
 * way out, and other types pass through unchanged. Key handles come from the store's OpenKey and
 * CreateKey and go back through its CloseKey.
 */
#include "platform/RegistryApi.h"

#include <QtEndian>
#include <cstring>

namespace Registry {

namespace {
bool isText(quint32 type) {
    return type == REG_SZ || type == REG_EXPAND_SZ || type == REG_MULTI_SZ;
}

// UTF-16LE as stored -> UTF-8 (an odd last byte is dropped).
QByteArray toBytes(quint32 type, const QByteArray& stored) {
    if (!isText(type))
        return stored;
    // Each byte pair becomes one unit, and size / 2 drops an odd last byte. A stored terminator
    // becomes a zero byte: 61 00 00 00 gives "a\0".
    QString text(stored.size() / 2, Qt::Uninitialized);
    for (qsizetype i = 0; i < text.size(); ++i)
        text[i] = QChar(qFromLittleEndian<quint16>(stored.constData() + 2 * i));
    return text.toUtf8();
}

QByteArray toStored(quint32 type, const QByteArray& bytes) {
    if (!isText(type))
        return bytes;
    // No terminator is added, so a caller's trailing NUL byte becomes the stored NUL unit.
    const QString text = QString::fromUtf8(bytes);
    QByteArray stored(text.size() * 2, Qt::Uninitialized);
    for (qsizetype i = 0; i < text.size(); ++i)
        qToLittleEndian<quint16>(text[i].unicode(), stored.data() + 2 * i);
    return stored;
}
} // namespace

qint32 RegOpenKeyExA(HKEY hKey, const QString& lpSubKey, quint32, quint32 samDesired,
                     HKEY& phkResult) {
    return CurrentRegistryStore().OpenKey(hKey, lpSubKey, samDesired, phkResult);
}

qint32 RegCreateKeyExA(HKEY hKey, const QString& lpSubKey, quint32, const QString&,
                       quint32 dwOptions, quint32 samDesired, const void*, HKEY& phkResult,
                       quint32* lpdwDisposition) {
    // The handle is cleared first, so a failed call leaves no stale handle.
    phkResult = 0;
    // Only non-volatile keys are accepted, and any other option fails before the store is touched.
    if (dwOptions != REG_OPTION_NON_VOLATILE)
        return ERROR_INVALID_PARAMETER;
    bool created = false;
    const qint32 status =
        CurrentRegistryStore().CreateKey(hKey, lpSubKey, samDesired, phkResult, &created);
    if (status == ERROR_SUCCESS && lpdwDisposition)
        *lpdwDisposition = created ? REG_CREATED_NEW_KEY : REG_OPENED_EXISTING_KEY;
    return status;
}

qint32 RegCloseKey(HKEY hKey) {
    return CurrentRegistryStore().CloseKey(hKey);
}

qint32 RegQueryValueExA(HKEY hKey, const QString& lpValueName, quint32* lpType, char* lpData,
                        quint32& lpcbData) {
    quint32 type = 0;
    QByteArray stored;
    const qint32 status = CurrentRegistryStore().QueryValue(hKey, lpValueName, type, stored);
    if (status != ERROR_SUCCESS)
        return status;
    const QByteArray bytes = toBytes(type, stored);
    if (lpType)
        *lpType = type;
    // On entry lpcbData holds the room in lpData, and on return the size needed. The size is
    // always reported, so a null lpData works as a size query, and too little room answers
    // ERROR_MORE_DATA.
    const quint32 room = lpcbData;
    lpcbData = quint32(bytes.size());
    if (!lpData)
        return ERROR_SUCCESS;
    if (quint32(bytes.size()) > room)
        return ERROR_MORE_DATA;
    std::memcpy(lpData, bytes.constData(), size_t(bytes.size()));
    return ERROR_SUCCESS;
}

qint32 RegEnumKeyA(HKEY hKey, quint32 dwIndex, char* lpName, quint32 cchName) {
    QString name;
    const qint32 status = CurrentRegistryStore().EnumKey(hKey, dwIndex, name);
    if (status != ERROR_SUCCESS)
        return status;
    const QByteArray bytes = name.toUtf8();
    // cchName must hold the UTF-8 bytes plus a NUL: "abc" needs 4.
    if (quint32(bytes.size()) + 1 > cchName)
        return ERROR_MORE_DATA;
    // The copy includes the NUL terminator that QByteArray keeps after its data.
    std::memcpy(lpName, bytes.constData(), size_t(bytes.size()) + 1);
    return ERROR_SUCCESS;
}

qint32 RegEnumValueA(HKEY hKey, quint32 dwIndex, QString& lpValueName, quint32& lpType,
                     QByteArray& lpData) {
    QByteArray stored;
    const qint32 status =
        CurrentRegistryStore().EnumValue(hKey, dwIndex, lpValueName, lpType, stored);
    if (status == ERROR_SUCCESS)
        lpData = toBytes(lpType, stored);
    return status;
}

qint32 RegSetValueExA(HKEY hKey, const QString& lpValueName, quint32, quint32 dwType,
                      const QByteArray& lpData) {
    // UTF-8 text becomes UTF-16LE before the store sees it.
    return CurrentRegistryStore().SetValue(hKey, lpValueName, dwType, toStored(dwType, lpData));
}

qint32 RegDeleteValueA(HKEY hKey, const QString& lpValueName) {
    return CurrentRegistryStore().DeleteValue(hKey, lpValueName);
}

qint32 RegDeleteKeyA(HKEY hKey, const QString& lpSubKey) {
    return CurrentRegistryStore().DeleteKey(hKey, lpSubKey);
}

} // namespace Registry
