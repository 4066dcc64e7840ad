#pragma once

// A pattern typed into the pattern dialog's boxes on the operator's behalf (a
// simulated operator), and the pattern read back from them once Start handed
// it over. It travels between processes as a small JSON object:
//   {"start": [x, y, z], "direction": [x, y, z], "end": [x, y, z],
//    "distance": d, "scans": n, "compensate": true, "plane": "XY",
//    "dataFile": "path"}
// "plane" and "dataFile" may be missing or empty.

#include <QByteArray>
#include <QString>
#include <array>
#include <optional>

struct PatternPrefill {
    std::array<double, 3> start{}, direction{}, end{};
    double distance = 0;
    double scans = 0;
    bool compensate = true;
    QString plane;    // "XY", "YZ", "ZX"; empty: the agent computes the plane
    QString dataFile; // proposed in the save dialog; empty: no data file

    QByteArray toJson() const;
    // Empty, with the reason in `why`, for anything but the object above with
    // finite numbers.
    static std::optional<PatternPrefill> fromJson(const QByteArray& json, QString* why = nullptr);
};
