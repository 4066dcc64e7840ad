/*
 * Draws a scan's reported points as a height-banded contour map in a QImage and can save it as
 * PNG. RenderContourPicture takes the two map axes from the height axis and fits the reported
 * points and the pattern's three points into a plot area at one scale, recording that fit in a
 * ContourMapping. It groups the points into lines by scan number, interpolates heights between
 * neighbouring lines into a pixel buffer, and colours each pixel by band, darkening band edges
 * into contour lines. Scan paths, dots, pattern marks, ticks, axis titles and a colour bar are
 * painted over that surface in turn.
 */
#include "hostapp/ContourPicture.h"

#include <QMap>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

// Horizontal grows rightwards from h0 at the plot's left edge. Vertical is flipped because image y
// grows downwards, so v0 sits on the plot's bottom edge.
QPointF ContourMapping::map(const Vec3& p) const {
    return {plot.left() + (p[h] - h0) * scale, plot.bottom() - (p[v] - v0) * scale};
}

// The clearance axis is the one missing from the plane's name: XY gives Z (2), YZ gives X (0) and
// ZX gives Y (1). Names match exactly, so "xy" or "YX" give -1.
int HeightAxisOfPlane(const QString& plane) {
    if (plane == u"XY")
        return 2;
    if (plane == u"YZ")
        return 0;
    if (plane == u"ZX")
        return 1;
    return -1;
}

namespace {

// A step of 1, 2, 2.5 or 5 times a power of ten, close to `rough`.
double niceStep(double rough) {
    // Zero, negative and NaN values all fail this test and get a step of 1.
    if (!(rough > 0))
        return 1;
    // power is the largest power of ten not above rough. For example, rough 0.37 gives power 0.1,
    // and 5 is the first multiple whose product, 0.5, reaches 0.37.
    const double power = std::pow(10.0, std::floor(std::log10(rough)));
    for (double m : {1.0, 2.0, 2.5, 5.0, 10.0})
        if (m * power >= rough)
            return m * power;
    return 10 * power;
}

// A perceptually ordered colour scale from dark blue over green to yellow.
QColor scaleColour(double t) {
    static const QColor stops[] = {QColor(68, 1, 84),    QColor(65, 68, 135),
                                   QColor(42, 120, 142), QColor(34, 168, 132),
                                   QColor(122, 209, 81), QColor(253, 231, 37)};
    // t is spread over the five gaps between six stops. i is capped at 4, so t = 1 uses the last
    // gap with f = 1 instead of reading past the array. For example, t 0.5 becomes 2.5: i is 2 and
    // f is 0.5, halfway between the third and fourth stops.
    t = std::clamp(t, 0.0, 1.0) * 5;
    const int i = std::min(int(t), 4);
    const double f = t - i;
    const QColor& a = stops[i];
    const QColor& b = stops[i + 1];
    return QColor(int(a.red() + (b.red() - a.red()) * f),
                  int(a.green() + (b.green() - a.green()) * f),
                  int(a.blue() + (b.blue() - a.blue()) * f));
}

// v written with as many decimals as the step needs (2.5 needs one, 0.02 two).
QString number(double v, double step) {
    // Multiplies the step by ten until it is whole within a relative tolerance, stopping at 8
    // decimals. Step 2.5 becomes 25 after one pass, so it gets one decimal; 0.02 becomes 2 after
    // two passes, so it gets two.
    int decimals = 0;
    for (double scaled = step;
         decimals < 8 && std::fabs(scaled - std::round(scaled)) > 1e-6 * scaled; scaled *= 10)
        ++decimals;
    // Values within a billionth of a step of zero print as 0, so the error that tick sums gather
    // does not show as "-0.0".
    if (std::fabs(v) < step * 1e-9)
        v = 0;
    return QString::number(v, 'f', decimals);
}

// Linear interpolation over triangles between neighbouring scan lines, into
// a buffer of heights (NaN where nothing was measured).
void fillBetweenScans(const QList<QList<Vec3>>& scans, const ContourMapping& frame, int axis,
                      std::vector<double>& buffer, int width, int height) {
    // Rasterises one triangle in plot pixels. Each pixel centre inside it, tested by barycentric
    // weights with a small tolerance so shared edges leave no gaps, gets the corners' heights
    // mixed by those weights.
    auto fill = [&](const Vec3& a, const Vec3& b, const Vec3& c) {
        const QPointF pa = frame.map(a) - frame.plot.topLeft(),
                      pb = frame.map(b) - frame.plot.topLeft(),
                      pc = frame.map(c) - frame.plot.topLeft();
        // det is twice the signed area in pixels. A triangle with collinear or coincident corners
        // is skipped, since every weight divides by det.
        const double det =
            (pb.y() - pc.y()) * (pa.x() - pc.x()) + (pc.x() - pb.x()) * (pa.y() - pc.y());
        if (std::fabs(det) < 1e-12)
            return;
        // The bounding box is clamped to the buffer, so corners outside the plot only clip the
        // triangle. Where triangles overlap, the later one overwrites the earlier.
        const int x0 = std::max(0, int(std::floor(std::min({pa.x(), pb.x(), pc.x()}))));
        const int x1 = std::min(width - 1, int(std::ceil(std::max({pa.x(), pb.x(), pc.x()}))));
        const int y0 = std::max(0, int(std::floor(std::min({pa.y(), pb.y(), pc.y()}))));
        const int y1 = std::min(height - 1, int(std::ceil(std::max({pa.y(), pb.y(), pc.y()}))));
        for (int y = y0; y <= y1; ++y)
            for (int x = x0; x <= x1; ++x) {
                const double px = x + 0.5, py = y + 0.5;
                const double l1 =
                    ((pb.y() - pc.y()) * (px - pc.x()) + (pc.x() - pb.x()) * (py - pc.y())) / det;
                const double l2 =
                    ((pc.y() - pa.y()) * (px - pc.x()) + (pa.x() - pc.x()) * (py - pc.y())) / det;
                const double l3 = 1 - l1 - l2;
                if (l1 < -1e-9 || l2 < -1e-9 || l3 < -1e-9)
                    continue;
                buffer[size_t(y) * width + x] = l1 * a[axis] + l2 * b[axis] + l3 * c[axis];
            }
    };
    // Zip each two neighbouring lines together, always taking the shorter
    // diagonal. Where one line stopped short of the other, the zip would
    // fan out from its last point over ground nobody measured: a triangle
    // much longer than the others is left empty.
    struct Triangle {
        Vec3 a, b, c;
        double longest;
    };
    std::vector<Triangle> triangles;
    auto add = [&](const Vec3& a, const Vec3& b, const Vec3& c) {
        triangles.push_back({a, b, c, std::max({norm(b - a), norm(c - b), norm(a - c)})});
    };
    // Two cursors walk lines A and B. Each step adds one triangle and advances one cursor: A when
    // B has no next point, or when the diagonal A[i+1] to B[j] is shorter than A[i] to B[j+1].
    // Lines of m and n points give m+n-2 triangles.
    for (qsizetype s = 0; s + 1 < scans.size(); ++s) {
        const QList<Vec3>& A = scans[s];
        const QList<Vec3>& B = scans[s + 1];
        qsizetype i = 0, j = 0;
        while (i + 1 < A.size() || j + 1 < B.size()) {
            const bool advanceA =
                j + 1 >= B.size() ||
                (i + 1 < A.size() && norm(A[i + 1] - B[j]) < norm(A[i] - B[j + 1]));
            if (advanceA) {
                add(A[i], A[i + 1], B[j]);
                ++i;
            } else {
                add(A[i], B[j], B[j + 1]);
                ++j;
            }
        }
    }
    if (triangles.empty())
        return;
    // The limit is three times the median of the triangles' longest edges. nth_element only partly
    // orders the copy, which is enough to read the middle element. For example, longest edges 1,
    // 1, 1.1, 1.2 and 9 give a median of 1.1 and a limit of 3.3, so the triangle with the 9-long
    // edge stays empty.
    std::vector<double> longest;
    for (const Triangle& t : triangles)
        longest.push_back(t.longest);
    std::nth_element(longest.begin(), longest.begin() + longest.size() / 2, longest.end());
    const double limit = 3 * longest[longest.size() / 2];
    for (const Triangle& t : triangles)
        if (t.longest <= limit)
            fill(t.a, t.b, t.c);
}

} // namespace

QImage RenderContourPicture(const ContourPictureData& data, QSize size, ContourMapping* mapping) {
    QImage image(size, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    QFont font = painter.font();
    font.setPixelSize(13);
    painter.setFont(font);

    // A heightAxis outside 0..2 is clamped, not rejected. The map shows the other two axes in
    // cyclic order: height Z gives X across and Y up, height X gives Y and Z, and height Y gives Z
    // and X.
    const int axis = std::clamp(data.heightAxis, 0, 2);
    ContourMapping frame;
    frame.h = (axis + 1) % 3;
    frame.v = (axis + 2) % 3;
    const char* axisNames = "XYZ";

    // Title.
    QFont titleFont = font;
    titleFont.setPixelSize(22);
    titleFont.setBold(true);
    painter.setFont(titleFont);
    painter.setPen(Qt::black);
    painter.drawText(QRectF(0, 12, size.width(), 30), Qt::AlignHCenter, data.title);
    painter.setFont(font);
    painter.drawText(QRectF(0, 44, size.width(), 20), Qt::AlignHCenter, data.subtitle);

    // The data's extent in the map, the pattern's points included, kept to scale.
    double hmin = 1e300, hmax = -1e300, vmin = 1e300, vmax = -1e300, wmin = 1e300, wmax = -1e300;
    // The pattern's three points are always added, so the extent is finite even with no reported
    // points. The w limits track only the reported points' heights.
    auto extend = [&](const Vec3& p) {
        hmin = std::min(hmin, p[frame.h]);
        hmax = std::max(hmax, p[frame.h]);
        vmin = std::min(vmin, p[frame.v]);
        vmax = std::max(vmax, p[frame.v]);
    };
    for (const Vec3& p : {data.start, data.direction, data.end})
        extend(p);
    for (const ReportedPoint& p : data.points) {
        extend(p.point);
        wmin = std::min(wmin, p.point[axis]);
        wmax = std::max(wmax, p.point[axis]);
    }
    // span is the larger side, at least 1e-9, so a single point still gets padding and a finite
    // scale. The same padding, 6% of span, goes round both axes.
    const double span = std::max({hmax - hmin, vmax - vmin, 1e-9});
    const double pad = span * 0.06;
    // The area leaves 90 px on the left for tick labels, 200 on the right for the colour bar, 80
    // on top for the titles and 70 below for ticks and the axis title.
    const QRectF area(90, 80, size.width() - 90 - 200, size.height() - 80 - 70);
    // One scale for both axes keeps the map to scale, and the plot is centred along the axis with
    // room to spare. For example, a 1200×900 image gives a 910×750 area. Data 100 by 50 with pad 6
    // gives scale min(910/112, 750/62) = 8.125 px per unit.
    frame.scale =
        std::min(area.width() / (hmax - hmin + 2 * pad), area.height() / (vmax - vmin + 2 * pad));
    const double w = (hmax - hmin + 2 * pad) * frame.scale,
                 h = (vmax - vmin + 2 * pad) * frame.scale;
    frame.plot =
        QRectF(area.left() + (area.width() - w) / 2, area.top() + (area.height() - h) / 2, w, h);
    frame.h0 = hmin - pad;
    frame.v0 = vmin - pad;

    // Height bands.
    if (data.points.isEmpty()) {
        wmin = 0;
        wmax = 1;
    }
    if (wmax - wmin < 1e-12) {
        wmin -= 0.5;
        wmax += 0.5;
    }
    // This aims at about 14 bands on a round step, starting at the multiple of step at or below
    // wmin. For example, heights 0 to 7 give rough 0.5, step 0.5, lo 0 and 14 bands. Height 7
    // computes band 14, which the clamp puts in band 13.
    const double step = niceStep((wmax - wmin) / 14);
    const double lo = std::floor(wmin / step) * step;
    // The 1e-9 keeps a wmax lying exactly on a band limit from adding an empty band.
    const int bands = std::max(1, int(std::ceil((wmax - lo) / step - 1e-9)));
    auto band = [&](double value) {
        return std::clamp(int(std::floor((value - lo) / step)), 0, bands - 1);
    };
    // Each band takes the colour at its centre, so 14 bands sample the scale at 1/28, 3/28 and so
    // on.
    auto bandColour = [&](int b) { return scaleColour((b + 0.5) / bands); };

    // The surface between the scan lines, in bands, with contour lines.
    QList<QList<Vec3>> scans;
    // Lines appear in the order their scan numbers first occur, and each line keeps its points'
    // order.
    QMap<int, qsizetype> scanIndex;
    for (const ReportedPoint& p : data.points) {
        if (!scanIndex.contains(p.scan)) {
            scanIndex.insert(p.scan, scans.size());
            scans.append(QList<Vec3>());
        }
        scans[scanIndex[p.scan]] << p.point;
    }
    // Every line is turned to run the same way as the first, judged by its end-to-end vector, so
    // the zip pairs points from the same side even when scans alternate direction. If the first
    // line has one point, the vector is zero and no line is reversed.
    const Vec3 along =
        scans.isEmpty() || scans[0].size() < 2 ? Vec3{} : scans[0].last() - scans[0].first();
    for (QList<Vec3>& line : scans)
        if (line.size() > 1 && dot(line.last() - line.first(), along) < 0)
            std::reverse(line.begin(), line.end());
    // The buffer holds one height per plot pixel, NaN by default. pw and ph truncate the plot's
    // size.
    const int pw = int(frame.plot.width()), ph = int(frame.plot.height());
    std::vector<double> buffer(size_t(std::max(pw, 0)) * std::max(ph, 0),
                               std::numeric_limits<double>::quiet_NaN());
    fillBetweenScans(scans, frame, axis, buffer, pw, ph);
    QImage surface(pw, ph, QImage::Format_ARGB32);
    surface.fill(Qt::transparent);
    for (int y = 0; y < ph; ++y)
        for (int x = 0; x < pw; ++x) {
            const double value = buffer[size_t(y) * pw + x];
            if (std::isnan(value))
                continue;
            const int b = band(value);
            QColor c = bandColour(b);
            // A pixel is darkened when its right or lower neighbour lies in another band, which
            // draws a line along each band limit. In the last column or row the pixel compares
            // with itself.
            const double right = x + 1 < pw ? buffer[size_t(y) * pw + x + 1] : value;
            const double below = y + 1 < ph ? buffer[size_t(y + 1) * pw + x] : value;
            if ((!std::isnan(right) && band(right) != b) ||
                (!std::isnan(below) && band(below) != b))
                c = c.darker(260);
            surface.setPixelColor(x, y, c);
        }
    // Pixels left NaN stay transparent in the surface and show this light grey.
    painter.fillRect(frame.plot, QColor(245, 245, 245));
    painter.drawImage(frame.plot.topLeft(), surface);

    // Scan paths and points.
    painter.setPen(QPen(QColor(30, 30, 30, 150), 1));
    for (const QList<Vec3>& line : scans) {
        QPainterPath path;
        for (qsizetype i = 0; i < line.size(); ++i)
            i ? path.lineTo(frame.map(line[i])) : path.moveTo(frame.map(line[i]));
        painter.drawPath(path);
    }
    // Without neighbouring lines nothing is filled: the points carry the colours.
    const double dotRadius = scans.size() <= 1 ? 4.5 : data.points.size() <= 3000 ? 2.2 : 1.2;
    for (const ReportedPoint& p : data.points) {
        painter.setPen(QPen(QColor(20, 20, 20), 0.6));
        painter.setBrush(bandColour(band(p.point[axis])));
        painter.drawEllipse(frame.map(p.point), dotRadius, dotRadius);
    }

    // The pattern's three points.
    painter.setPen(QPen(Qt::black, 1.2, Qt::DashLine));
    painter.setBrush(Qt::NoBrush);
    painter.drawPolyline(
        QPolygonF{frame.map(data.start), frame.map(data.direction), frame.map(data.end)});
    const QPair<Vec3, QString> marks[] = {{data.start, QStringLiteral("Start")},
                                          {data.direction, QStringLiteral("Direction")},
                                          {data.end, QStringLiteral("End")}};
    QFont markFont = font;
    markFont.setBold(true);
    painter.setFont(markFont);
    for (const auto& [p, label] : marks) {
        const QPointF at = frame.map(p);
        painter.setPen(QPen(Qt::black, 2));
        painter.setBrush(Qt::white);
        painter.drawEllipse(at, 6, 6);
        const QRectF box(at.x() + 9, at.y() - 22, 90, 18);
        // A translucent white box, measured from the text and 2 px wider on each side, sits behind
        // each label over the surface.
        painter.fillRect(painter.boundingRect(box, Qt::AlignLeft, label).adjusted(-2, 0, 2, 0),
                         QColor(255, 255, 255, 200));
        painter.drawText(box, Qt::AlignLeft, label);
    }
    painter.setFont(font);

    // Frame, ticks and axis titles.
    painter.setPen(QPen(Qt::black, 1));
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(frame.plot);
    // Both axes share one tick step, about an eighth of span. Ticks start at the first multiple of
    // the step inside the plot's edge and run to its far edge in part units.
    const double tick = niceStep(span / 8);
    for (double t = std::ceil(frame.h0 / tick) * tick;
         t <= frame.h0 + frame.plot.width() / frame.scale; t += tick) {
        const double x = frame.plot.left() + (t - frame.h0) * frame.scale;
        painter.drawLine(QPointF(x, frame.plot.bottom()), QPointF(x, frame.plot.bottom() + 5));
        painter.drawText(QRectF(x - 50, frame.plot.bottom() + 7, 100, 18), Qt::AlignHCenter,
                         number(t, tick));
    }
    for (double t = std::ceil(frame.v0 / tick) * tick;
         t <= frame.v0 + frame.plot.height() / frame.scale; t += tick) {
        const double y = frame.plot.bottom() - (t - frame.v0) * frame.scale;
        painter.drawLine(QPointF(frame.plot.left() - 5, y), QPointF(frame.plot.left(), y));
        painter.drawText(QRectF(frame.plot.left() - 88, y - 9, 80, 18),
                         Qt::AlignRight | Qt::AlignVCenter, number(t, tick));
    }
    painter.drawText(
        QRectF(frame.plot.left(), frame.plot.bottom() + 28, frame.plot.width(), 20),
        Qt::AlignHCenter,
        QStringLiteral("%1 (%2)").arg(QChar::fromLatin1(axisNames[frame.h]), data.unit));
    // The vertical axis title is rotated about a point 22 px from the left at the plot's mid
    // height. save and restore undo the transform for later drawing.
    painter.save();
    painter.translate(22, frame.plot.center().y());
    painter.rotate(-90);
    painter.drawText(
        QRectF(-150, -10, 300, 20), Qt::AlignCenter,
        QStringLiteral("%1 (%2)").arg(QChar::fromLatin1(axisNames[frame.v]), data.unit));
    painter.restore();

    // Colour bar: one box per band, the band limits beside it.
    const QRectF bar(size.width() - 150, 100, 28, size.height() - 200);
    painter.setFont(markFont);
    painter.drawText(
        QRectF(bar.left() - 40, bar.top() - 34, 160, 20), Qt::AlignLeft,
        QStringLiteral("Height %1 (%2)").arg(QChar::fromLatin1(axisNames[axis]), data.unit));
    painter.setFont(font);
    // Bands stack upwards in equal boxes. Only every labelEvery-th limit is labelled, keeping
    // labels at least 18 px apart. For example, a 700 px bar with 60 bands gives bh about 11.7, so
    // every second limit is labelled.
    const double bh = bar.height() / bands;
    const int labelEvery = std::max(1, int(std::ceil(18.0 / bh)));
    for (int b = 0; b < bands; ++b) {
        const QRectF box(bar.left(), bar.bottom() - (b + 1) * bh, bar.width(), bh);
        painter.fillRect(box, bandColour(b));
    }
    painter.setPen(QPen(Qt::black, 1));
    painter.drawRect(bar);
    // b runs up to bands inclusive, so the top limit is labelled when bands is a multiple of
    // labelEvery.
    for (int b = 0; b <= bands; b += labelEvery) {
        const double y = bar.bottom() - b * bh;
        painter.drawLine(QPointF(bar.right(), y), QPointF(bar.right() + 5, y));
        painter.drawText(QRectF(bar.right() + 8, y - 9, 110, 18), Qt::AlignLeft | Qt::AlignVCenter,
                         number(lo + b * step, step));
    }
    // mapping gets the very frame the drawing used, so callers can place part points over the
    // picture.
    painter.end();
    if (mapping)
        *mapping = frame;
    return image;
}

// Renders at the default size. The error text names only the path, not the cause.
bool SaveContourPicture(const ContourPictureData& data, const QString& path, QString* error) {
    const QImage image = RenderContourPicture(data);
    if (image.save(path, "PNG"))
        return true;
    if (error)
        *error = QStringLiteral("cannot write the picture \"%1\"").arg(path);
    return false;
}
