/*
 * Converts twips to pixels with the primary screen's logical DPI, falling back to 96 when no
 * screen is available or its DPI is not positive. ScreenRes::Initialize derives the pixel width
 * from a twips width and picks one of three sets of font sizes and scaled button sizes.
 */
#include "ui/ScreenRes.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>
#include <cmath>

namespace {
QScreen* screen() {
    return QGuiApplication::primaryScreen();
}
double dpiX() {
    QScreen* s = screen();
    // With the 96 fallback, PerPixelX gives 1440 / 96 = 15 twips per pixel.
    return s && s->logicalDotsPerInchX() > 0 ? s->logicalDotsPerInchX() : 96.0;
}
double dpiY() {
    QScreen* s = screen();
    return s && s->logicalDotsPerInchY() > 0 ? s->logicalDotsPerInchY() : 96.0;
}
// Whole numbers as the form engine rounds them: halves to even.
qint16 whole(double v) {
    // nearbyint follows the current rounding mode, which by default rounds halves to even: 2.5
    // becomes 2.
    return static_cast<qint16>(std::nearbyint(v));
}
} // namespace

namespace Twips {
double PerPixelX() {
    return kPerInch / dpiX();
}
double PerPixelY() {
    return kPerInch / dpiY();
}
int ToPixelsX(double twips) {
    // lround rounds halves away from zero, unlike whole; for example, 1440 twips at 96 DPI gives
    // 96 pixels.
    return static_cast<int>(std::lround(twips / PerPixelX()));
}
int ToPixelsY(double twips) {
    return static_cast<int>(std::lround(twips / PerPixelY()));
}

void Place(QWidget* widget, double left, double top, double width, double height) {
    widget->setGeometry(ToPixelsX(left), ToPixelsY(top), ToPixelsX(width), ToPixelsY(height));
}

int ScreenWidth() {
    QScreen* s = screen();
    // Without a screen a 1024 by 768 pixel size is assumed: 1024 × 15 = 15360 twips at 96 DPI.
    return static_cast<int>(std::lround((s ? s->geometry().width() : 1024) * PerPixelX()));
}
int ScreenHeight() {
    QScreen* s = screen();
    return static_cast<int>(std::lround((s ? s->geometry().height() : 768) * PerPixelY()));
}
} // namespace Twips

void ScreenRes::Initialize(qint32 iScreenWidth, qint32 iScreenTwips) {
    // Integer division truncates: 15360 / 15 gives 1024. Zero twips per pixel gives a width of 0,
    // which falls to the default case.
    ScreenWidthPix = iScreenTwips != 0 ? static_cast<qint16>(iScreenWidth / iScreenTwips) : 0;
    XAspect = 1;
    YAspect = 1;
    // Only exactly 640 or 800 pixels pick the smaller sets; every other width, including 0, takes
    // the 1.6 set.
    switch (ScreenWidthPix) {
    case 640:
        SCALEFACTOR = 1;
        CmdButtonFontSize = 8;
        TitleFontSize = 18;
        LabelFontSize = 10;
        break;
    case 800:
        SCALEFACTOR = 1.25f;
        CmdButtonFontSize = 12;
        TitleFontSize = 22;
        LabelFontSize = 10;
        break;
    default:
        SCALEFACTOR = 1.6f;
        CmdButtonFontSize = 14;
        TitleFontSize = 28;
        LabelFontSize = 12;
        break;
    }
    // For example, at 800 pixels the picture button height is 840 × 1.25 = 1050.
    PicButtonHeight = whole(840 * SCALEFACTOR);
    PicButtonWidth = whole(2400 * SCALEFACTOR);
    CmdButtonHeight = whole(540 * SCALEFACTOR);
    CmdButtonWidth = whole(825 * SCALEFACTOR);
    TouchScreen = true;
}
