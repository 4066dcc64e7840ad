#pragma once

#include <QByteArray>

// The host application's program: `scan` and `gui` with the options of
// ScanOptions, one task of the agent on the machine the options name, then
// the outputs and the summary. `program` is "morvane-sim" (the simulated CMM
// by default) or "morvane-host" (a real machine, named with --machine).
// Answers the exit status.
int RunHostProgram(int argc, char** argv, const QByteArray& program);
