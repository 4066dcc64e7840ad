// Paths and files: the host's temporary directory, file search, path texts
// and directories.
#include "support/modUtilities.h"

#include "platform/AgentError.h"
#include "platform/FileSearch.h"
#include "platform/NativePath.h"
#include "support/RegEntry.h"

#include <QDir>
#include <QFileInfo>

namespace {
// Spaces only, as the settings are written by hand; tabs stay.
QString trimSpaces(const QString& s) {
    // Only ' ' is stripped from either end: a value ending in a tab followed by a space loses the
    // space and keeps the tab.
    qsizetype first = 0, last = s.size();
    while (first < last && s[first] == u' ')
        ++first;
    while (last > first && s[last - 1] == u' ')
        --last;
    return s.mid(first, last - first);
}

bool isSeparator(QChar c) {
    return c == u'\\' || c == u'/';
}

// lastIndexOf answers -1 when the character is absent, so the result is -1 only when neither
// separator occurs; "a/b\c" gives 3.
qsizetype lastSeparator(const QString& s) {
    return std::max(s.lastIndexOf(u'\\'), s.lastIndexOf(u'/'));
}

// An empty result stands for a path NativePath rejects. Callers test for it because an empty path
// given to QFileInfo or QDir means the current directory.
QString native(const QString& path) {
    const std::optional<QString> p = NativePath(path);
    return p ? *p : QString();
}
} // namespace

QString TempDirectory() {
    RegEntry reg;
    reg.OpenKey(QStringLiteral("Velmarin\\Settings"));
    return trimSpaces(reg.GetString(QStringLiteral("TempDirectory")));
}

bool FileExists(const QString& sPath) {
    return FileSearch::NormalFileExists(sPath);
}

QString GetDirectoryPart(const QString& sPath) {
    const qsizetype at = lastSeparator(sPath);
    return at < 0 ? QString() : sPath.left(at);
}

// With no separator the index is -1 and mid(0) is the whole text; a path ending in a separator
// gives an empty name.
QString GetFileNamePart(const QString& sPath) {
    return sPath.mid(lastSeparator(sPath) + 1);
}

QString GetParentDirectory(const QString& sPath) {
    QString path = sPath;
    if (!path.isEmpty() && isSeparator(path.back()))
        path.chop(1);
    // Only one trailing separator is dropped: "C:\a\\" becomes "C:\a\" and gives "C:\a".
    return GetDirectoryPart(path);
}

QString BuildPath(const QString& sDirectory, const QString& sFile) {
    return AddBackslash(sDirectory.trimmed()) + sFile.trimmed();
}

QString AddBackslash(const QString& sPath) {
    if (!sPath.isEmpty() && isSeparator(sPath.back()))
        return sPath;
    // An empty path gives "\", so BuildPath("", "f") gives "\f".
    return sPath + u'\\';
}

bool DirectoryExists(const QString& sPath) {
    const QString path = native(sPath);
    return !path.isEmpty() && QFileInfo(path).isDir();
}

QString ValidDirectory(const QString& sPath) {
    if (DirectoryExists(sPath))
        return sPath;
    // QDir::tempPath uses "/"; the size test keeps "/" itself when the temporary directory is the
    // root.
    QString temp = QDir::tempPath();
    if (temp.size() > 1 && temp.endsWith(u'/'))
        temp.chop(1);
    return temp;
}

QString GetShortPath(const QString&) {
    throw AgentError(53, QStringLiteral("modUtilities.GetShortPath"),
                     QStringLiteral("File not found"));
}

QStringList GetSubdirectories(const QString& sPath) {
    const QString path = native(sPath);
    if (path.isEmpty())
        return {};
    // Hidden directories are listed, "." and ".." are not.
    return QDir(path).entryList(QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
}

bool DeleteDirectory(const QString& sPath) {
    const QString path = native(sPath);
    // A symbolic link to a directory is refused here, so removeRecursively never starts inside a
    // linked tree.
    if (path.isEmpty() || !QFileInfo(path).isDir() || QFileInfo(path).isSymLink())
        return false;
    // The canonical form resolves "." , ".." and links, so a path such as "/tmp/.." also counts as
    // the root.
    if (QFileInfo(path).canonicalFilePath() == QStringLiteral("/"))
        return false;
    return QDir(path).removeRecursively();
}
