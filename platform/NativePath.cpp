/*
 * Refuses a path that names a drive or a network share, and turns every backslash of any other
 * path into a slash.
 */
#include "platform/NativePath.h"

std::optional<QString> NativePath(const QString& path) {
    const bool drive =
        path.size() >= 2 && path[1] == u':' && path[0].unicode() < 128 && path[0].isLetter();
    const bool share = path.startsWith(QStringLiteral("\\\\"));
    if (drive || share)
        return std::nullopt;
    QString native = path;
    native.replace(u'\\', u'/');
    return native;
}
