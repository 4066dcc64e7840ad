#include "hostapp/ScanReport.h"

#include "host/CommandLog.h"

#include <QFile>
#include <QJsonDocument>
#include <cmath>

void WritePointsCsv(const QString& path, const QList<ReportedPoint>& points) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        throw std::runtime_error(QStringLiteral("cannot write the points file \"%1\" (%2)")
                                     .arg(path, file.errorString())
                                     .toStdString());
    file.write("scan,x,y,z,i,j,k,compensated\n");
    for (const ReportedPoint& p : points) {
        QByteArray line = QByteArray::number(p.scan);
        for (double v : {p.point.x, p.point.y, p.point.z, p.normal.x, p.normal.y, p.normal.z})
            line += ',' + JsonNumber(v);
        line += p.compensated ? ",1\n" : ",0\n";
        file.write(line);
    }
}

int PictureHeightAxis(const ScanOptions& options, const ScanResult& result) {
    for (const QString& plane : {result.plane, options.pattern.plane})
        if (HeightAxisOfPlane(plane) >= 0)
            return HeightAxisOfPlane(plane);
    const ScanPattern& p = options.pattern;
    const Vec3 n = cross(p.direction - p.start, p.end - p.start);
    const double ax = std::fabs(n.x), ay = std::fabs(n.y), az = std::fabs(n.z);
    return (az >= ax && az >= ay) ? 2 : (ax >= ay ? 0 : 1);
}

namespace {

QString num(double v) {
    return QString::number(v, 'g', 6);
}
QString vec(const Vec3& v) {
    return QStringLiteral("(%1, %2, %3)").arg(num(v.x), num(v.y), num(v.z));
}

QString partLabel(const ScanOptions& o) {
    return o.builtin ? QStringLiteral("%1 (built-in %2)").arg(o.partName, o.part->type())
                     : QStringLiteral("%1 (%2 from file)").arg(o.partName, o.part->type());
}

QString deviationText(const Deviation& d, const QList<ReportedPoint>& points, const QString& unit) {
    if (points.isEmpty())
        return QStringLiteral("none (no points)");
    bool compensated = false, centres = false;
    for (const ReportedPoint& p : points)
        (p.compensated ? compensated : centres) = true;
    const QString against =
        compensated && centres ? QStringLiteral("compensated points and ball centres")
        : compensated
            ? QStringLiteral("compensated points against the surface")
            : QStringLiteral("ball centres against the surface offset by the ball radius");
    return QStringLiteral("max %1 %3, RMS %2 %3 (%4)")
        .arg(QString::number(d.max, 'g', 3), QString::number(d.rms, 'g', 3), unit, against);
}

} // namespace

ContourPictureData PictureData(const ScanOptions& options, const Host& host,
                               const Deviation& deviation, int heightAxis) {
    ContourPictureData data;
    data.points = host.points;
    data.start = options.pattern.start;
    data.direction = options.pattern.direction;
    data.end = options.pattern.end;
    data.heightAxis = heightAxis;
    data.unit = options.config.unitName();
    data.title = QStringLiteral("AgentMorvane contour map: %1").arg(partLabel(options));
    data.subtitle = QStringLiteral("%1 points in %2 scans, point distance %3 %4, %5; deviation %6")
                        .arg(host.points.size())
                        .arg(host.scanLines)
                        .arg(num(options.pattern.distance), data.unit,
                             options.pattern.compensate ? QStringLiteral("probe-compensated")
                                                        : QStringLiteral("ball centres"),
                             deviationText(deviation, host.points, data.unit));
    return data;
}

QString FailureText(const Host& host, const ScanResult& result) {
    // A collision fails the run even when the machine was told to go on.
    if (!host.collisions.isEmpty())
        return host.collisions.size() == 1 ? CollisionText(host.collisions.first())
                                           : QStringLiteral("%1 (and %2 more collisions)")
                                                 .arg(CollisionText(host.collisions.first()))
                                                 .arg(host.collisions.size() - 1);
    if (result.finished)
        return {};
    if (result.error)
        return QStringLiteral("the run failed: %1 (error %2 in %3)")
            .arg(result.error->description)
            .arg(result.error->number)
            .arg(result.error->source);
    if (!result.initialized)
        return QStringLiteral("the agent refused to start (Initialize answered False)");
    if (result.operatorCancelled)
        return QStringLiteral("cancelled by the operator");
    if (result.timedOut)
        return QStringLiteral("the run did not end in time");
    if (!host.scanBegun && !result.messages.isEmpty())
        return QStringLiteral("the pattern was refused: %1")
            .arg(result.messages.join(QStringLiteral("; ")));
    if (result.agentComplete == true)
        return QStringLiteral("the agent ended the task as cancelled%1")
            .arg(result.messages.isEmpty()
                     ? QString()
                     : QStringLiteral(": ") + result.messages.join(QStringLiteral("; ")));
    return QStringLiteral("the scan did not reach its normal finish");
}

QString SummaryText(const ScanOptions& o, const Host& host, const ScanResult& result,
                    const Deviation& deviation, const QStringList& outputs,
                    std::optional<int> machineTouches) {
    const QString unit = o.config.unitName();
    // In `gui` the pattern is the one the operator handed over with Start.
    const ScanPattern& p = result.operatorPattern ? *result.operatorPattern : o.pattern;
    QString planeText = result.plane.isEmpty()
                            ? (p.plane.isEmpty() ? QStringLiteral("auto") : p.plane)
                            : result.plane;
    QStringList lines;
    lines << QStringLiteral("Part:       %1, %2 machine, ball %3 %2, clearance %4 %2")
                 .arg(partLabel(o), unit, num(o.config.probeDiameter), num(o.config.clearance));
    lines << QStringLiteral("            %1")
                 .arg(QString::fromUtf8(
                     QJsonDocument(o.part->toJson()).toJson(QJsonDocument::Compact)));
    lines << QStringLiteral("Pattern:    start %1, direction %2, end %3")
                 .arg(vec(p.start), vec(p.direction), vec(p.end));
    lines << QStringLiteral("            distance %1 %2, %3 scans, plane %4, compensation %5")
                 .arg(num(p.distance), unit, num(p.scans), planeText,
                      p.compensate ? QStringLiteral("on") : QStringLiteral("off"));
    lines << QStringLiteral("Scans:      %1").arg(host.scanLines);
    lines << QStringLiteral("Points:     %1").arg(host.points.size());
    lines << QStringLiteral("Touches:    %1 (%2 commands)")
                 .arg(machineTouches.value_or(host.books().touches()))
                 .arg(host.commands.size());
    lines << QStringLiteral("Time:       %1 s (machine time at the set speed: %2 s)")
                 .arg(QString::number(result.seconds, 'f', 3),
                      QString::number(host.books().machineSeconds(), 'f', 3));
    lines << QStringLiteral("Deviation:  %1").arg(deviationText(deviation, host.points, unit));
    if (!host.warnings.isEmpty())
        lines << QStringLiteral("Warnings:   %1 (first: %2)")
                     .arg(host.warnings.size())
                     .arg(host.warnings.first());
    if (!host.collisions.isEmpty())
        lines << QStringLiteral("Collisions: %1 (first: %2; the machine %3)")
                     .arg(host.collisions.size())
                     .arg(CollisionText(host.collisions.first()))
                     .arg(o.config.stopOnCollision ? QStringLiteral("stopped there")
                                                   : QStringLiteral("went on"));
    if (!host.hostErrors.isEmpty())
        lines << QStringLiteral("Sim errors: %1 (first: %2)")
                     .arg(host.hostErrors.size())
                     .arg(host.hostErrors.first().description);
    for (const QString& message : result.messages)
        lines << QStringLiteral("Message:    %1").arg(message);
    const QString failure = FailureText(host, result);
    lines << QStringLiteral("Result:     %1")
                 .arg(failure.isEmpty() ? QStringLiteral("the scan ran to its normal finish")
                                        : failure);
    for (qsizetype i = 0; i < outputs.size(); ++i)
        lines << (i ? QStringLiteral("            ") : QStringLiteral("Outputs:    ")) + outputs[i];
    return lines.join(u'\n') + u'\n';
}
