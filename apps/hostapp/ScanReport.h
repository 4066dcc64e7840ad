#pragma once

// What `morvane-sim scan` tells after a run: the summary, the CSV of points
// and the contour picture.

#include "host/SurfaceCompensation.h"
#include "hostapp/ContourPicture.h"
#include "hostapp/ScanOptions.h"
#include "sim/Deviation.h"

// What a run measured: the agent's points and the host's surface points from
// the machine's ball centres, each with its deviation from the part's true surface.
struct RunMeasures {
    // The agent's points as the deviation reads them (the traced scan's
    // points are contact points when the host compensates).
    QList<ReportedPoint> agentPoints;
    Deviation agent;
    QList<std::optional<SurfacePoint>> surface; // one for each reported point
    QList<ReportedPoint> surfacePoints;         // those found, as compensated points
    Deviation surfaceDeviation;
    int fromSurface = 0, fromLine = 0, fromApproach = 0; // where their normals came from
};

RunMeasures MeasureRun(const ScanOptions& options, const RecordingHost& host);

// Writes every reported point: scan, x, y, z, i, j, k, compensated (1 or 0),
// then the host's surface point and normal at it (empty when unknown) and
// what that normal came from; numbers in their shortest exact form. Raises
// std::runtime_error.
void WritePointsCsv(const QString& path, const QList<ReportedPoint>& points,
                    const QList<std::optional<SurfacePoint>>& surface);

// The working plane's clearance axis for the picture: the agent's plane when
// known, else the one given, else the axis of the pattern normal's largest component.
int PictureHeightAxis(const ScanOptions& options, const ScanResult& result);

// The contour map of the points `options.map` names (the host's surface
// points, or the agent's).
ContourPictureData PictureData(const ScanOptions& options, const RecordingHost& host,
                               const RunMeasures& measures, int heightAxis);

// The summary printed after a run.
// machineTouches: the probings an I++ DME machine made, counted instead of the
// simulated machine's touches.
QString SummaryText(const ScanOptions& options, const Host& host, const ScanResult& result,
                    const RunMeasures& measures, const QStringList& outputs,
                    std::optional<int> machineTouches = std::nullopt);

// Why the run did not finish normally (empty when it did).
QString FailureText(const Host& host, const ScanResult& result);
