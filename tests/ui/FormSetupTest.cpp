// The forms' shared services: fonts, numeric keys, screen scaling.
#include "ui/FormSetup.h"
#include "platform/Locale.h"
#include "ui/ScreenRes.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QWidget>
#include <gtest/gtest.h>

// A size below the locale's minimum is raised to it: 8 points under English, 9 under Japanese and
// under the Taiwan locale. A size at or above the minimum is kept, so 8.25 stays 8.25 under
// English but becomes 9 under the Taiwan locale.
TEST(FormSetup, SmallFontsGrowToTheLocalesMinimum) {
    const QLocale english(QLocale::English, QLocale::UnitedStates);
    const QLocale japanese(QLocale::Japanese, QLocale::Japan);
    const QLocale taiwan(QLocale::Chinese, QLocale::Taiwan);
    EXPECT_EQ(MinimumFontSize(7.5, english), 8);
    EXPECT_EQ(MinimumFontSize(7.5, japanese), 9);
    EXPECT_EQ(MinimumFontSize(8.25, taiwan), 9);
    EXPECT_EQ(MinimumFontSize(10, english), 10);
    EXPECT_EQ(MinimumFontSize(10, japanese), 10);
    EXPECT_EQ(MinimumFontSize(8.25, english), 8.25);

    // SetupFormFonts follows the pinned agent locale: the bold 7.5-point label grows to the
    // Japanese 9 points and stays bold.
    AgentLocale::Pin(japanese);
    QWidget form;
    auto* small = new QLabel(&form);
    QFont f = small->font();
    f.setPointSizeF(7.5);
    f.setBold(true);
    small->setFont(f);
    SetupFormFonts(&form);
    EXPECT_EQ(small->font().pointSizeF(), 9);
    EXPECT_TRUE(small->font().bold());
    // Unpinning restores the locale for the tests that follow.
    AgentLocale::Unpin();
}

// Each row gives the box text, the selection, the key and the two permissions. FilterNumericKey
// sets the key code to 0 when it refuses the key and leaves it unchanged when the key passes.
TEST(FormSetup, FilterNumericKeyTable) {
    struct Case {
        const char* text;
        int selStart, selLength; // the selection (length 0: the caret)
        char key;
        bool allowNegative, allowDecimal;
        bool passes;
    };
    // A minus passes only at the start, and only if no old minus stays outside the selection. With
    // the caret at 0 of "-5" the old minus would remain, so the new one is refused. A point passes
    // once per text unless the selection covers the existing one. Backspace passes even with both
    // permissions off.
    const Case cases[] = {
        {"", 0, 0, '-', true, true, true},
        {"-", 1, 0, '-', true, true, false},  // a second minus
        {"5", 1, 0, '-', true, true, false},  // not at the start
        {"-5", 0, 2, '-', true, true, true},  // the selection replaces the old minus
        {"-5", 0, 0, '-', true, true, false}, // caret at the start, minus outside the selection
        {"", 0, 0, '-', false, true, false},
        {"1", 1, 0, '.', true, true, true},
        {"1.5", 3, 0, '.', true, true, false},
        {"1.5", 0, 3, '.', true, true, true},
        {"1", 1, 0, '.', false, false, false},
        {"1", 1, 0, '7', false, false, true},
        {"1", 1, 0, 'a', true, true, false},
        {"1", 1, 0, '\b', false, false, true},
    };
    AgentLocale::Pin(QLocale(QLocale::English, QLocale::UnitedStates));
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.text) + " + " + c.key);
        // Each row gets a new box, so no text or selection carries over from the previous row.
        QLineEdit box(QString::fromLatin1(c.text));
        if (c.selLength > 0)
            box.setSelection(c.selStart, c.selLength);
        else
            box.setCursorPosition(c.selStart);
        qint16 code = c.key;
        FilterNumericKey(code, &box, c.allowNegative, c.allowDecimal);
        EXPECT_EQ(code, c.passes ? qint16(c.key) : 0);
    }
    // Under a decimal comma the comma is the separator and the point is refused.
    AgentLocale::Pin(QLocale(QLocale::German, QLocale::Germany));
    QLineEdit box(QStringLiteral("1"));
    box.setCursorPosition(1);
    qint16 comma = ',', point = '.';
    FilterNumericKey(comma, &box, true, true);
    FilterNumericKey(point, &box, true, true);
    EXPECT_EQ(comma, ',');
    EXPECT_EQ(point, 0);
    AgentLocale::Unpin();
}

// Initialize takes the screen width in twips and the twips per pixel: 800 × 15 twips at 15 per
// pixel give 800 pixels. The expected factors equal the width over 640 (800/640 = 1.25, 1024/640 =
// 1.6). Button widths 1031 and 1320 are 825 × 1.25 rounded down and 825 × 1.6.
TEST(FormSetup, ScreenResScalesByScreenWidth) {
    ScreenRes r800, r1024, r640;
    r800.Initialize(800 * 15, 15);
    EXPECT_EQ(r800.ScreenWidthPix, 800);
    EXPECT_FLOAT_EQ(r800.SCALEFACTOR, 1.25f);
    EXPECT_EQ(r800.CmdButtonWidth, 1031);
    EXPECT_EQ(r800.CmdButtonFontSize, 12);
    r1024.Initialize(1024 * 15, 15);
    EXPECT_FLOAT_EQ(r1024.SCALEFACTOR, 1.6f);
    EXPECT_EQ(r1024.CmdButtonWidth, 1320);
    EXPECT_EQ(r1024.PicButtonHeight, 1344);
    r640.Initialize(640 * 15, 15);
    EXPECT_EQ(r640.CmdButtonHeight, 540);
    EXPECT_EQ(r640.TitleFontSize, 18);
    // A screen wider than 16 bits of twips.
    ScreenRes wide;
    // 2560 × 15 = 38400 twips, more than the 32767 a signed 16-bit integer holds, must still give
    // 2560 pixels.
    wide.Initialize(2560 * 15, 15);
    EXPECT_EQ(wide.ScreenWidthPix, 2560);
}

// One box serves every row, so each row starts from the text the previous row left: "123" becomes
// "23", then "3", then empty.
TEST(FormSetup, EditingKeysAlwaysReachANumericBox) {
    AgentLocale::Pin(QLocale(QLocale::English, QLocale::UnitedStates));
    QLineEdit box(QStringLiteral("123"));
    NumericEntry::Attach(&box, false, false);
    struct Case {
        Qt::Key key;
        QString text; // what the platform delivers with the key
        int caret;
        const char* expected;
    };
    const Case cases[] = {
        {Qt::Key_Delete, QString(QChar(0x7f)), 0, "23"}, // X11 sends Delete as DEL
        {Qt::Key_Delete, QString(), 0, "3"},
        {Qt::Key_Backspace, QString(QChar(8)), 1, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected);
        // The caret decides which character Delete or Backspace removes.
        box.setCursorPosition(c.caret);
        QKeyEvent press(QEvent::KeyPress, c.key, Qt::NoModifier, c.text);
        QApplication::sendEvent(&box, &press);
        EXPECT_EQ(box.text(), QString::fromLatin1(c.expected));
    }
    AgentLocale::Unpin();
}
