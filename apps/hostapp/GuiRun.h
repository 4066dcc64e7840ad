#pragma once

#include "hostapp/ScanOptions.h"

// `morvane-sim gui`: one task of the agent on the simulated CMM with the real
// operator windows. The pattern dialog opens filled with the options' pattern;
// the operator presses Start (or teaches with Measure, answered by touches at
// the pattern's three points) and may cancel in the cancel window. Answers when
// the agent reported AgentComplete or was terminated (the dialog's Cancel).
// Needs a QApplication. onStoppable, when set, is handed a function that ends
// the task at once (the host's machine failed), and an empty one at the end.
ScanResult RunGui(const std::shared_ptr<Host>& host, const ScanOptions& options,
                  std::function<void(std::function<void()> stop)> onStoppable = {});

// The scripted operator's touches for the dialog's Measure button: the
// pattern's three points, enough for many teachings.
QList<OperatorTouch> TeachingTouches(const ScanPattern& pattern);

