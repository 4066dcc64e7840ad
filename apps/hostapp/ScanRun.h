#pragma once

// One whole task of the agent, with the simulator playing the host and the
// operator: create Measure, Initialize, let the dialog's timer start
// MainThread, press Start (the pattern handed over in the dialog's order, then
// NewMeasureRectangle, then Complete), receive AgentComplete, Terminate.

#include "platform/AgentError.h"
#include "host/Host.h"
#include "support/PatternPrefill.h"

#include <QStringList>
#include <functional>
#include <optional>

// The pattern the operator enters, in the machine's unit.
struct ScanPattern {
    Vec3 start;
    Vec3 direction;
    Vec3 end;
    double distance = 1;
    double scans = 1;
    bool compensate = true;
    // "XY", "YZ" or "ZX" written to ActivePlane before Start; empty lets the
    // agent compute the working plane from the three points.
    QString plane;
};

// A pattern as the operator is to find it typed in the dialog (with the data
// file proposed in the save dialog), and a typed pattern back.
PatternPrefill PrefillOf(const ScanPattern& pattern, const QString& dataFile);
ScanPattern PatternOf(const PatternPrefill& typed);

struct ScanRequest {
    ScanPattern pattern;
    QString dataFile;           // the ball-centre data file; empty for none
    QString commandLine;        // handed to Initialize
    int cancelAfterPoints = -1; // the operator presses Cancel once this many points were reported
    int timeoutMs = 0;          // when above 0, the host terminates the agent after this long
    bool traced = false;        // MeasureRectangle instead of NewMeasureRectangle
    qint16 questionAnswer = 6;  // the operator's answer to a Yes/No question of the agent
    // The agent shows its own windows and the operator works in them: the
    // host hands nothing over and waits for AgentComplete or the operator's Cancel.
    bool operatorWindows = false;
    // When set, handed a function that ends the task at once, as the host
    // does when its machine fails: the agent is terminated. Handed an empty
    // function once the task is over.
    std::function<void(std::function<void()> stop)> onStoppable;
};

struct ScanResult {
    bool initialized = false;          // Initialize answered True
    bool finished = false;             // the scan ran to its normal finish
    std::optional<bool> agentComplete; // the flag of AgentComplete, when it came
    std::optional<AgentError> error;   // raised by a member the host or the dialog called
    QStringList messages;              // the agent's message boxes
    QString plane;                     // ActivePlane after the run, when readable
    double seconds = 0;                // wall time from Initialize to Terminate
    bool timedOut = false;
    bool stopped = false; // ended by the host (onStoppable)
    bool hostTerminated = false; // the host ended the task itself (a collision)
    // `gui`: the pattern the operator handed over with Start, when Start was pressed.
    std::optional<ScanPattern> operatorPattern;
    // `gui`: the operator ended the task with the dialog's Cancel (no AgentComplete).
    bool operatorCancelled = false;
};

// Runs one task against `host`. The host's observers stay as they were.
ScanResult RunScan(const std::shared_ptr<RecordingHost>& host, const ScanRequest& request);

// Posts the commands to the host one after another, each once the previous
// one has completed, dispatching events while it waits as the agent's channel
// does, but without the agent. Answers the machine-data values after each.
QList<HostValues> ReplayCommands(Host& host, const QStringList& commands);
