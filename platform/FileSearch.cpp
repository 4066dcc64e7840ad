/*
 * Decides whether a normal file matches a path: it converts the path with NativePath and splits
 * off the last part. A plain name is checked with stat directly, and a wildcard pattern is matched
 * against each entry of its directory.
 */
#include "platform/FileSearch.h"

#include "platform/NativePath.h"

#include <QDirIterator>
#include <QFile>
#include <sys/stat.h>

namespace FileSearch {

namespace {
bool hasWildcard(const QString& s) {
    return s.contains(u'*') || s.contains(u'?');
}

bool isNormalFile(const QString& path, const QString& name) {
    struct stat st {};
    return !name.startsWith(u'.') && ::stat(QFile::encodeName(path).constData(), &st) == 0 &&
           S_ISREG(st.st_mode);
}
} // namespace

bool MatchesWildcard(const QString& name, const QString& pattern) {
    // "*.*" is a special case that matches every name, including one with no dot.
    if (pattern == u"*.*")
        return true;
    // Greedy match with one step back to the last "*": linear for these patterns.
    qsizetype n = 0, p = 0, starP = -1, starN = 0;
    while (n < name.size()) {
        if (p < pattern.size() && (pattern[p] == u'?' || pattern[p] == name[n])) {
            ++n;
            ++p;
        } else if (p < pattern.size() && pattern[p] == u'*') {
            starP = p++;
            starN = n;
        } else if (starP >= 0) {
            // On a mismatch after a star, the star takes one more character and matching resumes
            // past it, e.g. name "ab.c" with "*.c" grows the star over "a" and "b" until ".c"
            // lines up.
            p = starP + 1;
            n = ++starN;
        } else {
            return false;
        }
    }
    // Stars left at the end of the pattern match the empty rest of the name.
    while (p < pattern.size() && pattern[p] == u'*')
        ++p;
    return p == pattern.size();
}

bool NormalFileExists(const QString& path) {
    const std::optional<QString> native = NativePath(path);
    if (!native || native->isEmpty() || native->endsWith(u'/'))
        return false;
    const qsizetype slash = native->lastIndexOf(u'/');
    const QString dir =
        slash < 0 ? QStringLiteral(".") : (slash == 0 ? QStringLiteral("/") : native->left(slash));
    const QString pattern = native->mid(slash + 1);
    if (hasWildcard(dir))
        return false;
    if (!hasWildcard(pattern))
        return isNormalFile(*native, pattern);
    // Hidden and System entries are listed as well; isNormalFile then refuses dot names and
    // anything that stat does not show as a regular file.
    QDirIterator it(dir, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    while (it.hasNext()) {
        const QString found = it.next();
        const QString name = it.fileName();
        if (MatchesWildcard(name, pattern) && isNormalFile(found, name))
            return true;
    }
    return false;
}

} // namespace FileSearch
