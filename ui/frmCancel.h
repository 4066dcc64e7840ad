#pragma once

// The cancel window: while a scan runs it stays above every other window with
// one line of text and one button. The button sends "MN" to the machine, then
// sets the agent's Cancel, so the scan ends at its next check.

#include "agent/OperatorWindows.h"

#include <QWidget>

class QLabel;
class QPushButton;

class frmCancel : public QWidget,
                  public ICancelWindow,
                  public std::enable_shared_from_this<frmCancel> {
public:
    // Owned by shared pointers and deleted from the event loop, never inside
    // its own click handler.
    static std::shared_ptr<frmCancel> Create();

    void Display(Measure& obj, qint32 lLanguageID) override;
    void Terminate() override;
    // The button's click: "MN" (waiting for it), then Cancel, then unload.
    void cmdCancel_Click();

    Measure* objMeasure = nullptr;
    QLabel* lblCancel;
    QPushButton* cmdCancel;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    frmCancel();
    bool bLoaded = false;
};
