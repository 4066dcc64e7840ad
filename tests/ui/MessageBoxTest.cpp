// The agent's message box: buttons, default, Esc, icon and size by options.
#include "common/QtPrinters.h"
#include "support/modMessageBox.h"
#include "ui/ScreenRes.h"
#include "ui/frmMessageBox.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

namespace {
// Collects the button texts in order; cmdButton is indexed from 1 up to iButtonCount.
QStringList captions(const frmMessageBox& box) {
    QStringList list;
    for (int i = 1; i <= box.iButtonCount; ++i)
        list << box.cmdButton[i]->text();
    return list;
}
} // namespace

// For each options value the box must show the listed buttons, mark the expected default, answer
// Esc as given and show the icon only when expected. Enter is tried only when Esc left the box
// open.
TEST(MessageBox, ButtonsDefaultAndEscFollowTheOptions) {
    struct Case {
        qint16 options;
        QStringList buttons;
        int defaultButton; // 1-based
        qint16 escAnswer;  // 0: Esc does nothing
        bool icon;
    };
    // Where escAnswer is 2, Esc closes the box with that code. 3 + 512 and 1 + 256 + 16 move the
    // default off the first button, while 4 + 512 keeps it on the first of its two buttons.
    const Case cases[] = {
        {36, {"Yes", "No"}, 1, 0, true},
        {3 + 512, {"Yes", "No", "Cancel"}, 3, 2, false},
        {4 + 512, {"Yes", "No"}, 1, 0, false},
        {0, {"OK"}, 1, 0, false},
        {1 + 256 + 16, {"OK", "Cancel"}, 2, 2, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.options);
        frmMessageBox box;
        box.Prepare(QStringLiteral("Text"), c.options, QStringLiteral("Title"), false);
        // Showing the box lets the key clicks reach it and gives isVisible a meaning.
        box.show();
        EXPECT_EQ(captions(box), c.buttons);
        EXPECT_EQ(box.iDefaultButton, c.defaultButton);
        EXPECT_TRUE(box.cmdButton[c.defaultButton]->isDefault());
        EXPECT_EQ(box.bIcon, c.icon);
        EXPECT_EQ(box.picIcon->isVisible(), c.icon);
        EXPECT_EQ(box.windowTitle(), QStringLiteral("Title"));
        EXPECT_TRUE(box.windowFlags() & Qt::WindowStaysOnTopHint);
        QTest::keyClick(&box, Qt::Key_Escape);
        EXPECT_EQ(box.ReturnCode, c.escAnswer);
        EXPECT_EQ(box.isVisible(), c.escAnswer == 0);
        if (c.escAnswer == 0) {
            // Enter presses the default button.
            QTest::keyClick(&box, Qt::Key_Return);
            EXPECT_EQ(box.ReturnCode,
                      box.cmdButton[c.defaultButton]->property("tag").toString().toInt());
            EXPECT_FALSE(box.isVisible());
        }
    }
}

TEST(MessageBox, ButtonsStandRightAlignedInOneRow) {
    frmMessageBox box;
    box.Prepare(QStringLiteral("Save?"), 3, QString(), false);
    // geometry().right() is x + width − 1, so this is the gap to the right edge, which must be 150
    // twips within 2 pixels.
    const int right = box.width() - box.cmdButton[3]->geometry().right();
    EXPECT_NEAR(right, Twips::ToPixelsX(150), 2);
    EXPECT_EQ(box.cmdButton[1]->y(), box.cmdButton[3]->y());
    EXPECT_LT(box.cmdButton[1]->x(), box.cmdButton[2]->x());
    EXPECT_GT(box.cmdButton[1]->y(), box.lblMsg->geometry().bottom());
}

TEST(MessageBox, ShortTextsWidenToTheButtonsAndLongOnesWrapWithinTheScreen) {
    frmMessageBox shortBox;
    shortBox.Prepare(QStringLiteral("Hi"), 0, QString(), false);
    // At least 3700 twips for the buttons' sake; the text starts 150 twips in.
    EXPECT_GE(shortBox.width(), Twips::ToPixelsX(3700) - 1);
    EXPECT_NEAR(shortBox.lblMsg->x(), Twips::ToPixelsX(150), 1);

    frmMessageBox iconBox;
    iconBox.Prepare(QStringLiteral("Hi"), 64, QString(), false);
    // With an icon the text must start 180 + 510 + 150 = 840 twips in, 690 twips further than
    // without one.
    EXPECT_NEAR(iconBox.lblMsg->x(), Twips::ToPixelsX(180 + 510 + 150), 1);

    // Four hundred copies of "word" make 1999 characters, far more than one line. The box must
    // stop at the screen width less 3000 twips and wrap the label to more than three lines.
    const QString longText = QStringLiteral("word ").repeated(400).trimmed();
    frmMessageBox longBox;
    longBox.Prepare(longText, 0, QString(), false);
    EXPECT_LE(longBox.width(), Twips::ToPixelsX(Twips::ScreenWidth() - 3000) + 1);
    const int oneLine = longBox.lblMsg->fontMetrics().height();
    EXPECT_GT(longBox.lblMsg->height(), 3 * oneLine);
    EXPECT_GT(longBox.height(), longBox.lblMsg->height());
}

TEST(MessageBox, ShowMessageBoxThroughTheInstalledBoxAnswersTheButtonPressed) {
    // Clearing the handler and installing the Qt box makes ShowMessageBox open a real
    // frmMessageBox. The previous handler is kept so it can be restored at the end.
    const MessageBoxHandler previous = SetMessageBoxHandler({});
    InstallQtMessageBox();
    QString title;
    // ShowMessageBox blocks in the modal box, so a timer finds the box as the active modal widget
    // and clicks it.
    QTimer::singleShot(50, [&] {
        auto* box = dynamic_cast<frmMessageBox*>(QApplication::activeModalWidget());
        ASSERT_TRUE(box);
        title = box->windowTitle();
        box->cmdButton[2]->click(); // "No"
    });
    // Options 4 + 32 must give the Yes and No buttons, and clicking the second button must answer
    // No.
    EXPECT_EQ(ShowMessageBox(QStringLiteral("Go on?"), 4 + 32), MessageBoxButtons::No);
    EXPECT_EQ(title, QStringLiteral("tests_ui")); // the executable's name
    SetMessageBoxHandler(previous);
}

TEST(MessageBox, AnUnknownButtonSetOffersOK) {
    // For an options value whose button set is not known, OK is the only button, the default, and
    // the answer to Enter.
    for (qint16 options : {qint16(6), qint16(15), qint16(7 + 48 + 256)}) {
        SCOPED_TRACE(options);
        EXPECT_EQ(MessageBoxButtonCodes(options), QList<qint16>{MessageBoxButtons::OK});
        EXPECT_EQ(MessageBoxDefaultCode(options), MessageBoxButtons::OK);
        frmMessageBox box;
        box.Prepare(QStringLiteral("Text"), options, QString(), false);
        box.show();
        EXPECT_EQ(captions(box), QStringList{"OK"});
        QTest::keyClick(&box, Qt::Key_Return); // used to be a box that never closed
        EXPECT_EQ(box.ReturnCode, MessageBoxButtons::OK);
        EXPECT_FALSE(box.isVisible());
    }
}

// assumedFrame tells the box which frame the window manager adds. FormWidth and FormHeight are the
// outer sizes in twips, so the widget's size plus the frame must match them.
TEST(MessageBox, TheMinimumHeightIsThatOfTheWholeWindowFrameIncluded) {
    // A window manager's frame: 4 pixels around, a 24-pixel title bar.
    const QMargins frame(4, 24, 4, 4);
    frmMessageBox framed, bare;
    framed.assumedFrame = frame;
    bare.assumedFrame = QMargins();
    framed.Prepare(QStringLiteral("Short"), 0, QString(), false);
    bare.Prepare(QStringLiteral("Short"), 0, QString(), false);
    // The sizes laid out are the whole window's; the inside is what is left
    // within the frame.
    EXPECT_NEAR(framed.height() + frame.top() + frame.bottom(),
                Twips::ToPixelsY(framed.FormHeight()), 1);
    EXPECT_NEAR(framed.width() + frame.left() + frame.right(),
                Twips::ToPixelsX(framed.FormWidth()), 1);
    EXPECT_NEAR(bare.height(), Twips::ToPixelsY(bare.FormHeight()), 1);
    // The outer height is at least 1080 twips even for a one-line text.
    EXPECT_GE(framed.FormHeight(), 1080);
    // The frame is within the minimum, not added on top of it.
    EXPECT_LE(framed.height() + frame.top() + frame.bottom(), bare.height() + 1);
    // The buttons keep 150 twips to the inside's right and bottom edges.
    const QRect ok = framed.cmdButton[1]->geometry();
    // The button gaps are measured to the inside edges, not to the outer frame.
    EXPECT_NEAR(framed.height() - (ok.y() + ok.height()), Twips::ToPixelsY(150), 1);
    EXPECT_NEAR(framed.width() - (ok.x() + ok.width()), Twips::ToPixelsX(150), 1);
    EXPECT_LT(framed.lblMsg->geometry().bottom(), ok.y());
}
