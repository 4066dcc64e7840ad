#include "ui/frmCancel.h"

#include "agent/Measure.h"
#include "support/modMessageBox.h"
#include "support/modStringRes.h"
#include "ui/FormSetup.h"
#include "ui/ScreenRes.h"

#include <QApplication>
#include <QCloseEvent>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QTimer>

namespace {
constexpr double kDesignFontSize = 8.25;
// The inside of the window, in twips: the design's 2400 wide; the two progress
// lines stand between the text and the button.
constexpr int kClientWidth = 2400;
constexpr int kClientHeight = 1620;
constexpr int kLabelLeft = 120, kLabelWidth = 2175, kLineHeight = 255;
constexpr int kButtonLeft = 550, kButtonTop = 1000, kButtonWidth = 1335, kButtonHeight = 495;
} // namespace

std::shared_ptr<frmCancel> frmCancel::Create() {
    return std::shared_ptr<frmCancel>(new frmCancel, [](frmCancel* p) {
        p->hide();
        p->deleteLater();
    });
}

frmCancel::frmCancel() : QWidget(nullptr) {
    // Fixed border, no system buttons, above all other windows.
    setWindowFlags(Qt::Window | Qt::MSWindowsFixedSizeDialogHint | Qt::CustomizeWindowHint |
                   Qt::WindowTitleHint | Qt::WindowStaysOnTopHint);
    QFont designFont = font();
    designFont.setPointSizeF(kDesignFontSize);
    setFont(designFont);
    lblCancel = new QLabel(this);
    lblCancel->setAlignment(Qt::AlignCenter);
    lblScanProgress = new QLabel(this);
    lblScanProgress->setAlignment(Qt::AlignCenter);
    lblPointProgress = new QLabel(this);
    lblPointProgress->setAlignment(Qt::AlignCenter);
    cmdCancel = new QPushButton(this);
    cmdCancel->setDefault(true);
    FitCaption(); // the design places; Display fits the real caption
    connect(cmdCancel, &QPushButton::clicked, this,
            [this] { RunHandler("Cancel window", [this] { cmdCancel_Click(); }); });
}

void frmCancel::FitCaption() {
    // The window manager writes the caption in its title bar, beside an icon
    // and up to three buttons: the window is made wide enough for all of them.
    QFont titleFont = QApplication::font();
    titleFont.setBold(true);
    const int titleBar = style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, this);
    const int needed = QFontMetrics(titleFont).horizontalAdvance(windowTitle()) + 4 * titleBar;
    const int width = std::max(Twips::ToPixelsX(kClientWidth), needed);
    const int shift = (width - Twips::ToPixelsX(kClientWidth)) / 2;
    Twips::Place(lblCancel, kLabelLeft, 120, kLabelWidth, kLineHeight);
    Twips::Place(lblScanProgress, kLabelLeft, 430, kLabelWidth, kLineHeight);
    Twips::Place(lblPointProgress, kLabelLeft, 685, kLabelWidth, kLineHeight);
    Twips::Place(cmdCancel, kButtonLeft, kButtonTop, kButtonWidth, kButtonHeight);
    for (QWidget* w : std::initializer_list<QWidget*>{lblCancel, lblScanProgress,
                                                      lblPointProgress, cmdCancel})
        w->move(w->x() + shift, w->y());
    setFixedSize(width, Twips::ToPixelsY(kClientHeight));
}

void frmCancel::Display(Measure& obj, qint32) {
    objMeasure = &obj;
    if (!bLoaded) {
        bLoaded = true;
        SetupFormFonts(this);
    }
    setWindowTitle(ResString(71026));
    lblCancel->setText(ResString(71027));
    cmdCancel->setText(ResString(70005));
    cmdCancel->setAccessibleName(cmdCancel->text());
    lPoints = 0;
    lblScanProgress->clear();
    lblPointProgress->clear();
    FitCaption();
    show();
    raise();
}

void frmCancel::PointReported(qint16 nScan, qint16 nScans) {
    ++lPoints;
    lblScanProgress->setText(ResStringFormat(71039, {nScan, nScans}));
    lblPointProgress->setText(ResStringFormat(71040, {lPoints}));
}

void frmCancel::Terminate() {
    objMeasure = nullptr;
    hide();
}

void frmCancel::cmdCancel_Click() {
    if (!objMeasure || bPressed)
        return;
    // The scan may drop this window while "MN" waits; keep it until the handler ends.
    auto self = shared_from_this();
    bPressed = true; // one "MN" per window
    cmdCancel->setEnabled(false);
    PressCancelButton(*this, objMeasure);
}

void frmCancel::closeEvent(QCloseEvent* event) {
    // The window has no close button; the scan or the button closes it.
    event->ignore();
}

void frmCancel::paintEvent(QPaintEvent* event) {
    // Painted means placed: the window manager has put it where it stays.
    if (!bPlaced) {
        bPlaced = true;
        placedAt = pos();
    }
    QWidget::paintEvent(event);
}

void frmCancel::moveEvent(QMoveEvent* event) {
    QWidget::moveEvent(event);
    if (!bPlaced || !isVisible())
        return;
    // The window cannot be moved: it goes back where it appeared.
    if (pos() != placedAt)
        QTimer::singleShot(0, this, [this] {
            if (isVisible() && pos() != placedAt)
                move(placedAt);
        });
}
