/*
 * Writes surface points as a binary little-endian PLY. The vertex bytes are built first, because
 * the header's vertex count is known only after the points without a surface point have been
 * skipped. The header and body then go through one QSaveFile, which either replaces the file or
 * leaves it as it was.
 */
#include "hostapp/PointCloudFile.h"

#include <QSaveFile>
#include <QtEndian>
#include <stdexcept>

namespace {
// Bytes are put in little-endian order whatever the host's byte order, as the header's format line
// declares.
void put(QByteArray& out, double v) {
    char bytes[sizeof(double)];
    qToLittleEndian(v, bytes);
    out.append(bytes, sizeof bytes);
}
void put(QByteArray& out, qint32 v) {
    char bytes[sizeof(qint32)];
    qToLittleEndian(v, bytes);
    out.append(bytes, sizeof bytes);
}
} // namespace

void WritePointCloud(const QString& path, const QList<ReportedPoint>& points,
                     const QList<std::optional<SurfacePoint>>& surface, const QString& unit) {
    QByteArray body;
    qsizetype count = 0;
    for (qsizetype i = 0; i < points.size(); ++i) {
        // value(i) gives an empty optional past the end of `surface`, so a shorter surface list
        // simply skips the remaining points.
        const std::optional<SurfacePoint> s = surface.value(i);
        if (!s)
            continue;
        // The order matches the header's properties: position first, then normal.
        for (double v : {s->point.x, s->point.y, s->point.z, s->normal.x, s->normal.y, s->normal.z})
            put(body, v);
        // The scan number is narrowed to 32 bits for the header's "int" property.
        put(body, qint32(points[i].scan));
        ++count;
    }
    const QByteArray header =
        QByteArrayLiteral("ply\n"
                          "format binary_little_endian 1.0\n"
                          "comment AgentMorvane surface-compensated points, unit ") +
        unit.toLatin1() +
        QByteArrayLiteral("\n"
                          "element vertex ") +
        QByteArray::number(count) +
        QByteArrayLiteral("\n"
                          "property double x\n"
                          "property double y\n"
                          "property double z\n"
                          "property double nx\n"
                          "property double ny\n"
                          "property double nz\n"
                          "property int scan\n"
                          "end_header\n");
    // Any failed write, or a short one, skips the commit, so the existing file stays; the error
    // text carries the file's own error string.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(header) != header.size() ||
        file.write(body) != body.size() || !file.commit())
        throw std::runtime_error(QStringLiteral("cannot write the point cloud \"%1\" (%2)")
                                     .arg(path, file.errorString())
                                     .toStdString());
}
