#include "ui/frmMorvane.h"

#include "agent/Measure.h"
#include "platform/AgentError.h"
#include "platform/Locale.h"
#include "support/NumberFormat.h"
#include "support/modMessageBox.h"
#include "support/modStringRes.h"
#include "ui/FormSetup.h"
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

// The text as a number by the locale's rules; an empty text is no number.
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

QString frmMorvane::ShowSaveDialog(QWidget* parent, const QString& proposed) {
    QFileDialog dialog(parent);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setNameFilters({QStringLiteral("NCC (*.ncc)"), QStringLiteral("NC (*.nc)"),
                           QStringLiteral("Text File (*.txt)"), QStringLiteral("All Files (*.*)")});
    dialog.selectNameFilter(QStringLiteral("NCC (*.ncc)"));
    const QFileInfo start(proposed.isEmpty() ? QDir::currentPath() : proposed);
    if (start.isDir()) {
        dialog.setDirectory(start.absoluteFilePath());
    } else {
        dialog.setDirectory(start.absolutePath());
        dialog.selectFile(start.fileName());
    }
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return QString();
    return dialog.selectedFiles().constFirst();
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
    // Enter presses Start wherever the focus is; Esc presses Cancel (reject).
    for (QPushButton* b : {cmdMeasureStart, cmdStart, cmdCancel, cmdHelp})
        b->setAutoDefault(false);
    cmdStart->setDefault(true);

    for (QLineEdit* t :
         {txtStartPointX, txtStartPointY, txtStartPointZ, txtDirectionPointX, txtDirectionPointY,
          txtDirectionPointZ, txtEndingPointX, txtEndingPointY, txtEndingPointZ})
        NumericEntry::Attach(t, true, true);
    NumericEntry::Attach(txtDistanceBetweenPts, false, true);
    NumericEntry::Attach(txtScanSlices, false, false);
    NumericEntry::Attach(txtLayer, false, false);
    NumericEntry::Attach(txtColor, false, false);

    setFixedSize(Twips::ToPixelsX(kClientWidth), Twips::ToPixelsY(kClientHeight));

    connect(cmdStart, &QPushButton::clicked, this, [this] { cmdStart_Click(); });
    connect(cmdCancel, &QPushButton::clicked, this, [this] { cmdCancel_Click(); });
    connect(cmdMeasureStart, &QPushButton::clicked, this, [this] { cmdMeasureStart_Click(); });
    connect(chkProbeComp, &QCheckBox::clicked, this, [this] { chkProbeComp_Click(); });
    // Help has no action.

    Timer1.setSingleShot(true);
    Timer1.setInterval(100);
    connect(&Timer1, &QTimer::timeout, this, [this] { Timer1_Timer(); });

    chooseDataFile = [](QWidget* parent) { return ShowSaveDialog(parent); };
}

bool frmMorvane::Initialize(Measure& obj, qint32) {
    objMeasure = &obj;
    bClosed = false;
    objScreenRes.Initialize(Twips::ScreenWidth(),
                            static_cast<qint32>(std::lround(Twips::PerPixelX())));
    Form_Load();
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
        cmdCancel_Click();
}

void frmMorvane::reject() {
    if (!bClosed)
        cmdCancel_Click();
}

void frmMorvane::Timer1_Timer() {
    // Keep this dialog alive while MainThread runs inside the timer event: a
    // Terminate during the task drops the agent's reference.
    auto self = shared_from_this();
    Timer1.stop();
    if (objMeasure)
        objMeasure->MainThread();
}

void frmMorvane::Terminate() {
    bClosed = true;
    objMeasure = nullptr;
    Timer1.stop();
    hide();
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
    bBusy = true;
    try {
        objMeasure->GetStartingPoints();
    } catch (const std::exception& e) {
        // The teaching stops; the operator may teach again or type the points.
        const auto* agentError = dynamic_cast<const AgentError*>(&e);
        if (!bClosed)
            ShowMessageBox(agentError ? agentError->description : QString::fromUtf8(e.what()));
    }
    bBusy = false;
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
    bBusy = true;
    try {
        StartSequence();
    } catch (const std::exception& e) {
        // Reported as MainThread reports its own failures: the operator is told
        // and the task ends as cancelled.
        if (!bClosed) {
            const auto* agentError = dynamic_cast<const AgentError*>(&e);
            ShowMessageBox(QStringLiteral("Error in MainThread (") +
                           (agentError ? agentError->description : QString::fromUtf8(e.what())) +
                           u')');
            objMeasure->setCancel(true);
        }
    }
    bBusy = false;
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
