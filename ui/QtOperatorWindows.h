#pragma once

// The agent's real windows: the pattern dialog, the cancel window and the
// message box, built with Qt Widgets. Needs a QApplication.

#include "agent/OperatorWindows.h"

class QtOperatorWindows : public IOperatorWindows {
public:
    std::shared_ptr<IPatternDialog> CreatePatternDialog() override;
    std::shared_ptr<ICancelWindow> CreateCancelWindow() override;
};

// Installs the Qt windows as the process's operator windows and the Qt
// message box as ShowMessageBox.
void InstallQtOperatorInterface();
