/*
 * Turns a finished run into measures, files and text. MeasureRun compares both the agent's
 * reported points and the host's surface-compensated points with the part's true surface.
 * WritePointsCsv writes both sets side by side, PictureHeightAxis and PictureData prepare the
 * contour map, and FailureText and SummaryText report how the run ended. The RunMeasures built by
 * MeasureRun feeds both PictureData and SummaryText. Surface points line up with reported points
 * by index, with an empty slot where no surface point was found.
 */
#include "hostapp/ScanReport.h"

#include "host/CommandLog.h"

#include <QFile>
#include <QJsonDocument>
#include <cmath>

// Deviations use the ball radius, half the probe diameter, so that ball centres can be compared
// against the surface offset by it.
RunMeasures MeasureRun(const ScanOptions& options, const RecordingHost& host) {
    const double radius = 0.5 * options.config.probeDiameter;
    RunMeasures m;
    // The traced scan lets the host compensate: with "CO" its points are contact
    // points, though its events carry no compensation flag.
    m.agentPoints = host.points;
    // The flag is set on a copy of the reported points; the host's own list keeps its flags.
    if (options.traced && options.pattern.compensate)
        for (ReportedPoint& point : m.agentPoints)
            point.compensated = true;
    m.agent = ComputeDeviation(*options.part, m.agentPoints, radius);
    // CompensateReported is indexed like the host's reported points, one optional slot each. Each
    // found surface point replaces the position and normal in a copy of its reported point, which
    // keeps the reported scan number, and is counted by where its normal came from.
    m.surface = CompensateReported(host, radius);
    for (qsizetype i = 0; i < m.surface.size(); ++i) {
        if (!m.surface[i])
            continue;
        const SurfacePoint& s = *m.surface[i];
        ReportedPoint p = host.points[i];
        p.point = s.point;
        p.normal = s.normal;
        p.compensated = true;
        m.surfacePoints << p;
        // Each surface point adds to exactly one tally; any source that is neither Surface nor
        // Line counts as approach.
        ++(s.source == NormalSource::Surface ? m.fromSurface
           : s.source == NormalSource::Line  ? m.fromLine
                                             : m.fromApproach);
    }
    m.surfaceDeviation = ComputeDeviation(*options.part, m.surfacePoints, radius);
    return m;
}

// Each row holds one reported point, followed by the surface point at the same index when there is
// one. Otherwise seven empty fields keep the row at the header's fifteen columns. A file that
// cannot be opened throws runtime_error, naming the path and the reason.
void WritePointsCsv(const QString& path, const QList<ReportedPoint>& points,
                    const QList<std::optional<SurfacePoint>>& surface) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        throw std::runtime_error(QStringLiteral("cannot write the points file \"%1\" (%2)")
                                     .arg(path, file.errorString())
                                     .toStdString());
    file.write("scan,x,y,z,i,j,k,compensated,surface_x,surface_y,surface_z,surface_i,surface_j,"
               "surface_k,normal_from\n");
    for (qsizetype i = 0; i < points.size(); ++i) {
        const ReportedPoint& p = points[i];
        QByteArray line = QByteArray::number(p.scan);
        for (double v : {p.point.x, p.point.y, p.point.z, p.normal.x, p.normal.y, p.normal.z})
            line += ',' + JsonNumber(v);
        line += p.compensated ? ",1" : ",0";
        // QList::value gives an empty optional past the end, so a surface list shorter than the
        // points only leaves the tail rows without surface columns.
        if (const std::optional<SurfacePoint> s = surface.value(i)) {
            for (double v :
                 {s->point.x, s->point.y, s->point.z, s->normal.x, s->normal.y, s->normal.z})
                line += ',' + JsonNumber(v);
            line += ',';
            line += NormalSourceName(s->source);
        } else {
            line += ",,,,,,,";
        }
        file.write(line + '\n');
    }
}

// The first plane that HeightAxisOfPlane maps to a non-negative axis decides: the plane the agent
// reported, then the one asked for. Otherwise the axis is the one along which the normal of the
// pattern's three points is largest, with ties going to z and then x. For example, start (0,0,0),
// direction (10,0,0) and end (0,10,0) give the normal (0,0,100), hence axis 2.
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

// Six significant digits keep the summary short, so 0.1234567 prints as 0.123457.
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

// The label says what was compared, taken from the points' own flags: all compensated, all ball
// centres, or a mix. A non-empty against replaces that label. Max and RMS are printed to three
// significant digits.
QString deviationText(const Deviation& d, const QList<ReportedPoint>& points, const QString& unit,
                      const QString& against = {}) {
    if (points.isEmpty())
        return QStringLiteral("none (no points)");
    bool compensated = false, centres = false;
    for (const ReportedPoint& p : points)
        (p.compensated ? compensated : centres) = true;
    const QString what =
        !against.isEmpty()       ? against
        : compensated && centres ? QStringLiteral("compensated points and ball centres")
        : compensated
            ? QStringLiteral("compensated points against the surface")
            : QStringLiteral("ball centres against the surface offset by the ball radius");
    return QStringLiteral("max %1 %3, RMS %2 %3 (%4)")
        .arg(QString::number(d.max, 'g', 3), QString::number(d.rms, 'g', 3), unit, what);
}

const QString kSurfaceAgainst = QStringLiteral("surface-compensated points against the surface");

} // namespace

// The map draws either the surface-compensated points or the agent's points as reported. The
// subtitle's point count, kind and deviation follow that same choice; any map other than surface
// is treated as agent here.
ContourPictureData PictureData(const ScanOptions& options, const RecordingHost& host,
                               const RunMeasures& measures, int heightAxis) {
    const bool surface = options.map == u"surface";
    ContourPictureData data;
    data.points = surface ? measures.surfacePoints : host.points;
    data.start = options.pattern.start;
    data.direction = options.pattern.direction;
    data.end = options.pattern.end;
    data.heightAxis = heightAxis;
    data.unit = options.config.unitName();
    data.title = QStringLiteral("AgentMorvane contour map: %1").arg(partLabel(options));
    data.subtitle =
        QStringLiteral("%1 points in %2 scans, point distance %3 %4, %5; deviation %6")
            .arg(data.points.size())
            .arg(host.scanLines)
            .arg(num(options.pattern.distance), data.unit,
                 surface                      ? QStringLiteral("surface-compensated")
                 : options.pattern.compensate ? QStringLiteral("probe-compensated")
                                              : QStringLiteral("ball centres"),
                 surface ? deviationText(measures.surfaceDeviation, measures.surfacePoints,
                                         data.unit, kSurfaceAgainst)
                         : deviationText(measures.agent, measures.agentPoints, data.unit));
    return data;
}

// Causes are tried in a fixed order: collisions, then a normal finish (empty text), then an error,
// a refused Initialize, an operator cancel, a timeout, a pattern refused with messages before any
// scan began, and the agent's cancelled completion.
QString FailureText(const Host& host, const ScanResult& result) {
    // A collision fails the run even when the machine was told to go on.
    if (!host.collisions.isEmpty())
        return host.collisions.size() == 1 ? CollisionText(host.collisions.first())
                                           : QStringLiteral("%1 (and %2 more collisions)")
                                                 .arg(CollisionText(host.collisions.first()))
                                                 .arg(host.collisions.size() - 1);
    // An empty text means success; SummaryText prints the normal-finish line on exactly that.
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
    // Messages with no scan begun are read as the agent refusing the pattern; the same messages
    // after a scan fall through to the later cases.
    if (!host.scanBegun && !result.messages.isEmpty())
        return QStringLiteral("the pattern was refused: %1")
            .arg(result.messages.join(QStringLiteral("; ")));
    // Only an agentComplete equal to true reaches this text; anything else falls through to the
    // generic one.
    if (result.agentComplete == true)
        return QStringLiteral("the agent ended the task as cancelled%1")
            .arg(result.messages.isEmpty()
                     ? QString()
                     : QStringLiteral(": ") + result.messages.join(QStringLiteral("; ")));
    return QStringLiteral("the scan did not reach its normal finish");
}

// Lays out the report as lines whose labels are padded to one column. The pattern shown is the
// operator's from gui when present. The plane is the one the agent reported, else the one asked
// for, else auto. The touch count comes from the machine when machineTouches is given, else from
// the host's books.
QString SummaryText(const ScanOptions& o, const Host& host, const ScanResult& result,
                    const RunMeasures& measures, const QStringList& outputs,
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
    lines << QStringLiteral("Deviation:  %1")
                 .arg(deviationText(measures.agent, measures.agentPoints, unit));
    lines << QStringLiteral("Surface:    %1%2")
                 .arg(deviationText(measures.surfaceDeviation, measures.surfacePoints, unit,
                                    kSurfaceAgainst),
                      measures.surfacePoints.isEmpty()
                          ? QString()
                          : QStringLiteral("; normals of %1 from neighbouring scans, %2 from "
                                           "their own scan, %3 from the approach")
                                .arg(measures.fromSurface)
                                .arg(measures.fromLine)
                                .arg(measures.fromApproach));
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
    // Outputs go one per line, and only the first carries the label; the rest are indented to
    // match.
    for (qsizetype i = 0; i < outputs.size(); ++i)
        lines << (i ? QStringLiteral("            ") : QStringLiteral("Outputs:    ")) + outputs[i];
    // The text ends with a newline so it can be printed as is.
    return lines.join(u'\n') + u'\n';
}
