/*
 * Creates the Qt pattern dialog and cancel window on request, and installs them together with the
 * Qt message box.
 */
#include "ui/QtOperatorWindows.h"

#include "ui/frmCancel.h"
#include "ui/frmMessageBox.h"
#include "ui/frmMorvane.h"

std::shared_ptr<IPatternDialog> QtOperatorWindows::CreatePatternDialog() {
    return frmMorvane::Create();
}

std::shared_ptr<ICancelWindow> QtOperatorWindows::CreateCancelWindow() {
    return frmCancel::Create();
}

void InstallQtOperatorInterface() {
    // The function-local static lives until the process ends, so the pointer handed to
    // SetOperatorWindows stays valid.
    static QtOperatorWindows windows;
    SetOperatorWindows(&windows);
    InstallQtMessageBox();
}
