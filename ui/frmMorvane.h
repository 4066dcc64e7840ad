#pragma once

// The pattern dialog: the operator types or teaches the three points of the
// pattern, the distance between points and the scan slices, and presses Start.
// It drives its Measure object only through the object's public members. Its
// one-shot timer starts Measure::MainThread once the host's Initialize has
// returned; MainThread then runs inside the timer's event.

#include "agent/OperatorWindows.h"
#include "ui/ScreenRes.h"

#include <QDialog>
#include <QTimer>
#include <functional>

class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;

class frmMorvane : public QDialog,
                   public IPatternDialog,
                   public std::enable_shared_from_this<frmMorvane> {
public:
    // Dialogs are owned by shared pointers and deleted from the event loop, never
    // inside one of their own handlers.
    static std::shared_ptr<frmMorvane> Create();

    bool Initialize(Measure& obj, qint32 lLanguageID) override;
    void Terminate() override;
    void Show() override;
    void PostEnable() override { setEnabled(true); }
    void PostDisable() override { setEnabled(false); }
    void SetStartingPoint(double dblX, double dblY, double dblZ) override;
    void SetDirectionPoint(double dblX, double dblY, double dblZ) override;
    void SetEndingPoint(double dblX, double dblY, double dblZ) override;

    // Chooses the ball-centre data file when chkSaveData is checked: answers the
    // full path, empty when the operator cancelled. The default shows the
    // platform's save-file dialog; tests replace it.
    std::function<QString(QWidget* parent)> chooseDataFile;
    // Called when Start has handed the pattern over to the agent, before the
    // scan begins (the boxes hold what was handed over).
    std::function<void()> onStarting;
    // The platform's save-file dialog with the data file filters (NCC first),
    // opened at `proposed` (a folder or a file). Answers empty when cancelled.
    // Without a proposal it opens in the folder chosen last time (remembered per
    // user); a name without extension gets that of the selected filter.
    static QString ShowSaveDialog(QWidget* parent, const QString& proposed = QString());
    // The folder of the data file chosen last, empty when none was.
    static QString RememberedDataFolder();

    // The handlers, as the controls call them.
    void cmdStart_Click();
    void cmdCancel_Click();
    void cmdMeasureStart_Click();
    void chkProbeComp_Click();
    void Timer1_Timer();
    // Checks the entries in the order the operator reads them; shows the first
    // failure and answers False.
    bool ValidateEntries();
    void LoadCaptions();
    // The screen reader's names of the controls, from the language tables.
    void LoadAccessibleNames();

    Measure* objMeasure = nullptr;
    bool bClosed = false;
    ScreenRes objScreenRes;

    QLabel *lblStartPoint, *lblDirectionPoint, *lblEndingPoint;
    QLabel *lblStartPointX, *lblStartPointY, *lblStartPointZ;
    QLabel *lblDirectionPointX, *lblDirectionPointY, *lblDirectionPointZ;
    QLabel *lblEndingPointX, *lblEndingPointY, *lblEndingPointZ;
    QLineEdit *txtStartPointX, *txtStartPointY, *txtStartPointZ;
    QLineEdit *txtDirectionPointX, *txtDirectionPointY, *txtDirectionPointZ;
    QLineEdit *txtEndingPointX, *txtEndingPointY, *txtEndingPointZ;
    QPushButton* cmdMeasureStart;
    QCheckBox *chkProbeComp, *chkSaveData;
    QGroupBox* frmDisplay;
    QLabel *lblLayer, *lblColor;
    QLineEdit *txtLayer, *txtColor;
    QLabel *lblDistanceBetweenPts, *lblScanSlices;
    QLineEdit *txtDistanceBetweenPts, *txtScanSlices;
    QPushButton *cmdStart, *cmdCancel, *cmdHelp;
    QTimer Timer1;

protected:
    void changeEvent(QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void reject() override;

private:
    frmMorvane();
    void Form_Load();
    // Start steps 2 to 9, once the entries are valid.
    void StartSequence();
    // A Start or a teaching is running; Start and Measure are disabled.
    void SetBusy(bool busy);
    bool bBusy = false;
    bool bLoaded = false;
    bool bMainThreadStarted = false;
};
