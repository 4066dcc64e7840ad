#pragma once

// The agent's windows as the core sees them. ui/ implements them with Qt; the
// windowless ones below keep the lifecycle real without a display (the pattern
// dialog's one-shot timer still starts MainThread) and let tests press buttons.

#include <QtGlobal>
#include <memory>

class Measure;

// The pattern dialog. The agent holds it in a shared_ptr: a handler that runs
// inside the dialog (its timer starts MainThread) keeps it alive until it returns.
class IPatternDialog {
public:
    virtual ~IPatternDialog() = default;
    // Loads the dialog hidden and arms its 100 ms one-shot timer, which calls
    // obj.MainThread(). Answers True when the dialog is ready.
    virtual bool Initialize(Measure& obj, qint32 lLanguageID) = 0;
    // Closes the dialog for good; its timer stops with it. Drops the Measure reference.
    virtual void Terminate() = 0;
    virtual void Show() = 0;
    virtual void PostEnable() = 0;
    virtual void PostDisable() = 0;
    virtual void SetStartingPoint(double dblX, double dblY, double dblZ) = 0;
    virtual void SetDirectionPoint(double dblX, double dblY, double dblZ) = 0;
    virtual void SetEndingPoint(double dblX, double dblY, double dblZ) = 0;
};

// The cancel window shown while a scan runs.
class ICancelWindow {
public:
    virtual ~ICancelWindow() = default;
    virtual void Display(Measure& obj, qint32 lLanguageID) = 0;
    // Unloads the window; a second call does nothing.
    virtual void Terminate() = 0;
    // A point of scan nScan out of nScans has been reported to the host; the
    // window shows the progress. Windows without a display ignore it.
    virtual void PointReported(qint16 nScan, qint16 nScans) {
        Q_UNUSED(nScan);
        Q_UNUSED(nScans);
    }
};

// What the cancel window's button does: "MN" through the agent, then Cancel
// (InternalSendCommand clears it when it starts a command), then the window
// unloads; an "MN" that failed is told to the operator, nothing is raised.
// `measure` is the window's own reference, which a Terminate during "MN"
// clears.
void PressCancelButton(ICancelWindow& window, Measure* const& measure);

// Creates the windows. One factory is installed per process.
class IOperatorWindows {
public:
    virtual ~IOperatorWindows() = default;
    virtual std::shared_ptr<IPatternDialog> CreatePatternDialog() = 0;
    virtual std::shared_ptr<ICancelWindow> CreateCancelWindow() = 0;
};

// The installed factory; the windowless one when none was installed.
IOperatorWindows& OperatorWindows();
// Installs a factory (not owned); nullptr returns to the windowless one.
void SetOperatorWindows(IOperatorWindows* factory);
