#include "ui/frmCancel.h"

#include "agent/Measure.h"
#include "scan/ScanCommands.h"
#include "support/modStringRes.h"
#include "ui/FormSetup.h"
#include "ui/ScreenRes.h"

#include <QCloseEvent>
#include <QLabel>
#include <QPushButton>

namespace {
constexpr double kDesignFontSize = 8.25;
}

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
    Twips::Place(lblCancel, 120, 120, 2175, 255);
    cmdCancel = new QPushButton(this);
    Twips::Place(cmdCancel, 550, 480, 1335, 495);
    cmdCancel->setDefault(true);
    // Client area of a 2460 x 1125 form with a fixed single border and a caption.
    setFixedSize(Twips::ToPixelsX(2400), Twips::ToPixelsY(1110));
    connect(cmdCancel, &QPushButton::clicked, this, [this] { cmdCancel_Click(); });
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
    show();
    raise();
}

void frmCancel::Terminate() {
    objMeasure = nullptr;
    hide();
}

void frmCancel::cmdCancel_Click() {
    if (!objMeasure)
        return;
    // The scan may drop this window while "MN" waits; keep it until the handler ends.
    auto self = shared_from_this();
    Measure* obj = objMeasure;
    cmdCancel->setEnabled(false); // one "MN" per window
    obj->InternalSendCommand(Cmd::MN());
    // After the command: InternalSendCommand clears Cancel when it starts one.
    obj->setCancel(true);
    Terminate();
}

void frmCancel::closeEvent(QCloseEvent* event) {
    // The window has no close button; the scan or the button closes it.
    event->ignore();
}
