/*
 * Finds the executable's directory from an override, the application object or /proc/self/exe, and
 * derives the installation folder from a trailing "Bin" component.
 */
#include "platform/ExecutableDirectory.h"

#include <QCoreApplication>
#include <QFileInfo>

namespace {
QString& overridden() {
    static QString dir;
    return dir;
}
} // namespace

QString ExecutableDirectory() {
    if (!overridden().isEmpty())
        return overridden();
    if (QCoreApplication::instance())
        return QCoreApplication::applicationDirPath();
    // Before the application object exists the kernel still knows the file.
    return QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath().section(u'/', 0, -2);
}

QString InstallationDirectory() {
    const QString dir = ExecutableDirectory();
    const qsizetype slash = dir.lastIndexOf(u'/');
    // Example: /opt/app/Bin gives /opt/app, /Bin gives "/", and a bare "Bin" or a build-tree
    // folder gives empty.
    if (slash < 0 || QStringView(dir).mid(slash + 1) != u"Bin")
        return QString();
    return slash == 0 ? QStringLiteral("/") : dir.left(slash);
}

void SetExecutableDirectory(const QString& dir) {
    QString d = dir;
    // Trailing slashes are stripped so the answer has none, but a lone "/" is kept.
    while (d.size() > 1 && d.endsWith(u'/'))
        d.chop(1);
    overridden() = d;
}
