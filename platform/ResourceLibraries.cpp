#include "platform/ResourceLibraries.h"

#include "platform/NativePath.h"
#include "platform/StringTableReader.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <map>
#include <cerrno>
#include <fcntl.h>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace ResourceLibraries {

namespace {
constexpr qint64 kMaxLibrarySize = 64 * 1024 * 1024;

struct Loaded {
    std::map<quint32, StringTable> libraries;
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
    const QStringList names = info.dir().entryList(QDir::Files | QDir::Hidden | QDir::System);
    QString found;
    for (const QString& name : names) {
        if (name.compare(info.fileName(), Qt::CaseInsensitive) != 0)
            continue;
        if (!found.isEmpty())
            return QString(); // ambiguous
        found = info.dir().filePath(name);
    }
    return found;
}

// The bytes of the regular file at path, read from one open: what is checked
// is what is read. Opening never waits (a FIFO is opened without blocking and
// then refused), and a file larger than the limit is not read.
std::optional<QByteArray> readRegularFile(const QString& path) {
    const int fd =
        ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    struct stat st {};
    std::optional<QByteArray> bytes;
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size <= kMaxLibrarySize) {
        QByteArray data;
        data.resize(qsizetype(st.st_size) + 1);
        qsizetype done = 0;
        bool ok = true;
        while (done < data.size()) {
            const ssize_t n = ::read(fd, data.data() + done, size_t(data.size() - done));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0) {
                ok = n == 0;
                break;
            }
            done += n;
        }
        // A file that grew while it was read is being written: refused too.
        if (ok && done < data.size()) {
            data.truncate(done);
            bytes = std::move(data);
        }
    }
    ::close(fd);
    return bytes;
}
} // namespace

quint32 LoadLibraryA(const QString& lpLibFileName) {
    const std::optional<QString> native = NativePath(lpLibFileName);
    if (!native || native->isEmpty())
        return 0;
    const QString path = findFile(*native);
    if (path.isEmpty())
        return 0;
    const std::optional<QByteArray> bytes = readRegularFile(path);
    if (!bytes)
        return 0;
    std::optional<StringTable> table = ReadStringTable(*bytes);
    if (!table)
        return 0;
    Loaded& l = loaded();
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
