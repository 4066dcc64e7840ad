#pragma once

#include <QtGlobal>

class QWidget;

// Twips (1440 per inch) to pixels with the screen's logical resolution, so a
// form laid out in twips keeps its proportions at any DPI setting.
namespace Twips {
constexpr int kPerInch = 1440;
// Twips per pixel of the primary screen (15 at 96 DPI).
double PerPixelX();
double PerPixelY();
int ToPixelsX(double twips);
int ToPixelsY(double twips);
// Places a widget at (left, top) with size (width x height), all in twips.
void Place(QWidget* widget, double left, double top, double width, double height);
// The screen's size in twips.
int ScreenWidth();
int ScreenHeight();
} // namespace Twips

// Scaling values for screens 640, 800 or more pixels wide. The pattern dialog
// keeps one; nothing reads it beyond its initialisation.
class ScreenRes {
public:
    // iScreenWidth: the screen width in twips; iScreenTwips: twips per pixel in X.
    // 32-bit, since a screen wider than 2184 pixels exceeds 16 bits in twips.
    void Initialize(qint32 iScreenWidth, qint32 iScreenTwips);

    qint16 ScreenWidthPix = 0;
    float SCALEFACTOR = 0;
    float XAspect = 0;
    float YAspect = 0;
    qint16 CmdButtonFontSize = 0;
    qint16 TitleFontSize = 0;
    qint16 LabelFontSize = 0;
    qint16 CmdButtonHeight = 0;
    qint16 CmdButtonWidth = 0;
    qint16 PicButtonHeight = 0;
    qint16 PicButtonWidth = 0;
    bool TouchScreen = false;
};
