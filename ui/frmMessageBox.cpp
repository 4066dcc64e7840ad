/*
 * Builds, lays out and runs the agent's modal message box, measuring everything in twips. Prepare
 * runs its steps in a fixed order: it creates the buttons from the options, picks the default
 * button and the icon, sizes the window to the text, then places the buttons against the sized
 * inside and centres the window. Initialize adds the modal run and returns the code that the
 * clicked button stored. Each box is in a shared list from construction to destruction, so
 * UnloadMessageBoxes can end open boxes with answer 0. InstallQtMessageBox sends the agent's
 * message box calls to this form.
 */
#include "ui/frmMessageBox.h"

#include "support/modMessageBox.h"
#include "ui/FormSetup.h"
#include "ui/ScreenRes.h"

#include <QApplication>
#include <QCloseEvent>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QWindow>
#include <cmath>

// The layout is computed in twips on the form's client area; the window
// manager adds the caption and the border outside it.
namespace {
constexpr double kDesignFontSize = 8.25;
constexpr int kButtonWidth = 1275;
constexpr int kButtonHeight = 345;
constexpr int kIconLeft = 180, kIconTop = 360, kIconSize = 510;
constexpr int kMsgTop = 120;

// Rounds to the nearest whole twip; lround rounds halves away from zero.
int whole(double v) {
    return static_cast<int>(std::lround(v));
}
} // namespace

namespace {
// The boxes open now; the agent's Terminate unloads them.
QList<frmMessageBox*>& openBoxes() {
    static QList<frmMessageBox*> boxes;
    return boxes;
}
} // namespace

frmMessageBox::~frmMessageBox() {
    openBoxes().removeAll(this);
}

// The hidden template button at cmdButton[0] lends its font and geometry to each real button, so
// it must exist before AddButton runs.
frmMessageBox::frmMessageBox() : QDialog(nullptr) {
    openBoxes() << this;
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::CustomizeWindowHint |
                   Qt::WindowTitleHint | Qt::WindowStaysOnTopHint);
    setWindowTitle(QStringLiteral("Message Box"));
    QFont designFont = font();
    designFont.setPointSizeF(kDesignFontSize);
    setFont(designFont);
    picIcon = new QLabel(this);
    Twips::Place(picIcon, kIconLeft, kIconTop, kIconSize, kIconSize);
    lblMsg = new QLabel(this);
    lblMsg->setWordWrap(true);
    lblMsg->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    lblMsg->setTextFormat(Qt::PlainText);
    Twips::Place(lblMsg, 1020, kMsgTop, 4245, 1095);
    auto* templateButton = new QPushButton(QStringLiteral("OK"), this);
    Twips::Place(templateButton, 4050, 1425, kButtonWidth, kButtonHeight);
    templateButton->hide();
    cmdButton << templateButton;
    resize(Twips::ToPixelsX(5430), Twips::ToPixelsY(1830));
}

void frmMessageBox::Prepare(const QString& sText, qint16 iOptions, const QString& sTitle,
                            bool touch) {
    bTouch = touch;
    iButtonCount = 0;
    bIcon = false;
    setWindowTitle(sTitle);
    SetupFormFonts(this);
    // The order matters: SizeToText reads iButtonCount and bIcon, ArrangeButtons reads the client
    // size that SizeToText sets, and CenterForm needs the final size.
    AddButtons(iOptions);
    SetDefaultButton(iOptions);
    ShowIcon(iOptions);
    SizeToText(sText);
    ArrangeButtons();
    CenterForm();
    lblMsg->setText(sText);
}

qint16 frmMessageBox::Initialize(const QString& sText, qint16 iOptions, const QString& sTitle,
                                 bool touch) {
    Prepare(sText, iOptions, sTitle, touch);
    setModal(true);
    exec();
    return ReturnCode;
}

void frmMessageBox::AddButtons(qint16 iOptions) {
    static const char* const names[] = {"",      "OK",     "Cancel", "Abort",
                                        "Retry", "Ignore", "Yes",    "No"};
    // Each code indexes the caption table; for example, code 6 gives "Yes".
    for (qint16 code : MessageBoxButtonCodes(iOptions))
        AddButton(QString::fromLatin1(names[code]), code);
}

void frmMessageBox::AddButton(const QString& caption, qint16 code) {
    ++iButtonCount;
    auto* button = new QPushButton(caption, this);
    button->setFont(cmdButton[0]->font());
    button->setGeometry(cmdButton[0]->geometry());
    // The answer code travels as a string property; the click reads it back into ReturnCode and
    // ends exec with it.
    button->setProperty("tag", QString::number(code));
    button->setAutoDefault(true);
    button->show();
    if (code == MessageBoxButtons::Cancel)
        cancelButton = button; // Esc presses it
    connect(button, &QPushButton::clicked, this, [this, button] {
        ReturnCode = static_cast<qint16>(button->property("tag").toString().toInt());
        done(ReturnCode);
    });
    cmdButton << button;
}

void frmMessageBox::SetDefaultButton(qint16 iOptions) {
    iDefaultButton = 1;
    // Bit 0x100 makes the second button the default and 0x200 the third, but only when that many
    // buttons exist; otherwise the first stays the default.
    const int bits = iOptions & 0x300;
    if (bits == 256 && iButtonCount > 1)
        iDefaultButton = 2;
    else if (bits == 512 && iButtonCount > 2)
        iDefaultButton = 3;
    // With no buttons, iDefaultButton 1 exceeds the count of 0, so no default is set.
    if (iDefaultButton <= iButtonCount)
        cmdButton[iDefaultButton]->setDefault(true);
}

void frmMessageBox::ShowIcon(qint16 iOptions) {
    QStyle::StandardPixmap pixmap;
    // Any other value in these bits, including 0, hides the icon and leaves bIcon false, so
    // SizeToText starts the text 150 twips from the left.
    switch (iOptions & 0xF0) {
    case 16:
        pixmap = QStyle::SP_MessageBoxCritical;
        break;
    case 32:
        pixmap = QStyle::SP_MessageBoxQuestion;
        break;
    case 48:
        pixmap = QStyle::SP_MessageBoxWarning;
        break;
    case 64:
        pixmap = QStyle::SP_MessageBoxInformation;
        break;
    default:
        picIcon->hide();
        return;
    }
    const int size = std::min(picIcon->width(), picIcon->height());
    picIcon->setPixmap(style()->standardIcon(pixmap).pixmap(size, size));
    picIcon->show();
    bIcon = true;
}

QMargins frmMessageBox::FrameMargins() const {
    if (assumedFrame)
        return *assumedFrame;
    // The window manager's frame is known only for windows it has mapped: take
    // that of a window of ours on screen (the pattern dialog, usually). Without
    // a window manager there is no frame, and the whole window is its inside.
    for (QWidget* w : QApplication::topLevelWidgets()) {
        // Skips this box, hidden windows and windows without a native handle, whose margins would
        // not be known.
        if (w == this || !w->isVisible() || !w->windowHandle())
            continue;
        const QMargins m = w->windowHandle()->frameMargins();
        if (!m.isNull())
            return m;
    }
    return {};
}

void frmMessageBox::SizeToText(const QString& text) {
    const double tppX = Twips::PerPixelX();
    const double tppY = Twips::PerPixelY();
    // The form's sizes below are those of the whole window, frame included.
    const QMargins frame = FrameMargins();
    const int frameWidth = whole((frame.left() + frame.right()) * tppX);
    const int frameHeight = whole((frame.top() + frame.bottom()) * tppY);
    // a is the widest the window may be: the screen width less 3000 twips.
    const int a = Twips::ScreenWidth() - 3000;
    const int b = kMsgTop;
    // c is the width the button row needs, at least 3700; for example, three buttons give
    // 3*1425+150 = 4425.
    int c = iButtonCount * (kButtonWidth + 150) + 150;
    if (c < 3700)
        c = 3700;
    const QFontMetrics metrics(lblMsg->font());
    int widest = 0;
    for (const QString& line : text.split(u'\n'))
        widest = std::max(widest, metrics.horizontalAdvance(line));
    int e = whole((widest + 4) * tppX);
    const int f = bIcon ? kIconLeft + kIconSize + 150 : 150;
    // A narrow text is widened so the window reaches c; for example, with no icon and c=3700, e
    // becomes 3400 and formWidth becomes 150+3400+150 = 3700.
    if (e + f + 150 < c)
        e = c - 300;
    const int g = frameHeight + b;
    int l = e;
    // A text too wide for a is cut to fit, and it then wraps at width l when its height is
    // measured.
    if (f + e + 150 > a)
        l = a - f - 150;
    const int widthPixels = static_cast<int>(l / tppX);
    const QRect needed = metrics.boundingRect(QRect(0, 0, widthPixels, 0), Qt::TextWordWrap, text);
    // o is the wrapped text's height plus the frame height and the top margin.
    const int o = whole(needed.height() * tppY) + g;
    // r leaves room under the text for the button row and its margins.
    const int r = kButtonHeight + 300;
    formWidth = f + l + 150;
    formHeight = o + r >= 1080 ? o + r : o + 1080;
    clientWidth = formWidth - frameWidth;
    clientHeight = formHeight - frameHeight;
    // The fixed size is the inside only; the window manager adds the frame, so the whole window
    // comes to formWidth by formHeight.
    setFixedSize(Twips::ToPixelsX(clientWidth), Twips::ToPixelsY(clientHeight));
    // The label holds the text; the frame's share of o lies outside the window's inside.
    Twips::Place(lblMsg, f, b, l, o - frameHeight);
    if (bIcon) {
        // Centres the icon against o, but never closer to the top than b.
        int t = (o - kIconSize) / 2 - b;
        if (t < b)
            t = b;
        Twips::Place(picIcon, kIconLeft, t, kIconSize, kIconSize);
    }
}

void frmMessageBox::ArrangeButtons() {
    // One row, right-aligned, 150 twips from the right and bottom edges of the
    // window's inside and 150 twips apart.
    const int step = kButtonWidth + 150;
    // x is the rightmost button's left edge; for example, clientWidth 3700 with two buttons puts
    // the second at 2275 and the first at 2275-1425 = 850.
    const int x = clientWidth - kButtonWidth - 150;
    const int y = clientHeight - kButtonHeight - 150;
    for (int i = 1; i <= iButtonCount; ++i)
        Twips::Place(cmdButton[i], x - (iButtonCount - i) * step, y, kButtonWidth, kButtonHeight);
}

void frmMessageBox::CenterForm() {
    // Uses width() and height(), the inside size, without the frame.
    move((Twips::ToPixelsX(Twips::ScreenWidth()) - width()) / 2,
         (Twips::ToPixelsY(Twips::ScreenHeight()) - height()) / 2);
}

void frmMessageBox::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // Set again once shown, so the focus starts on the default button.
    if (iDefaultButton <= iButtonCount) {
        cmdButton[iDefaultButton]->setDefault(true);
        cmdButton[iDefaultButton]->setFocus();
    }
}

void frmMessageBox::reject() {
    // Esc answers only when there is a Cancel button.
    if (cancelButton)
        cancelButton->click();
}

void frmMessageBox::closeEvent(QCloseEvent* event) {
    // No control box: only a button closes the box.
    event->ignore();
}

void UnloadMessageBoxes() {
    // Loops over a copy, so the loop does not rely on the shared list staying unchanged while
    // boxes close.
    for (frmMessageBox* box : QList<frmMessageBox*>(openBoxes()))
        if (box->isVisible())
            box->done(0); // no button pressed: the answer is 0
}

void InstallQtMessageBox() {
    SetMessageBoxHandler([](const QString& text, qint16 options, const QString& title) {
        // Shows an arrow over any cursor set before; it is restored once the box is gone.
        QApplication::setOverrideCursor(Qt::ArrowCursor);
        qint16 code = 0;
        {
            // Kept in its own scope so the box is destroyed, and leaves the open list, before the
            // cursor is restored.
            frmMessageBox box;
            code = box.Initialize(text, options, title, false);
        }
        QApplication::restoreOverrideCursor();
        return code;
    });
}
