// The host's live view on the offscreen platform over a real scan of the
// simulator: the map fills while the agent scans, the probe is drawn where
// the machine has it, and the view ends in the picture the outputs hold.
#include "hostapp/LiveView.h"
#include "hostapp/ScanReport.h"
#include "hostapp/SimulatedHost.h"

#include <QTimer>
#include <gtest/gtest.h>

namespace {

// Pixels of the map that its colour bands cover: neither the background nor
// the plot's own grey.
int mapPixels(const QImage& image) {
    int n = 0;
    for (int y = 80; y < image.height() - 70; ++y)
        for (int x = 90; x < image.width() - 200; ++x) {
            const QRgb c = image.pixel(x, y);
            if (c != qRgb(255, 255, 255) && c != qRgb(245, 245, 245))
                ++n;
        }
    return n;
}

// Pixels of the probe's red ring.
int probePixels(const QImage& image) {
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (image.pixel(x, y) == qRgb(200, 0, 0))
                ++n;
    return n;
}

TEST(LiveView, FillsWhileTheScanRunsAndEndsInThePictureScanWrites) {
    const std::optional<ScanOptions> options = ParseScanOptions(
        {QStringLiteral("morvane-sim"), QStringLiteral("scan"), QStringLiteral("--scans"),
         QStringLiteral("3"), QStringLiteral("--distance"), QStringLiteral("2"),
         QStringLiteral("--speed"), QStringLiteral("800")});
    ASSERT_TRUE(options);
    auto host = SimulatedHost(options->part, options->config);
    LiveView view(*options, host);
    const int empty = mapPixels(view.frame());

    // What the view shows, looked at while the agent scans (and waits).
    struct Look {
        qsizetype points;
        int map, probe;
    };
    QList<Look> looks;
    QTimer look;
    QObject::connect(&look, &QTimer::timeout, [&] {
        const QImage frame = view.frame();
        looks << Look{host->points.size(), mapPixels(frame), probePixels(frame)};
    });
    look.start(150);
    ScanRequest request;
    request.pattern = options->pattern;
    request.timeoutMs = 120000;
    const ScanResult result = RunScan(host, request);
    look.stop();
    ASSERT_TRUE(result.finished);

    const RunMeasures measures = MeasureRun(*options, *host);
    const ContourPictureData picture =
        PictureData(*options, *host, measures, PictureHeightAxis(*options, result));
    const int full = mapPixels(RenderContourPicture(picture));
    // Halfway: part of the map drawn, and the probe on it.
    int midway = 0;
    for (const Look& l : looks)
        if (l.points > 20 && l.points < host->points.size() - 20 && l.map > empty && l.map < full &&
            l.probe > 20)
            ++midway;
    EXPECT_GE(midway, 2) << looks.size() << " looks, " << host->points.size() << " points";

    view.finish(picture);
    EXPECT_EQ(view.frame(), RenderContourPicture(picture));
}

} // namespace
