/*
 * Windowless versions of the operator windows and the process-wide choice of window factory. The
 * pattern dialog's one-shot timer calls MainThread 100 ms after Initialize, as a displayed dialog
 * would. The cancel window only records whether it is shown, and Press runs the shared
 * cancel-button sequence. The factory remembers the windows it last created.
 */
#include "agent/WindowlessWindows.h"

#include "agent/Measure.h"
#include "platform/AgentError.h"
#include "scan/ScanCommands.h"
#include "support/modMessageBox.h"
#include "support/modStringRes.h"

namespace {
// Not owned; while null, OperatorWindows answers the default windowless factory.
IOperatorWindows* installed = nullptr;
}

IOperatorWindows& OperatorWindows() {
    return installed ? *installed : static_cast<IOperatorWindows&>(DefaultWindowlessWindows());
}

void SetOperatorWindows(IOperatorWindows* factory) { installed = factory; }

WindowlessWindows& DefaultWindowlessWindows() {
    static WindowlessWindows windows;
    return windows;
}

bool WindowlessPatternDialog::Initialize(Measure& obj, qint32) {
    objMeasure = &obj;
    Timer1.setSingleShot(true);
    Timer1.setInterval(100);
    // Dropping earlier connections first means a second Initialize on the same dialog still starts
    // MainThread only once per timeout.
    QObject::disconnect(&Timer1, nullptr, nullptr, nullptr);
    // shared_from_this requires the dialog to be owned by a shared_ptr, which the factory's
    // make_shared ensures.
    QObject::connect(&Timer1, &QTimer::timeout, [this] {
        // Keep this dialog alive while MainThread runs inside the timer event:
        // a Terminate during the task drops the agent's reference.
        auto self = shared_from_this();
        Timer1.stop();
        // Terminate clears objMeasure, so a timeout that still arrives afterwards does nothing.
        if (objMeasure)
            objMeasure->MainThread();
    });
    Timer1.start();
    return true;
}

void WindowlessPatternDialog::Terminate() {
    bClosed = true;
    objMeasure = nullptr;
    Timer1.stop();
    bShown = false;
}

void WindowlessCancelWindow::Display(Measure& obj, qint32) {
    objMeasure = &obj;
    bShown = true;
}

void WindowlessCancelWindow::Terminate() {
    bShown = false;
    objMeasure = nullptr;
}

void PressCancelButton(ICancelWindow& window, Measure* const& measure) {
    QString failure;
    try {
        measure->InternalSendCommand(Cmd::MN());
    } catch (const AgentError& e) {
        failure = e.description;
    } catch (const std::exception& e) {
        failure = QString::fromUtf8(e.what());
    }
    // measure refers to the window's own pointer, so a Terminate during "MN" that cleared it is
    // seen here, and Cancel is then not set.
    if (measure)
        measure->setCancel(true);
    window.Terminate();
    // A null failure means the command raised nothing, so the message box appears only after a
    // caught error.
    if (!failure.isNull())
        ShowMessageBox(ResStringFormat(71041, {failure}), 48); // an exclamation mark
}

void WindowlessCancelWindow::Press() {
    if (!bShown || !objMeasure)
        return;
    auto self = shared_from_this(); // the scan may drop the window while "MN" waits
    PressCancelButton(*this, objMeasure);
}

// The last dialog and cancel window are kept so that callers without a display can reach and press
// them.
std::shared_ptr<IPatternDialog> WindowlessWindows::CreatePatternDialog() {
    auto dialog = std::make_shared<WindowlessPatternDialog>();
    lastDialog = dialog;
    return dialog;
}

std::shared_ptr<ICancelWindow> WindowlessWindows::CreateCancelWindow() {
    auto window = std::make_shared<WindowlessCancelWindow>();
    lastCancelWindow = window;
    return window;
}
