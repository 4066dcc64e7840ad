/*
 * Keeps a window in step with a running host. The constructor chains its own handlers in front of
 * the host's onPoint and onCompleted and takes over the machine's onPosition; release() restores
 * the first two and clears the third. A point only arms a single-shot timer, so redraw() rebuilds
 * the whole map from the host's record at most every kRedrawMs, or every four times its last cost.
 * Position reports become timed legs in a queue: probeNow() consumes the finished legs and
 * interpolates the current one, and the travel timer repaints until the queue is empty. draw()
 * paints in picture pixels, which frame() uses directly and paintEvent() scales to the window.
 */
#include "hostapp/LiveView.h"

#include "host/Host.h"
#include "hostapp/ScanReport.h"

#include <QGuiApplication>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>
#include <algorithm>

namespace {
const QSize kPicture(1200, 900); // the size `scan` draws its picture at
constexpr int kRedrawMs = 200;   // the map at most this often
constexpr int kTravelMs = 40;    // the probe while it travels
} // namespace

LiveView::LiveView(const ScanOptions& options_, std::shared_ptr<Host> host_)
    : options(options_), host(std::move(host_)) {
    // The window appears without taking activation from the agent's windows.
    setAttribute(Qt::WA_ShowWithoutActivating);
    // The agent's dialog opens in the middle of the screen and its cancel
    // window in the top left corner: this one in the top right, a quarter of
    // the screen.
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->availableGeometry();
        // A 4:3 window of at most half the screen each way: for a 1920×1080 area, min(540, 960*3/4
        // = 720) gives a height of 540 and a width of 720.
        const int height = std::min(area.height() / 2, area.width() / 2 * 3 / 4);
        resize(height * 4 / 3, height);
        // availableGeometry().right() is inclusive, so the +1 puts the window flush with the right
        // edge.
        move(area.right() + 1 - width(), area.top());
    }
    // Single shot, so points that arrive while a redraw is pending do not postpone it.
    redrawTimer.setSingleShot(true);
    QObject::connect(&redrawTimer, &QTimer::timeout, this, [this] { redraw(); });
    QObject::connect(&travelTimer, &QTimer::timeout, this, [this] { update(); });
    clock.start();
    // Handlers go in before the first redraw, so no point reported after it is missed.
    follow();
    redraw();
}

LiveView::~LiveView() {
    release();
}

void LiveView::follow() {
    following = true;
    previousPoint = host->onPoint;
    // The earlier handler runs first. Only a timer that is not already running is armed: a last
    // redraw that cost 100 ms gives 400 ms until the next one, and a cheap redraw gives kRedrawMs.
    host->onPoint = [this](const ReportedPoint& point) {
        if (previousPoint)
            previousPoint(point);
        // A large scan takes longer to draw: the view keeps to a fifth of the time.
        if (!redrawTimer.isActive())
            redrawTimer.start(std::max<qint64>(kRedrawMs, 4 * redrawCostMs));
    };
    // A machine that tells nothing while it moves still stands somewhere
    // when a command is done.
    previousCompleted = host->onCompleted;
    host->onCompleted = [this](qint32 id, const QString& command) {
        if (previousCompleted)
            previousCompleted(id, command);
        // The view jumps to the machine's position only when no travel is queued and that position
        // differs from the probe it already knows.
        if (legs.empty() && !(probeKnown && host->machine().position() == probe))
            probeTo(host->machine().position(), 0);
    };
    // This handler is not chained; release() sets it to null.
    host->machine().onPosition = [this](const Vec3& centre, double after) {
        probeTo(centre, after);
    };
}

void LiveView::release() {
    // Both finish() and the destructor call this; the guard makes the second call a no-op, so it
    // cannot overwrite handlers the host was given since.
    if (!following)
        return;
    following = false;
    host->onPoint = previousPoint;
    host->onCompleted = previousCompleted;
    host->machine().onPosition = nullptr;
}

void LiveView::finish(const ContourPictureData& picture) {
    // Released first, so no further point, completion or position callback reaches a view that is
    // finished.
    release();
    redrawTimer.stop();
    travelTimer.stop();
    finished = true;
    // The final picture replaces the live map. With `finished` set, redraw() does nothing and
    // draw() shows only the image.
    map = RenderContourPicture(picture, kPicture, &mapping);
    scanPath.clear();
    legs.clear();
    probeKnown = false;
    setWindowTitle(QStringLiteral("AgentMorvane live view: %1 points, the run is over")
                       .arg(picture.points.size()));
    update();
}

void LiveView::redraw() {
    if (finished)
        return;
    QElapsedTimer cost;
    cost.start();
    // The map comes from measures of the whole record. An empty ScanResult stands for the result,
    // which does not exist while the run goes on.
    const RunMeasures measures = MeasureRun(options, *host);
    const ContourPictureData data =
        PictureData(options, *host, measures, PictureHeightAxis(options, ScanResult{}));
    map = RenderContourPicture(data, kPicture, &mapping);
    scanPath.clear();
    // Only points of the current scan line (scan equal to host->scanLines) make up the highlighted
    // path.
    for (const ReportedPoint& p : data.points)
        if (p.scan == host->scanLines)
            scanPath << p.point;
    setWindowTitle(QStringLiteral("AgentMorvane live view: %1 points, scan %2")
                       .arg(host->points.size())
                       .arg(host->scanLines));
    // The cost covers measuring, building and rendering, and it sets how soon the next
    // point-triggered redraw may come.
    redrawCostMs = cost.elapsed();
    update();
}

void LiveView::probeTo(const Vec3& centre, double after) {
    const qint64 now = clock.elapsed();
    // Written as !(after > 0) so that zero, negative and NaN durations all place the probe at once
    // and drop any queued travel.
    if (!(after > 0)) {
        legs.clear();
        probe = centre;
        probeKnown = true;
    } else {
        Leg leg;
        // A leg starts when the queued travel ends, but it still ends at now + after. For example,
        // with the queue ending at 1500 ms, now at 1000 and after 0.3 s, the leg gets start 1500
        // and end 1300, and probeNow() treats such a leg as complete.
        leg.start = legs.empty() ? now : std::max(now, legs.back().end);
        leg.end = now + qint64(after * 1000);
        leg.from = legs.empty() ? probe : legs.back().to;
        leg.to = centre;
        // With no known position, the first leg starts at its own target, so the probe does not
        // slide in from a default point.
        if (!probeKnown) {
            leg.from = centre;
            probeKnown = true;
        }
        legs.push_back(leg);
        if (!travelTimer.isActive())
            travelTimer.start(kTravelMs);
    }
    update();
}

Vec3 LiveView::probeNow(bool& travelling) {
    const qint64 now = clock.elapsed();
    // Each leg whose end has passed is consumed, and the probe moves to that leg's target.
    while (!legs.empty() && legs.front().end <= now) {
        probe = legs.front().to;
        legs.pop_front();
    }
    travelling = !legs.empty();
    if (!travelling) {
        // Repaints for travel stop once no legs remain.
        travelTimer.stop();
        return probe;
    }
    const Leg& leg = legs.front();
    // The fraction of the leg's time that has passed. For start 1000, end 1400 and now 1100, f is
    // 0.25. Legs of zero or negative length count as done.
    const double f =
        leg.end > leg.start
            ? std::clamp(double(now - leg.start) / double(leg.end - leg.start), 0.0, 1.0)
            : 1.0;
    return leg.from + (leg.to - leg.from) * f;
}

void LiveView::draw(QPainter& painter) {
    painter.drawImage(QPoint(0, 0), map);
    if (finished)
        return;
    painter.setRenderHint(QPainter::Antialiasing);
    painter.save();
    // Clipped to the plot, so the path and the ball never draw over the axes or labels.
    painter.setClipRect(mapping.plot);
    // The scan in progress: its path over the map.
    if (scanPath.size() > 1) {
        QPainterPath path;
        path.moveTo(mapping.map(scanPath.first()));
        for (qsizetype i = 1; i < scanPath.size(); ++i)
            path.lineTo(mapping.map(scanPath[i]));
        painter.setPen(QPen(QColor(230, 60, 20), 3));
        painter.setBrush(Qt::NoBrush);
        painter.drawPath(path);
    }
    // The probe: the ball, to scale, where the machine has it now.
    bool travelling = false;
    const Vec3 at = probeNow(travelling);
    if (probeKnown) {
        const QPointF centre = mapping.map(at);
        // Half the probe diameter in picture pixels, but at least 4 px, so a small probe stays
        // visible.
        const double radius = std::max(4.0, 0.5 * options.config.probeDiameter * mapping.scale);
        // A wider white ring under the red one keeps the ball visible over any map colour.
        painter.setPen(QPen(Qt::white, 4));
        painter.drawEllipse(centre, radius, radius);
        painter.setPen(QPen(QColor(200, 0, 0), 2));
        painter.drawEllipse(centre, radius, radius);
        painter.drawLine(centre - QPointF(radius + 6, 0), centre + QPointF(radius + 6, 0));
        painter.drawLine(centre - QPointF(0, radius + 6), centre + QPointF(0, radius + 6));
    }
    painter.restore();
}

QImage LiveView::frame() {
    QImage image(kPicture, QImage::Format_RGB32);
    // The white fill matches paintEvent(), so frame() shows what the window shows.
    image.fill(Qt::white);
    QPainter painter(&image);
    draw(painter);
    return image;
}

void LiveView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), Qt::white);
    // The picture scaled to the window, kept to its proportions.
    const double scale =
        std::min(double(width()) / kPicture.width(), double(height()) / kPicture.height());
    painter.translate((width() - kPicture.width() * scale) / 2,
                      (height() - kPicture.height() * scale) / 2);
    painter.scale(scale, scale);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    draw(painter);
}
