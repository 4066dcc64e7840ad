#pragma once

#include "hostapp/ScanRun.h"
#include "sim/Part.h"
#include "sim/SimConfig.h"

#include <QString>
#include <stdexcept>

// Everything `morvane-sim scan` was told, with the defaults filled in.
struct ScanOptions {
    QString command;  // "scan" or "gui"
    QString partName; // the built-in part's name or the part file
    bool builtin = false;
    std::shared_ptr<Part> part; // in the machine's unit
    SimConfig config;
    ScanPattern pattern;
    QString dataFile; // empty: not written
    QString pointsFile;
    QString logFile;
    QString busLogFile; // the private bus daemon's routine notes (with --out)
    QString pictureFile;
    QString cloudFile; // the surface-compensated points as a PLY point cloud
    // The points the contour map draws: "surface" (the host's) or "agent".
    QString map = QStringLiteral("surface");
    bool debug = false;        // "/DEBUG" on the agent's command line
    QString traceFolder;       // the registry's TempDirectory: where "debug.bug" goes
    qint16 traceAnswer = 6;    // the operator's answer when "debug.bug" exists (6 Yes, 7 No)
    bool traced = false;       // run MeasureRectangle instead of NewMeasureRectangle
    QString machineHost;       // --machine ipp://HOST:PORT: an I++ DME machine; empty: simulated
    quint16 machinePort = 0;
    bool probeDiameterGiven = false; // --probe-diameter given (not the default)
    double moveSpeed = 0;      // --move-speed on an I++ DME machine, unit/s; 0: the machine's
    double probeSpeed = 0;     // --probe-speed on an I++ DME machine, unit/s; 0: the machine's
    int cancelAfter = -1;      // the operator presses Cancel once this many points were reported
    bool agentProcess = true;  // the agent in its own process (morvane-agent) over D-Bus
};

// A refused option; the text says which and why.
class OptionError : public std::runtime_error {
public:
    explicit OptionError(const QString& text)
        : std::runtime_error(text.toStdString()), text(text) {}
    QString text;
};

// Parses `morvane-sim scan|gui [options]` (arguments from the program name on).
// Raises OptionError for a bad option and PartFileError for a bad part file;
// answers nullopt when --help was asked for (the help is then printed).
std::optional<ScanOptions> ParseScanOptions(const QStringList& arguments);

// The part's own patch as the operator's pattern: what `scan` scans unless
// told otherwise.
ScanPattern SuggestedPattern(const Part& part, const SimConfig& config);

// The usage text of the program.
QString ScanUsage();
