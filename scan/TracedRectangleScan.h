#pragma once

// The traced rectangle scan: a fixed number of touches per scan along straight
// nominal lines from the starting point, the host compensating the probe
// radius, and every step written to the debug trace. It shares the pattern,
// the stop rules and the helpers of the contour scan, but predicts nothing
// beyond the next nominal point.

#include "scan/ScanHost.h"
#include "scan/ScanState.h"

// The points of one scan: the whole part (rounded down) of dblDa /
// dblPointDistance, made positive, plus one. A double, so that a count beyond
// the 16-bit field can be seen and refused.
double PointsPerScan(double dblDa, double dblPointDistance);

// The distance between two scans: |dblDb / (dblNumScans - 1)| rounded down to a
// whole number of length units; 0 for one scan (dblNumScans <= 1).
double TracedScanSpacing(double dblDb, double dblNumScans);

// The text that refuses the pattern for this scan before anything is sent, or
// 0: every refusal of the contour scan, more than 32767 points per scan, and a
// point step of zero length.
qint32 TracedPatternRefusal(const PatternFields& pattern, const Vector& vLastVector);

// Runs the whole scan. Answers False always; progress shows in monitor events
// 16 (every measured point with a zero normal and False) and in the commands.
// A stop seen at a test point returns at once, leaving the cancel window, the
// open monitor sequence and bScanning for the agent's tear-down. A refused
// pattern is reported to the operator and as error event 9, and nothing is sent.
bool MeasureRectangle(ScanHost& host, PatternFields& pattern, ScanState& scan);
