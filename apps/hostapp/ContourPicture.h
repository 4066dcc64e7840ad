#pragma once

// A contour map of a scan that a person reads at a glance: the reported points
// over the working plane, coloured in bands by their height along the
// clearance axis (with a labelled colour bar and unit), contour lines between
// the bands, the scan paths, the pattern's three points and a title. Drawn
// with QtGui into an image; text needs a QGuiApplication (any platform,
// "offscreen" included).

#include "host/RecordingHost.h"

#include <QImage>
#include <QString>

struct ContourPictureData {
    QList<ReportedPoint> points;
    Vec3 start, direction, end; // the pattern's three points
    int heightAxis = 2;         // the clearance axis: 0 X, 1 Y, 2 Z
    QString unit;               // "mm" or "inch"
    QString title;
    QString subtitle;
};

// The clearance axis of a working plane: "XY" 2, "YZ" 0, "ZX" 1; -1 otherwise.
int HeightAxisOfPlane(const QString& plane);

// Where a point of the part falls in a picture RenderContourPicture drew.
struct ContourMapping {
    int h = 0, v = 1;      // the map's horizontal and vertical axes
    double h0 = 0, v0 = 0; // the part's coordinates at the plot's left bottom
    double scale = 1;      // pixels per unit
    QRectF plot;           // the plot, in pixels
    QPointF map(const Vec3& p) const;
};

// The picture, and where it put the part when `mapping` is given.
QImage RenderContourPicture(const ContourPictureData& data, QSize size = QSize(1200, 900),
                            ContourMapping* mapping = nullptr);

// Renders and saves as PNG; on failure answers False with the reason in `error`.
bool SaveContourPicture(const ContourPictureData& data, const QString& path,
                        QString* error = nullptr);
