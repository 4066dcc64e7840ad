#include "hostapp/ContourPicture.h"
#include "sim/WavePart.h"

#include <QSet>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// Points on the wave z = 3 sin(2 pi x / 40) cos(2 pi y / 60), in 21 scan lines
// across y, alternate lines reversed as a scan reports them.
ContourPictureData wavePicture(int heightAxis = 2) {
    const WavePart wave({0, 0, 0}, {0, 0, 1}, {1, 0, 0}, 3, 40, 60);
    ContourPictureData data;
    for (int s = 0; s < 21; ++s) {
        for (int i = 0; i <= 60; ++i) {
            const double x = s % 2 ? 30 - i : -30 + i;
            const double y = -30 + 3 * s;
            ReportedPoint p;
            p.scan = s + 1;
            p.point = wave.surfacePoint(x, y);
            data.points << p;
        }
    }
    data.start = {-30, -30, 0};
    data.direction = {30, -30, 0};
    data.end = {30, 30, 0};
    data.heightAxis = heightAxis;
    data.unit = QStringLiteral("mm");
    data.title = QStringLiteral("Contour map: wave");
    data.subtitle = QStringLiteral("1281 points in 21 scans");
    return data;
}

// The plot's pixel at data coordinates (x, y) of the picture above: the plot
// keeps its scale, so the centre of the data is the centre of the plot area.
QColor colourAt(const QImage& image, double x, double y) {
    // Data span 60 + 6 % padding either side over a 910 x 750 area, centred.
    const double scale = std::min(910 / 67.2, 750 / 67.2);
    const double cx = 90 + 910 / 2.0, cy = 80 + 750 / 2.0;
    return image.pixelColor(int(cx + x * scale), int(cy - y * scale));
}

TEST(ContourPicture, ShowsTheWavesCrestsAndTroughsInDifferentBands) {
    const QImage image = RenderContourPicture(wavePicture());
    ASSERT_EQ(image.size(), QSize(1200, 900));
    // A crest at (10, 0) (z = 3) and a trough at (-10, 0) (z = -3): the scale's
    // two ends, a bright yellow and a dark purple.
    const QColor crest = colourAt(image, 10, 1.5), trough = colourAt(image, -10, 1.5);
    EXPECT_GT(crest.red() + crest.green(), 350) << crest.name().toStdString();
    EXPECT_LT(trough.red() + trough.green(), 200) << trough.name().toStdString();
    // Along a line from trough to crest the colour runs through many bands.
    QSet<QRgb> colours;
    for (double x = -10; x <= 10; x += 0.05)
        colours << colourAt(image, x, 1.5).rgb();
    EXPECT_GE(colours.size(), 8);
    // The colour bar and the title are drawn: dark text pixels in the title row
    // and band colours in the bar.
    int dark = 0;
    for (int x = 300; x < 900; ++x)
        for (int y = 14; y < 40; ++y)
            dark += image.pixelColor(x, y).lightness() < 100;
    EXPECT_GT(dark, 100);
    EXPECT_NE(image.pixelColor(1064, 120), image.pixelColor(1064, 780));
}

TEST(ContourPicture, SavesAPngAndTellsWhenItCannot) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("contour.png"));
    EXPECT_TRUE(SaveContourPicture(wavePicture(), path));
    EXPECT_EQ(QImage(path).size(), QSize(1200, 900));
    QString error;
    EXPECT_FALSE(SaveContourPicture(wavePicture(),
                                    dir.filePath(QStringLiteral("no/such/dir/c.png")), &error));
    EXPECT_TRUE(error.contains(QStringLiteral("no/such/dir/c.png")));
}

TEST(ContourPicture, DrawsWithoutPointsOrWithOneScan) {
    const QColor background(245, 245, 245), white(Qt::white);
    ContourPictureData data = wavePicture();
    data.points.resize(61); // the first scan, along y = -30
    QImage image = RenderContourPicture(data);
    EXPECT_EQ(image.size(), QSize(1200, 900));
    // The scan's path and points lie along its line and nowhere else: with no
    // neighbouring scan nothing between is filled.
    for (double x : {-20.0, -5.0, 12.0}) {
        EXPECT_NE(colourAt(image, x, -30), background) << x;
        EXPECT_EQ(colourAt(image, x, 0), background) << x;
        EXPECT_EQ(colourAt(image, x, 20), background) << x;
    }
    // The colour bar right of the plot, its bands differing from bottom to top.
    const auto expectBar = [&](const QImage& picture) {
        const QColor top = picture.pixelColor(1064, 120), bottom = picture.pixelColor(1064, 780);
        EXPECT_NE(top, bottom);
        EXPECT_NE(top, white);
        EXPECT_NE(bottom, white);
        EXPECT_EQ(picture.pixelColor(1035, 450), white); // between the plot and the bar
    };
    expectBar(image);

    data.points.clear();
    image = RenderContourPicture(data);
    EXPECT_EQ(image.size(), QSize(1200, 900));
    for (double x : {-20.0, -5.0, 12.0})
        EXPECT_EQ(colourAt(image, x, 0), background) << x;
    expectBar(image);
    EXPECT_EQ(HeightAxisOfPlane(QStringLiteral("XY")), 2);
    EXPECT_EQ(HeightAxisOfPlane(QStringLiteral("YZ")), 0);
    EXPECT_EQ(HeightAxisOfPlane(QStringLiteral("ZX")), 1);
    EXPECT_EQ(HeightAxisOfPlane(QStringLiteral("xy")), -1);
}

} // namespace
