#pragma once

// Services shared by the agent's forms: the system GUI font with a minimum
// size by the user's locale, numeric key filtering and select-all on focus.

#include "support/modStringRes.h"

#include <QLocale>
#include <QObject>
#include <exception>

class QLineEdit;
class QWidget;

// Gives the form and every widget in it the face of the system's GUI font,
// keeping each widget's bold, italic and size, then raises small sizes to the
// locale's minimum (MinimumFontSize). Texts of a Chinese or Japanese library
// (`languageCode`, the selected language's by default) take the characters
// the face lacks from the family of that language (HanFontFamily).
void SetupFormFonts(QWidget* form, const QString& languageCode = ResourceLanguage());

// The family for the Han characters of a language library: a character has
// other forms in simplified Chinese ("CHS"), traditional Chinese ("CHT") and
// Japanese ("JPN"), and a fallback font would take those of the user's locale.
// Empty for any other library.
QString HanFontFamily(const QString& languageCode);

// The size a font of `size` points gets under the user's locale: at least 9
// for Chinese (Taiwan, People's Republic), Japanese and Korean; otherwise a
// size of 8 or less becomes 8.
double MinimumFontSize(double size, const QLocale& locale);

// Selects the whole text of `box`, or of the focused widget when `box` is null
// and the focused widget is a line edit. With a box and bSelect False the
// selection is cleared and the caret goes to the start.
void SelectAllText(QLineEdit* box, bool bSelect);

// Filters one typed character for a numeric box. `keyCode` is the character's
// 16-bit code; a refused key beeps and becomes 0. Digits and Backspace (8)
// pass; "-" only at the start of the box, when allowed and not already present
// outside the selection; the locale's decimal separator only when allowed and
// not already present outside the selection.
void FilterNumericKey(qint16& keyCode, QLineEdit* box, bool bAllowNegative, bool bAllowDecimal);

// Installs the two handlers on a numeric box: every printable character typed
// goes through FilterNumericKey; gaining the focus selects the whole text.
// Navigation and editing keys (Delete, Backspace, arrows), shortcuts, Enter,
// Esc and Tab are left to the box.
class NumericEntry : public QObject {
public:
    static void Attach(QLineEdit* box, bool bAllowNegative, bool bAllowDecimal);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    NumericEntry(QLineEdit* box, bool bAllowNegative, bool bAllowDecimal);
    bool allowNegative;
    bool allowDecimal;
};

void LogHandlerFailure(const char* where, const char* what);

// Runs a window's event handler so that no exception leaves it into Qt's event
// loop: a failure that the handler itself does not report is logged.
template <class Handler>
void RunHandler(const char* where, Handler&& handler) {
    try {
        handler();
    } catch (const std::exception& e) {
        LogHandlerFailure(where, e.what());
    } catch (...) {
        LogHandlerFailure(where, "unknown exception");
    }
}
