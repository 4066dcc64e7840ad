#pragma once

// The cancel window: while a scan runs it stays above every other window with
// one line of text, the scan's progress and one button. The button sends "MN"
// to the machine, then sets the agent's Cancel, so the scan ends at its next
// check. The window cannot be moved.

#include "agent/OperatorWindows.h"

#include <QPoint>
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
    // Counts the point and shows "scan n of m" and the points measured so far.
    void PointReported(qint16 nScan, qint16 nScans) override;
    // The button's click: "MN" (waiting for it), then Cancel, then unload.
    // Cancel is set and the window closes even when "MN" fails; the failure
    // is then shown to the operator.
    void cmdCancel_Click();

    Measure* objMeasure = nullptr;
    QLabel* lblCancel;
    QLabel* lblScanProgress;
    QLabel* lblPointProgress;
    QPushButton* cmdCancel;
    qint32 lPoints = 0;
    // Widens the window when its caption needs more room than the design width.
    void FitCaption();

protected:
    void closeEvent(QCloseEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void paintEvent(QPaintEvent* event) override;


private:
    frmCancel();
    bool bLoaded = false;
    bool bPressed = false;
    // Where the window was when it first appeared; it returns there when moved.
    bool bPlaced = false;
    QPoint placedAt;
};
