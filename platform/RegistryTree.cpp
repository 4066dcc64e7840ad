/*
 * Holds one key's subkeys and values in memory, and checks the key paths and value names the store
 * accepts. Subkeys live in a map keyed by folded name, which gives their stable order. Values sit
 * in a list with a parallel removed-flag list and a hash from folded name to list position.
 * Removing a value only marks its slot, so the positions of later values stay valid. The const
 * readers Values and FindValue compact the list lazily first, so callers never see a removed slot.
 */
#include "platform/RegistryTree.h"

#include "platform/RegistryStore.h"

namespace Registry {

QString FoldName(const QString& name) {
    // Names are compared in this folded form, so "Run" and "RUN" fold to the same string.
    return name.toCaseFolded();
}

RegistryKey* RegistryKey::Subkey(const QString& subName) const {
    auto it = subkeys.find(FoldName(subName));
    return it == subkeys.end() ? nullptr : it->second.get();
}

RegistryKey& RegistryKey::AddSubkey(const QString& subName) {
    // operator[] inserts an empty slot, and only a null slot is filled. Asking for "foo" after
    // "Foo" returns the existing key with its case and contents.
    auto& slot = subkeys[FoldName(subName)];
    if (!slot)
        slot = std::make_unique<RegistryKey>(subName);
    return *slot;
}

bool RegistryKey::RemoveSubkey(const QString& subName) {
    // Erasing the unique_ptr destroys the whole subtree below the key.
    return subkeys.erase(FoldName(subName)) > 0;
}

QList<const RegistryKey*> RegistryKey::Subkeys() const {
    QList<const RegistryKey*> list;
    list.reserve(qsizetype(subkeys.size()));
    for (const auto& [folded, key] : subkeys)
        list.append(key.get());
    return list;
}

// This is const so the readers can call it; it only touches the mutable members. Example: values
// [A, B, C] with B removed become [A, C], with A at 0 and C at 1.
void RegistryKey::Compact() const {
    if (removedCount == 0)
        return;
    QList<RegistryValue> live;
    live.reserve(values.size() - removedCount);
    index.clear();
    for (qsizetype i = 0; i < values.size(); ++i) {
        if (removed[i])
            continue;
        index.insert(FoldName(values[i].name), live.size());
        live.append(std::move(values[i]));
    }
    values = std::move(live);
    removed = QList<bool>(values.size(), false);
    removedCount = 0;
}

const QList<RegistryValue>& RegistryKey::Values() const {
    Compact();
    return values;
}

int RegistryKey::FindValue(const QString& valueName) const {
    Compact();
    return int(index.value(FoldName(valueName), -1));
}

void RegistryKey::SetValue(const QString& valueName, quint32 type, const QByteArray& data) {
    const QString folded = FoldName(valueName);
    const auto it = index.constFind(folded);
    // The index holds only live places, so a hit is always a live slot. It is updated in place,
    // keeping the value's position and the case of its name.
    if (it != index.constEnd()) {
        values[*it].type = type;
        values[*it].data = data;
        return;
    }
    // A new value goes after any removed slots; compaction later keeps this order.
    index.insert(folded, values.size());
    values.append({valueName, type, data});
    removed.append(false);
}

bool RegistryKey::RemoveValue(const QString& valueName) {
    const auto it = index.find(FoldName(valueName));
    if (it == index.end())
        return false;
    removed[*it] = true;
    // Clearing the slot frees its data now, while the flag keeps later positions valid.
    values[*it] = RegistryValue{};
    ++removedCount;
    index.erase(it);
    return true;
}

std::unique_ptr<RegistryKey> RegistryKey::Clone() const {
    auto copy = std::make_unique<RegistryKey>(name);
    copy->access = access;
    // Values() compacts first, so the removed flags and index copied next match the copied list.
    // Copying them before this call would pair stale flags with a compacted list.
    copy->values = Values();
    copy->removed = removed;
    copy->index = index;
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
    // The whole path is checked once for characters no name may hold.
    if (path.startsWith(u'\\') || path.startsWith(u'/') || unwritable(path))
        return ERROR_BAD_PATHNAME;
    QString trimmed = path;
    // Only one trailing backslash is dropped: "A\B\" gives A, B, but "A\\" leaves an empty last
    // name, which is refused.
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
    // names was cleared on entry, so every refusal leaves it empty.
    names = parts;
    return ERROR_SUCCESS;
}

bool IsValidValueName(const QString& name) {
    return name.size() <= kMaxValueNameLength && !unwritable(name);
}

} // namespace Registry
