#include "ui/frmMorvane.h"

#include "agent/Measure.h"
#include "platform/AgentError.h"
#include "platform/Locale.h"
#include "support/NumberFormat.h"
#include "support/modMessageBox.h"
#include "support/modStringRes.h"
#include "ui/FormSetup.h"
#include "ui/frmMessageBox.h"
#include "ui/PatternEntryCheck.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QSettings>
#include <QStyle>
#include <cmath>

namespace {

// The form's design font: the classic 8.25-point dialog size, so the text fits
// the twips layout. SetupFormFonts replaces the face.
constexpr double kDesignFontSize = 8.25;

// Size of the dialog's client area in twips.
constexpr int kClientWidth = 8910;
constexpr int kClientHeight = 5475;

QLabel* label(QWidget* parent, const char* text, Qt::Alignment align = Qt::AlignLeft) {
    auto* l = new QLabel(QString::fromLatin1(text), parent);
    l->setAlignment(align | Qt::AlignVCenter);
    return l;
}

QLineEdit* box(QWidget* parent, const char* text, Qt::Alignment align = Qt::AlignLeft) {
    auto* t = new QLineEdit(QString::fromLatin1(text), parent);
    t->setAlignment(align | Qt::AlignVCenter);
    return t;
}

// Zero written in a length format "0." + n zeros, with the locale's separator.
QString zeroInFormat(const QString& format) {
    const int dot = format.indexOf(u'.');
    if (dot < 0)
        return QStringLiteral("0");
    return QStringLiteral("0") + AgentLocale::DecimalSeparator() +
           QString(format.size() - dot - 1, u'0');
}

// The text as a number by the locale's rules; an empty text is no number, and
// neither are "inf", "nan" or a value too large for a double, which the
// locale's parser would otherwise hand on to the machine.
bool toNumber(const QLineEdit* t, double* value = nullptr) {
    return EntryNumber(t->text(), value);
}

double number(const QLineEdit* t) {
    double v = 0;
    if (!toNumber(t, &v))
        throw AgentError(13, QStringLiteral("frmMorvane"),
                         QStringLiteral("Type mismatch: \"%1\"").arg(t->text()));
    return v;
}

} // namespace

namespace {
const char* const kFolderKey = "DataFileFolder";

QSettings userSettings() {
    return QSettings(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("Brennholt"),
                     QStringLiteral("AgentMorvane"));
}

// The extension a filter such as "NCC (*.ncc)" stands for; empty for "*.*".
QString filterExtension(const QString& filter) {
    static const QRegularExpression pattern(QStringLiteral("\\*\\.([A-Za-z0-9]+)\\)"));
    const QRegularExpressionMatch match = pattern.match(filter);
    return match.hasMatch() ? match.captured(1) : QString();
}

// The save-file dialog that gives a name typed without extension the one of
// the filter selected when the operator accepts (the overwrite question then
// asks about the file that will really be written).
class DataFileDialog : public QFileDialog {
public:
    using QFileDialog::QFileDialog;

protected:
    void accept() override {
        setDefaultSuffix(filterExtension(selectedNameFilter()));
        QFileDialog::accept();
    }
};
} // namespace

QString frmMorvane::RememberedDataFolder() {
    return userSettings().value(QLatin1String(kFolderKey)).toString();
}

QString frmMorvane::ShowSaveDialog(QWidget* parent, const QString& proposed) {
    DataFileDialog dialog(parent);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    const QStringList filters{QStringLiteral("NCC (*.ncc)"), QStringLiteral("NC (*.nc)"),
                              QStringLiteral("Text File (*.txt)"),
                              QStringLiteral("All Files (*.*)")};
    dialog.setNameFilters(filters);
    dialog.selectNameFilter(filters.constFirst());
    // Without a proposal the dialog opens where the operator saved last time.
    QString start = proposed;
    if (start.isEmpty()) {
        const QString remembered = RememberedDataFolder();
        start = !remembered.isEmpty() && QFileInfo(remembered).isDir() ? remembered
                                                                       : QDir::currentPath();
    }
    const QFileInfo info(start);
    if (info.isDir()) {
        dialog.setDirectory(info.absoluteFilePath());
    } else {
        dialog.setDirectory(info.absolutePath());
        dialog.selectFile(info.fileName());
    }
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return QString();
    QString chosen = dialog.selectedFiles().constFirst();
    const QString extension = filterExtension(dialog.selectedNameFilter());
    if (!extension.isEmpty() && QFileInfo(chosen).suffix().isEmpty())
        chosen += u'.' + extension;
    userSettings().setValue(QLatin1String(kFolderKey), QFileInfo(chosen).absolutePath());
    return chosen;
}

std::shared_ptr<frmMorvane> frmMorvane::Create() {
    return std::shared_ptr<frmMorvane>(new frmMorvane, [](frmMorvane* p) {
        p->Timer1.stop();
        p->hide();
        p->deleteLater();
    });
}

frmMorvane::frmMorvane() : QDialog(nullptr) {
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                   Qt::WindowCloseButtonHint | Qt::CustomizeWindowHint);
    setWindowTitle(QStringLiteral("Contour Mapping Morvane"));
    setWindowIcon(style()->standardIcon(QStyle::SP_FileDialogDetailedView));
    QFont designFont = font();
    designFont.setPointSizeF(kDesignFontSize);
    setFont(designFont);

    const Qt::Alignment centre = Qt::AlignHCenter;
    const Qt::Alignment right = Qt::AlignRight;
    lblStartPoint = label(this, "Starting Point", centre);
    lblDirectionPoint = label(this, "Direction Point", centre);
    lblEndingPoint = label(this, "Ending Point", centre);
    Twips::Place(lblStartPoint, 200, 350, 1800, 250);
    Twips::Place(lblDirectionPoint, 2400, 350, 1800, 255);
    Twips::Place(lblEndingPoint, 4800, 350, 1800, 255);

    const int tops[3] = {750, 1100, 1450};
    const int endTops[3] = {750, 1095, 1455};
    const char* axes[3] = {"X", "Y", "Z"};
    QLabel** startLabels[3] = {&lblStartPointX, &lblStartPointY, &lblStartPointZ};
    QLabel** directionLabels[3] = {&lblDirectionPointX, &lblDirectionPointY, &lblDirectionPointZ};
    QLabel** endLabels[3] = {&lblEndingPointX, &lblEndingPointY, &lblEndingPointZ};
    QLineEdit** startBoxes[3] = {&txtStartPointX, &txtStartPointY, &txtStartPointZ};
    QLineEdit** directionBoxes[3] = {&txtDirectionPointX, &txtDirectionPointY, &txtDirectionPointZ};
    QLineEdit** endBoxes[3] = {&txtEndingPointX, &txtEndingPointY, &txtEndingPointZ};
    for (int i = 0; i < 3; ++i) {
        *startLabels[i] = label(this, axes[i]);
        Twips::Place(*startLabels[i], 200, tops[i], i == 0 ? 200 : 195, 300);
        *startBoxes[i] = box(this, "0.000");
        Twips::Place(*startBoxes[i], i == 0 ? 480 : 500, tops[i], 1500, 300);
        *directionLabels[i] = label(this, axes[i]);
        Twips::Place(*directionLabels[i], 2400, tops[i], 195, 300);
        *directionBoxes[i] = box(this, "0.000");
        Twips::Place(*directionBoxes[i], 2700, tops[i], 1500, 300);
        *endLabels[i] = label(this, axes[i]);
        Twips::Place(*endLabels[i], 4800, endTops[i], 195, 300);
        *endBoxes[i] = box(this, "0.000");
        Twips::Place(*endBoxes[i], i == 0 ? 5085 : 5100, endTops[i], 1500, 300);
    }

    cmdMeasureStart = new QPushButton(QStringLiteral("Measure"), this);
    Twips::Place(cmdMeasureStart, 1750, 1950, 3700, 495);
    chkProbeComp = new QCheckBox(QStringLiteral("Probe Compensation"), this);
    Twips::Place(chkProbeComp, 2880, 2760, 3615, 495);
    chkSaveData = new QCheckBox(QStringLiteral("[Save ball center data to file]"), this);
    Twips::Place(chkSaveData, 2880, 3360, 3615, 615);

    // The entity attributes are never shown, so nothing reads their boxes.
    frmDisplay = new QGroupBox(QStringLiteral("Entity Attributes"), this);
    Twips::Place(frmDisplay, 500, 2870, 1695, 1405);
    lblLayer = label(frmDisplay, "Layer");
    Twips::Place(lblLayer, 120, 375, 600, 285);
    txtLayer = box(frmDisplay, "0");
    Twips::Place(txtLayer, 800, 375, 600, 285);
    lblColor = label(frmDisplay, "Color");
    Twips::Place(lblColor, 120, 825, 600, 285);
    txtColor = box(frmDisplay, "0");
    Twips::Place(txtColor, 800, 825, 600, 285);
    frmDisplay->hide();

    lblDistanceBetweenPts = label(this, "Distance Between Points", right);
    Twips::Place(lblDistanceBetweenPts, 1155, 4695, 2280, 255);
    txtDistanceBetweenPts = box(this, "0.000", right);
    Twips::Place(txtDistanceBetweenPts, 3600, 4700, 1500, 300);
    lblScanSlices = label(this, "Scan Slices per Inch", right);
    Twips::Place(lblScanSlices, 1155, 5055, 2280, 255);
    txtScanSlices = box(this, "0", right);
    Twips::Place(txtScanSlices, 3600, 5050, 1500, 300);

    cmdStart = new QPushButton(QStringLiteral("Start"), this);
    Twips::Place(cmdStart, 7200, 750, 1500, 495);
    cmdCancel = new QPushButton(QStringLiteral("Cancel"), this);
    Twips::Place(cmdCancel, 7200, 1700, 1500, 495);
    cmdHelp = new QPushButton(QStringLiteral("Help"), this);
    Twips::Place(cmdHelp, 7200, 2650, 1500, 495);
    // Enter presses Start from any box or check box and the focused button
    // when the focus is on one; Esc presses Cancel (reject).
    for (QPushButton* b : {cmdMeasureStart, cmdStart, cmdCancel, cmdHelp})
        b->setAutoDefault(true);
    cmdStart->setDefault(true);

    // Tab runs down each point (X, Y, Z), then the distance and the slices,
    // then the check boxes and the buttons.
    const QList<QWidget*> tabOrder{
        txtStartPointX,     txtStartPointY,     txtStartPointZ,   txtDirectionPointX,
        txtDirectionPointY, txtDirectionPointZ, txtEndingPointX,  txtEndingPointY,
        txtEndingPointZ,    txtDistanceBetweenPts, txtScanSlices, chkProbeComp,
        chkSaveData,        cmdMeasureStart,    cmdStart,         cmdCancel,
        cmdHelp};
    for (qsizetype i = 1; i < tabOrder.size(); ++i)
        setTabOrder(tabOrder[i - 1], tabOrder[i]);
    lblStartPointX->setBuddy(txtStartPointX);
    lblStartPointY->setBuddy(txtStartPointY);
    lblStartPointZ->setBuddy(txtStartPointZ);
    lblDirectionPointX->setBuddy(txtDirectionPointX);
    lblDirectionPointY->setBuddy(txtDirectionPointY);
    lblDirectionPointZ->setBuddy(txtDirectionPointZ);
    lblEndingPointX->setBuddy(txtEndingPointX);
    lblEndingPointY->setBuddy(txtEndingPointY);
    lblEndingPointZ->setBuddy(txtEndingPointZ);
    lblDistanceBetweenPts->setBuddy(txtDistanceBetweenPts);
    lblScanSlices->setBuddy(txtScanSlices);
    txtStartPointX->setFocus();

    for (QLineEdit* t :
         {txtStartPointX, txtStartPointY, txtStartPointZ, txtDirectionPointX, txtDirectionPointY,
          txtDirectionPointZ, txtEndingPointX, txtEndingPointY, txtEndingPointZ})
        NumericEntry::Attach(t, true, true);
    NumericEntry::Attach(txtDistanceBetweenPts, false, true);
    NumericEntry::Attach(txtScanSlices, false, false);
    NumericEntry::Attach(txtLayer, false, false);
    NumericEntry::Attach(txtColor, false, false);

    setFixedSize(Twips::ToPixelsX(kClientWidth), Twips::ToPixelsY(kClientHeight));

    connect(cmdStart, &QPushButton::clicked, this,
            [this] { RunHandler("Start", [this] { cmdStart_Click(); }); });
    connect(cmdCancel, &QPushButton::clicked, this,
            [this] { RunHandler("Cancel", [this] { cmdCancel_Click(); }); });
    connect(cmdMeasureStart, &QPushButton::clicked, this,
            [this] { RunHandler("Measure", [this] { cmdMeasureStart_Click(); }); });
    connect(chkProbeComp, &QCheckBox::clicked, this,
            [this] { RunHandler("Probe Compensation", [this] { chkProbeComp_Click(); }); });
    // Help has no action.

    Timer1.setSingleShot(true);
    Timer1.setInterval(100);
    connect(&Timer1, &QTimer::timeout, this,
            [this] { RunHandler("MainThread", [this] { Timer1_Timer(); }); });

    chooseDataFile = [](QWidget* parent) { return ShowSaveDialog(parent); };
}

bool frmMorvane::Initialize(Measure& obj, qint32) {
    objMeasure = &obj;
    bClosed = false;
    objScreenRes.Initialize(Twips::ScreenWidth(),
                            static_cast<qint32>(std::lround(Twips::PerPixelX())));
    // The dialog loads once: a second Initialize keeps what the operator typed.
    if (!bLoaded) {
        bLoaded = true;
        Form_Load();
    }
    // MainThread runs once per dialog: a timer armed again inside it would
    // start a second task loop within the first.
    if (!bMainThreadStarted)
        Timer1.start();
    return true;
}

void frmMorvane::Form_Load() {
    SetupFormFonts(this);
    const QSize size = frameGeometry().size().isValid() ? frameGeometry().size() : this->size();
    move((Twips::ToPixelsX(Twips::ScreenWidth()) - size.width()) / 2,
         (Twips::ToPixelsY(Twips::ScreenHeight()) - size.height()) / 2);
    const QString zero = zeroInFormat(objMeasure->LinearFormat());
    for (QLineEdit* t : {txtStartPointX, txtStartPointY, txtStartPointZ, txtDirectionPointX,
                         txtDirectionPointY, txtDirectionPointZ, txtEndingPointX, txtEndingPointY,
                         txtEndingPointZ, txtDistanceBetweenPts})
        t->setText(zero);
}

void frmMorvane::LoadCaptions() {
    setWindowTitle(ResString(71001));
    lblStartPoint->setText(ResString(71002));
    lblDirectionPoint->setText(ResString(71003));
    lblEndingPoint->setText(ResString(71004));
    for (QLabel* l : {lblStartPointX, lblDirectionPointX, lblEndingPointX})
        l->setText(QStringLiteral("X"));
    for (QLabel* l : {lblStartPointY, lblDirectionPointY, lblEndingPointY})
        l->setText(QStringLiteral("Y"));
    for (QLabel* l : {lblStartPointZ, lblDirectionPointZ, lblEndingPointZ})
        l->setText(QStringLiteral("Z"));
    cmdMeasureStart->setText(ResString(71005));
    chkProbeComp->setText(ResString(71006));
    chkSaveData->setText(ResString(71028));
    frmDisplay->setTitle(ResString(71023));
    lblLayer->setText(ResString(71024));
    lblColor->setText(ResString(71025));
    lblDistanceBetweenPts->setText(ResString(71007));
    lblScanSlices->setText(ResString(71015));
    cmdStart->setText(ResString(71008));
    cmdCancel->setText(ResString(70013));
    cmdHelp->setText(ResString(70008));
    LoadAccessibleNames();
}

void frmMorvane::LoadAccessibleNames() {
    // A screen reader names each box by its point and axis ("Starting point X"),
    // not by the bare letter beside it.
    const QString start = ResString(71011);
    const QString direction = ResString(71013);
    const QString ending = ResString(71012);
    const struct {
        QLineEdit* box;
        const QString& point;
        const char* axis;
    } boxes[] = {
        {txtStartPointX, start, "X"},         {txtStartPointY, start, "Y"},
        {txtStartPointZ, start, "Z"},         {txtDirectionPointX, direction, "X"},
        {txtDirectionPointY, direction, "Y"}, {txtDirectionPointZ, direction, "Z"},
        {txtEndingPointX, ending, "X"},       {txtEndingPointY, ending, "Y"},
        {txtEndingPointZ, ending, "Z"},
    };
    for (const auto& b : boxes)
        b.box->setAccessibleName(b.point + u' ' + QLatin1String(b.axis));
    txtDistanceBetweenPts->setAccessibleName(ResString(71014));
    txtScanSlices->setAccessibleName(ResString(71015));
    for (QAbstractButton* b : std::initializer_list<QAbstractButton*>{
             cmdMeasureStart, chkProbeComp, chkSaveData, cmdStart, cmdCancel, cmdHelp})
        b->setAccessibleName(b->text());
}

void frmMorvane::Show() {
    LoadCaptions();
    show();
    raise();
    activateWindow();
}

void frmMorvane::changeEvent(QEvent* event) {
    if (event->type() == QEvent::ActivationChange && isActiveWindow() && !bClosed)
        LoadCaptions();
    QDialog::changeEvent(event);
}

void frmMorvane::closeEvent(QCloseEvent* event) {
    // The window's close button ends the task as Cancel does.
    event->ignore();
    if (!bClosed)
        RunHandler("Cancel", [this] { cmdCancel_Click(); });
}

void frmMorvane::reject() {
    if (!bClosed)
        RunHandler("Cancel", [this] { cmdCancel_Click(); });
}

void frmMorvane::Timer1_Timer() {
    // Keep this dialog alive while MainThread runs inside the timer event: a
    // Terminate during the task drops the agent's reference.
    auto self = shared_from_this();
    Timer1.stop();
    if (objMeasure && !bMainThreadStarted) {
        bMainThreadStarted = true;
        objMeasure->MainThread();
    }
}

void frmMorvane::Terminate() {
    bClosed = true;
    objMeasure = nullptr;
    Timer1.stop();
    // Nothing of the agent stays on screen: the save-file dialog and any
    // message box still open close unanswered; the handlers that opened them
    // find bClosed set and leave.
    for (QFileDialog* fileDialog : findChildren<QFileDialog*>())
        fileDialog->reject();
    UnloadMessageBoxes();
    hide();
}

void frmMorvane::SetBusy(bool busy) {
    bBusy = busy;
    // Start and Measure show that they take no click while either runs.
    cmdStart->setEnabled(!busy);
    cmdMeasureStart->setEnabled(!busy);
}

void frmMorvane::chkProbeComp_Click() {
    if (objMeasure)
        objMeasure->setProbeComp(chkProbeComp->isChecked());
}

void frmMorvane::cmdCancel_Click() {
    auto self = shared_from_this();
    if (objMeasure)
        objMeasure->Terminate();
}

void frmMorvane::cmdMeasureStart_Click() {
    if (!objMeasure || bBusy)
        return;
    auto self = shared_from_this();
    SetBusy(true);
    try {
        objMeasure->GetStartingPoints();
    } catch (const std::exception& e) {
        // The teaching stops; the operator may teach again or type the points.
        const auto* agentError = dynamic_cast<const AgentError*>(&e);
        if (!bClosed)
            ShowMessageBox(agentError ? agentError->description : QString::fromUtf8(e.what()));
    }
    SetBusy(false);
}

namespace {
void fill(QLineEdit* x, QLineEdit* y, QLineEdit* z, double dblX, double dblY, double dblZ) {
    const QString sep = AgentLocale::DecimalSeparator();
    x->setText(FormatHashDot0(dblX, sep));
    y->setText(FormatHashDot0(dblY, sep));
    z->setText(FormatHashDot0(dblZ, sep));
}
} // namespace

void frmMorvane::SetStartingPoint(double dblX, double dblY, double dblZ) {
    fill(txtStartPointX, txtStartPointY, txtStartPointZ, dblX, dblY, dblZ);
    activateWindow();
}

void frmMorvane::SetDirectionPoint(double dblX, double dblY, double dblZ) {
    fill(txtDirectionPointX, txtDirectionPointY, txtDirectionPointZ, dblX, dblY, dblZ);
    activateWindow();
}

void frmMorvane::SetEndingPoint(double dblX, double dblY, double dblZ) {
    fill(txtEndingPointX, txtEndingPointY, txtEndingPointZ, dblX, dblY, dblZ);
    activateWindow();
}

bool frmMorvane::ValidateEntries() {
    const PatternEntryFault fault = CheckPatternEntries(
        {{txtStartPointX->text(), txtStartPointY->text(), txtStartPointZ->text()},
         {txtDirectionPointX->text(), txtDirectionPointY->text(), txtDirectionPointZ->text()},
         {txtEndingPointX->text(), txtEndingPointY->text(), txtEndingPointZ->text()},
         txtDistanceBetweenPts->text(),
         txtScanSlices->text()});
    if (fault.message == 0)
        return true;
    ShowMessageBox(ResStringFormat(fault.message, {ResString(fault.name)}));
    return false;
}

void frmMorvane::cmdStart_Click() {
    if (!objMeasure || bBusy)
        return;
    if (!ValidateEntries())
        return;
    // The scan runs inside this handler; a Terminate meanwhile drops the agent's
    // reference to this dialog.
    auto self = shared_from_this();
    SetBusy(true);
    try {
        StartSequence();
    } catch (const std::exception& e) {
        // Reported as MainThread reports its own failures: the operator is told
        // and the task ends as cancelled. The dialog goes first: the task is
        // over, so nothing in it may take a click any more.
        if (!bClosed) {
            hide();
            const auto* agentError = dynamic_cast<const AgentError*>(&e);
            ShowMessageBox(QStringLiteral("Error in MainThread (") +
                           (agentError ? agentError->description : QString::fromUtf8(e.what())) +
                           u')');
            // The host may have ended the agent while the message was open.
            if (!bClosed && objMeasure)
                objMeasure->setCancel(true);
        }
    }
    SetBusy(false);
}

void frmMorvane::StartSequence() {
    Measure& m = *objMeasure;
    m.SetStartVector(number(txtStartPointX), number(txtStartPointY), number(txtStartPointZ));
    m.SetDirectionVector(number(txtDirectionPointX), number(txtDirectionPointY),
                         number(txtDirectionPointZ));
    m.SetEndVector(number(txtEndingPointX), number(txtEndingPointY), number(txtEndingPointZ));
    m.ValidateVectors();
    if (bClosed) // the host may end the task while the warning is shown
        return;
    m.SetPointDistance(number(txtDistanceBetweenPts));
    m.SetNumScans(number(txtScanSlices));
    if (m.ClearDirection().isEmpty()) {
        m.ComputeWorkingPlane();
        if (bClosed)
            return;
    }
    m.SetProbeCompensation(m.ProbeComp() ? QStringLiteral("CO") : QStringLiteral("NO"));
    if (onStarting)
        onStarting();
    hide();
    if (chkSaveData->isChecked()) {
        const QString path = chooseDataFile ? chooseDataFile(this) : QString();
        if (bClosed)
            return;
        if (path.isEmpty()) {
            // Cancelling the file choice abandons Start: the operator gets the
            // dialog back to change the entries or press Start again.
            Show();
            return;
        }
        // The full path of the chosen file, so the process's current folder
        // stays as it was (other relative paths keep their meaning).
        m.NewMeasureRectangle(QFileInfo(path).absoluteFilePath());
    } else {
        m.NewMeasureRectangle();
    }
    if (!bClosed)
        objMeasure->setComplete(true);
}
