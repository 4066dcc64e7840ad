#pragma once

// What `morvane-sim scan` tells after a run: the summary, the CSV of points
// and the contour picture.

#include "hostapp/ScanOptions.h"
#include "hostapp/ContourPicture.h"
#include "sim/Deviation.h"

// Writes every reported point: scan, x, y, z, i, j, k, compensated (1 or 0),
// numbers in their shortest exact form. Raises std::runtime_error.
void WritePointsCsv(const QString& path, const QList<ReportedPoint>& points);

// The working plane's clearance axis for the picture: the agent's plane when
// known, else the one given, else the axis of the pattern normal's largest component.
int PictureHeightAxis(const ScanOptions& options, const ScanResult& result);

ContourPictureData PictureData(const ScanOptions& options, const Host& host,
                               const Deviation& deviation, int heightAxis);

// The summary printed after a run.
// machineTouches: the probings an I++ DME machine made, counted instead of the
// simulated machine's touches.
QString SummaryText(const ScanOptions& options, const Host& host, const ScanResult& result,
                    const Deviation& deviation, const QStringList& outputs,
                    std::optional<int> machineTouches = std::nullopt);

// Why the run did not finish normally (empty when it did).
QString FailureText(const Host& host, const ScanResult& result);
