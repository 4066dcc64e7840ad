#pragma once

// The debug trace file of the DEBUG switch: "debug.bug" in the host's
// temporary directory, opened when the task starts and closed by Terminate.

#include "scan/TraceFile.h"

#include <QString>
#include <functional>

// TempDirectory followed by "\debug.bug" ("\debug.bug", at the root, when the
// setting is empty or missing). Raises 5001 when the host's settings key
// cannot be opened.
QString DebugTracePath();

// Opens `trace` at DebugTracePath(). An existing file is first put to the
// operator (text 71019 naming the path, Yes and No with the question icon,
// title text 70018): No keeps it and appends, any other answer empties it. A
// missing file is created without a question. Raises AgentError when the path
// names nothing on this system or the file cannot be opened.
// `stillWanted`, when given, is asked after the question: False leaves the
// file unopened (the task ended while the question was open).
void OpenDebugTrace(TraceFile& trace, const std::function<bool()>& stillWanted = {});
