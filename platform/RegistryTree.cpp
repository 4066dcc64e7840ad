#include "platform/RegistryTree.h"

#include "platform/RegistryStore.h"

namespace Registry {

QString FoldName(const QString& name) {
    return name.toCaseFolded();
}

RegistryKey* RegistryKey::Subkey(const QString& subName) const {
    auto it = subkeys.find(FoldName(subName));
    return it == subkeys.end() ? nullptr : it->second.get();
}

RegistryKey& RegistryKey::AddSubkey(const QString& subName) {
    auto& slot = subkeys[FoldName(subName)];
    if (!slot)
        slot = std::make_unique<RegistryKey>(subName);
    return *slot;
}

bool RegistryKey::RemoveSubkey(const QString& subName) {
    return subkeys.erase(FoldName(subName)) > 0;
}

QList<const RegistryKey*> RegistryKey::Subkeys() const {
    QList<const RegistryKey*> list;
    list.reserve(qsizetype(subkeys.size()));
    for (const auto& [folded, key] : subkeys)
        list.append(key.get());
    return list;
}

int RegistryKey::FindValue(const QString& valueName) const {
    for (int i = 0; i < values.size(); ++i)
        if (values[i].name.compare(valueName, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

void RegistryKey::SetValue(const QString& valueName, quint32 type, const QByteArray& data) {
    const int i = FindValue(valueName);
    if (i >= 0) {
        values[i].type = type;
        values[i].data = data;
    } else {
        values.append({valueName, type, data});
    }
}

bool RegistryKey::RemoveValue(const QString& valueName) {
    const int i = FindValue(valueName);
    if (i < 0)
        return false;
    values.removeAt(i);
    return true;
}

std::unique_ptr<RegistryKey> RegistryKey::Clone() const {
    auto copy = std::make_unique<RegistryKey>(name);
    copy->access = access;
    copy->values = values;
    for (const auto& [folded, key] : subkeys)
        copy->subkeys.emplace(folded, key->Clone());
    return copy;
}

namespace {
// Names the store file cannot hold as written: NUL, line breaks, and UTF-16
// that is not valid (it has no UTF-8 form).
bool unwritable(const QString& s) {
    for (QChar c : s)
        if (c == u'\0' || c == u'\r' || c == u'\n')
            return true;
    return !QStringView(s).isValidUtf16();
}
} // namespace

qint32 SplitKeyPath(const QString& path, QStringList& names) {
    names.clear();
    if (path.isEmpty())
        return ERROR_SUCCESS;
    if (path.startsWith(u'\\') || path.startsWith(u'/') || unwritable(path))
        return ERROR_BAD_PATHNAME;
    QString trimmed = path;
    if (trimmed.endsWith(u'\\'))
        trimmed.chop(1);
    const QStringList parts = trimmed.split(u'\\');
    if (parts.size() > kMaxKeyDepth)
        return ERROR_BAD_PATHNAME;
    for (const QString& part : parts) {
        if (part.isEmpty() || part == u"." || part == u".." || part.startsWith(u'/') ||
            part.size() > kMaxKeyNameLength)
            return ERROR_BAD_PATHNAME;
    }
    names = parts;
    return ERROR_SUCCESS;
}

bool IsValidValueName(const QString& name) {
    return name.size() <= kMaxValueNameLength && !unwritable(name);
}

} // namespace Registry
