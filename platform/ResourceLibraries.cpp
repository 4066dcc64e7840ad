/*
 * Loads language libraries and answers texts from them by handle. LoadLibraryA turns the name into
 * a native path, resolves it case-insensitively and reads it with a size cap. It parses the string
 * table and files it in a process-wide map under a fresh handle. LoadStringA and FreeLibrary look
 * tables up in that same map. Each library's texts are held in memory from load to free, and no
 * file is read again.
 */
#include "platform/ResourceLibraries.h"

#include "platform/NativePath.h"
#include "platform/RegularFile.h"
#include "platform/StringTableReader.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <map>
#include <optional>

namespace ResourceLibraries {

namespace {
constexpr qint64 kMaxLibrarySize = 64 * 1024 * 1024;

struct Loaded {
    std::map<quint32, StringTable> libraries;
    // The next handle to try; starting at 1 keeps 0 free as the failure answer.
    quint32 next = 1;
};

Loaded& loaded() {
    static Loaded l;
    return l;
}

// The path itself, or the one file in its directory whose name matches
// without regard to case.
QString findFile(const QString& path) {
    if (QFileInfo::exists(path))
        return path;
    const QFileInfo info(path);
    // Hidden and system entries are listed too, so such a file is also found by a case-insensitive
    // match.
    const QStringList names = info.dir().entryList(QDir::Files | QDir::Hidden | QDir::System);
    QString found;
    for (const QString& name : names) {
        if (name.compare(info.fileName(), Qt::CaseInsensitive) != 0)
            continue;
        // Two matches, say "a.dll" and "A.DLL" for "a.Dll", refuse the load rather than pick one.
        if (!found.isEmpty())
            return QString(); // ambiguous
        found = info.dir().filePath(name);
    }
    return found;
}

} // namespace

quint32 LoadLibraryA(const QString& lpLibFileName) {
    const std::optional<QString> native = NativePath(lpLibFileName);
    if (!native || native->isEmpty())
        return 0;
    const QString path = findFile(*native);
    if (path.isEmpty())
        return 0;
    const std::optional<QByteArray> bytes = ReadRegularFile(path, kMaxLibrarySize);
    if (!bytes)
        return 0;
    std::optional<StringTable> table = ReadStringTable(*bytes);
    if (!table)
        return 0;
    Loaded& l = loaded();
    // Skips 0 once the counter wraps, and any handle still in use.
    while (l.next == 0 || l.libraries.count(l.next))
        ++l.next;
    const quint32 handle = l.next++;
    l.libraries.emplace(handle, std::move(*table));
    return handle;
}

qint32 LoadStringA(quint32 hInstance, quint32 uID, QString& lpBuffer, qint32 cchBufferMax) {
    lpBuffer.clear();
    auto it = loaded().libraries.find(hInstance);
    if (it == loaded().libraries.end() || cchBufferMax < 2)
        return 0;
    const QString* text = it->second.Find(uID);
    if (!text)
        return 0;
    // Example: a 10-character text with cchBufferMax 5 gives 4 characters, or 3 when the fourth is
    // a high surrogate.
    qsizetype count = std::min<qsizetype>(text->size(), cchBufferMax - 1);
    if (count < text->size() && count > 0 && text->at(count - 1).isHighSurrogate())
        --count;
    lpBuffer = text->left(count);
    return qint32(count);
}

bool FreeLibrary(quint32 hLibModule) {
    return loaded().libraries.erase(hLibModule) > 0;
}

int LoadedLibraryCount() {
    return int(loaded().libraries.size());
}

} // namespace ResourceLibraries
