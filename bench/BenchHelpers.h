#pragma once

#include "agent/Measure.h"
#include "agent/WindowlessWindows.h"
#include "sim/PartFile.h"
#include "hostapp/ScanRun.h"
#include "hostapp/SimulatedHost.h"
#include "sim/WavePart.h"

#include <sys/resource.h>

// The built-in wave, in millimetres.
inline std::shared_ptr<Part> BenchWave() {
    return std::shared_ptr<Part>(
        PartFromJson(BuiltinPartText(QStringLiteral("wave")), QStringLiteral("wave")));
}

// A number as the agent writes it in commands ("#.0#####", "." separator).
inline QString CommandNumber(double v) {
    if (v == 0)
        return QStringLiteral("0");
    QString s = QString::number(v, 'f', 6);
    while (s.endsWith(u'0') && !s.endsWith(QStringLiteral(".0")))
        s.chop(1);
    if (s.startsWith(QStringLiteral("0.")))
        s.remove(0, 1);
    else if (s.startsWith(QStringLiteral("-0.")))
        s.remove(1, 1);
    return s;
}

// CPU seconds this process has used so far (all threads, user and system).
inline double ProcessCpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_utime.tv_sec + usage.ru_utime.tv_usec / 1e6 + usage.ru_stime.tv_sec +
           usage.ru_stime.tv_usec / 1e6;
}


// The wave's own pattern stretched to at least `points` reported points at a
// 1 mm point distance.
inline ScanRequest LargeWaveScan(const Part& wave, int points) {
    const auto* w = dynamic_cast<const WavePart*>(&wave);
    const int scans = 101;
    const double half = std::ceil(double(points) / scans / 2) + 2;
    auto ball = [&](double u, double v) { return w->surfacePoint(u, v) + w->surfaceNormal(u, v); };
    ScanRequest request;
    request.pattern.start = ball(-half, -50);
    request.pattern.direction = ball(half, -50);
    request.pattern.end = ball(half, 50);
    request.pattern.distance = 1;
    request.pattern.scans = scans;
    request.pattern.compensate = true;
    return request;
}
