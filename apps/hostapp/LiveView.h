#pragma once

// The host's live view in `gui`: a window beside the agent's own that shows
// the contour map filling as the agent reports points (its monitor events,
// whichever way they reach the host), the scan in progress and the probe
// where the machine reports it. The map is drawn again from the host's
// record at most a few times a second, so the view costs the scan little and
// answers the window system while the agent waits. When the run is over it
// shows the picture `scan` writes.

#include "hostapp/ContourPicture.h"
#include "hostapp/ScanOptions.h"

#include <QElapsedTimer>
#include <QImage>
#include <QTimer>
#include <QWidget>
#include <deque>
#include <functional>
#include <memory>

class Host;

class LiveView : public QWidget {
public:
    // Follows `host`: the points it records, the commands it completes and
    // where its machine reports the probe, until finish() or its own end.
    LiveView(const ScanOptions& options, std::shared_ptr<Host> host);
    ~LiveView() override;

    // The run is over: shows `picture` (the contour map the outputs hold) and
    // follows the host no more.
    void finish(const ContourPictureData& picture);

    // What the window shows, drawn at the picture's own size.
    QImage frame();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    // A straight leg of the probe's travel, in the view's clock (ms).
    struct Leg {
        qint64 start = 0, end = 0;
        Vec3 from, to;
    };
    void follow();
    void release();
    // The map again from the host's record.
    void redraw();
    // The machine reports that the probe gets to `centre` in `after` seconds.
    void probeTo(const Vec3& centre, double after);
    // Where the probe is now, and whether it is still on its way.
    Vec3 probeNow(bool& travelling);
    // The map, the scan in progress and the probe, in picture pixels.
    void draw(QPainter& painter);

    ScanOptions options;
    std::shared_ptr<Host> host;
    bool following = false;
    std::function<void(const ReportedPoint&)> previousPoint;
    std::function<void(qint32, const QString&)> previousCompleted;

    QImage map;             // the contour map as last drawn
    ContourMapping mapping; // where it puts the part
    QList<Vec3> scanPath;   // the scan in progress, as drawn
    bool finished = false;
    QTimer redrawTimer, travelTimer;
    qint64 redrawCostMs = 0; // what drawing the map took last

    QElapsedTimer clock;
    std::deque<Leg> legs; // the travel still ahead
    Vec3 probe;           // where the last leg ended
    bool probeKnown = false;
};
