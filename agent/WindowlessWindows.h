#pragma once

#include "agent/OperatorWindows.h"

#include <QTimer>
#include <array>

// A pattern dialog without a window: it keeps the dialog's lifecycle (the armed
// timer that starts MainThread, enable state, the taught points) for hosts and
// tests that run without a display.
class WindowlessPatternDialog : public IPatternDialog,
                                public std::enable_shared_from_this<WindowlessPatternDialog> {
public:
    bool Initialize(Measure& obj, qint32 lLanguageID) override;
    void Terminate() override;
    void Show() override { bShown = true; }
    void PostEnable() override { bEnabled = true; }
    void PostDisable() override { bEnabled = false; }
    void SetStartingPoint(double x, double y, double z) override { startPoint = {x, y, z}; }
    void SetDirectionPoint(double x, double y, double z) override { directionPoint = {x, y, z}; }
    void SetEndingPoint(double x, double y, double z) override { endingPoint = {x, y, z}; }

    Measure* objMeasure = nullptr;
    bool bClosed = false;
    bool bShown = false;
    bool bEnabled = true;
    std::array<double, 3> startPoint{}, directionPoint{}, endingPoint{};

private:
    QTimer Timer1;
};

// A cancel window without a window. Press() does what the Cancel button does.
class WindowlessCancelWindow : public ICancelWindow,
                               public std::enable_shared_from_this<WindowlessCancelWindow> {
public:
    void Display(Measure& obj, qint32 lLanguageID) override;
    void Terminate() override;
    // The button's click: "MN" through the agent, then Cancel, then unload.
    void Press();

    Measure* objMeasure = nullptr;
    bool bShown = false;
};

class WindowlessWindows : public IOperatorWindows {
public:
    std::shared_ptr<IPatternDialog> CreatePatternDialog() override;
    std::shared_ptr<ICancelWindow> CreateCancelWindow() override;

    // The windows made last, for tests and the simulator.
    std::weak_ptr<WindowlessPatternDialog> lastDialog;
    std::weak_ptr<WindowlessCancelWindow> lastCancelWindow;
};

// Windowless windows whose pattern dialog never starts MainThread: for a host
// (or a test, or a benchmark) that drives the agent's members itself, outside
// the task loop.
class HostDrivenWindows : public WindowlessWindows {
public:
    class Dialog : public WindowlessPatternDialog {
    public:
        bool Initialize(Measure& obj, qint32) override {
            objMeasure = &obj;
            return true;
        }
    };
    std::shared_ptr<IPatternDialog> CreatePatternDialog() override {
        auto dialog = std::make_shared<Dialog>();
        lastDialog = dialog;
        return dialog;
    }
};

// The process's windowless factory (the default when nothing else is installed).
WindowlessWindows& DefaultWindowlessWindows();
