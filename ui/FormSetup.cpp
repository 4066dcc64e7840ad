/*
 * Sets fonts on forms and controls typing in numeric boxes. SetupFormFonts puts one family list on
 * the form, then on each child through applyFace, which keeps bold, italic and size but raises the
 * size to MinimumFontSize under AgentLocale::Current. NumericEntry is an event filter owned by its
 * box: a printable key goes through FilterNumericKey and is swallowed when the code comes back 0,
 * and gaining the focus selects the whole text through SelectAllText.
 */
#include "ui/FormSetup.h"

#include "platform/Locale.h"

#include <QApplication>
#include <QFocusEvent>
#include <QFontDatabase>
#include <QKeyEvent>
#include <QLineEdit>
#include <QTimer>
#include <QWidget>

namespace {
// Chinese counts only for the Taiwan and China territories; any other Chinese territory falls to
// the general minimum of 8.
bool needsLargerMinimum(const QLocale& locale) {
    switch (locale.language()) {
    case QLocale::Japanese:
    case QLocale::Korean:
        return true;
    case QLocale::Chinese:
        return locale.territory() == QLocale::Taiwan || locale.territory() == QLocale::China;
    default:
        return false;
    }
}

// Bold and italic are read before the families change and written back afterwards; the size is
// touched only when pointSizeF is positive, so a font sized in pixels (which reports -1) keeps its
// size.
void applyFace(QWidget* widget, const QStringList& families, const QLocale& locale) {
    QFont font = widget->font();
    const bool bold = font.bold();
    const bool italic = font.italic();
    const double size = font.pointSizeF();
    font.setFamilies(families);
    font.setBold(bold);
    font.setItalic(italic);
    if (size > 0)
        font.setPointSizeF(MinimumFontSize(size, locale));
    widget->setFont(font);
}
} // namespace

// For example, 8.25 points becomes 9 under Japanese but stays 8.25 under English; 7 becomes 8 and
// 8 stays 8 outside the larger-minimum locales.
double MinimumFontSize(double size, const QLocale& locale) {
    if (needsLargerMinimum(locale))
        return size < 9 ? 9 : size;
    return size <= 8 ? 8 : size;
}

// The comparison is exact and case-sensitive.
QString HanFontFamily(const QString& languageCode) {
    if (languageCode == u"CHS")
        return QStringLiteral("Noto Sans CJK SC");
    if (languageCode == u"CHT")
        return QStringLiteral("Noto Sans CJK TC");
    if (languageCode == u"JPN")
        return QStringLiteral("Noto Sans CJK JP");
    return QString();
}

void SetupFormFonts(QWidget* form, const QString& languageCode) {
    // The system face first, so that Latin letters and digits keep their
    // widths; the language's family for what the face lacks.
    QStringList families{QFontDatabase::systemFont(QFontDatabase::GeneralFont).family()};
    if (const QString han = HanFontFamily(languageCode); !han.isEmpty())
        families << han;
    // The locale is read once and used for every child.
    const QLocale locale = AgentLocale::Current();
    // The form's own families only; its size stays as designed.
    QFont formFont = form->font();
    formFont.setFamilies(families);
    form->setFont(formFont);
    // findChildren searches recursively, so widgets nested inside group boxes or other containers
    // are included.
    for (QWidget* child : form->findChildren<QWidget*>())
        applyFace(child, families, locale);
}

void LogHandlerFailure(const char* where, const char* what) {
    qWarning("AgentMorvane: %s failed: %s", where, what);
}

void SelectAllText(QLineEdit* box, bool bSelect) {
    // A null box stands for the focused line edit, and in that case the text is always selected
    // whatever bSelect says.
    if (!box) {
        box = qobject_cast<QLineEdit*>(QApplication::focusWidget());
        if (!box)
            return;
        bSelect = true;
    }
    if (bSelect) {
        box->selectAll();
    } else {
        box->deselect();
        box->setCursorPosition(0);
    }
}

void FilterNumericKey(qint16& keyCode, QLineEdit* box, bool bAllowNegative, bool bAllowDecimal) {
    const QString separator = AgentLocale::DecimalSeparator();
    // keyCode is cast back to a 16-bit character, so a code stored as a negative qint16 maps to
    // the same character again.
    const QChar key(static_cast<char16_t>(keyCode));
    const QString text = box ? box->text() : QString();
    const QString selected = box ? box->selectedText() : QString();
    // The "-" test uses the selection's start when text is selected, otherwise the caret.
    const int selStart = !box                     ? 0
                         : box->hasSelectedText() ? box->selectionStart()
                                                  : box->cursorPosition();
    bool refuse = false;
    if (key >= u'0' && key <= u'9') {
        refuse = false;
    } else if (key == u'-') {
        // For example, with "-5" fully selected a typed "-" passes, since the selection holds the
        // old sign; with "5" and the caret at 0 it passes only when negatives are allowed.
        refuse =
            selStart != 0 || !bAllowNegative || (text.contains(u'-') && !selected.contains(u'-'));
    } else if (!separator.isEmpty() && key == separator.at(0)) {
        refuse = !bAllowDecimal || (text.contains(separator) && !selected.contains(separator));
    } else if (keyCode == 8) {
        refuse = false;
    } else {
        refuse = true;
    }
    if (refuse) {
        QApplication::beep();
        // 0 is the refusal signal that callers test for.
        keyCode = 0;
    }
}

void NumericEntry::Attach(QLineEdit* box, bool bAllowNegative, bool bAllowDecimal) {
    // The filter is created with the box as its parent, so it is deleted with the box.
    box->installEventFilter(new NumericEntry(box, bAllowNegative, bAllowDecimal));
}

NumericEntry::NumericEntry(QLineEdit* box, bool bAllowNegative, bool bAllowDecimal)
    : QObject(box), allowNegative(bAllowNegative), allowDecimal(bAllowDecimal) {}

bool NumericEntry::eventFilter(QObject* watched, QEvent* event) {
    auto* box = qobject_cast<QLineEdit*>(watched);
    if (!box)
        return false;
    if (event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        const QString text = key->text();
        const bool shortcut =
            key->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
        // Only printable characters are filtered: Delete (which X11 delivers as
        // the DEL character), Backspace and the other editing and navigation
        // keys always reach the box.
        if (text.size() != 1 || shortcut || !text.at(0).isPrint())
            return false;
        // The character is truncated to qint16 to match FilterNumericKey's parameter.
        qint16 code = static_cast<qint16>(text.at(0).unicode());
        FilterNumericKey(code, box, allowNegative, allowDecimal);
        // Returning true consumes the event, so the box never inserts a refused character.
        return code == 0;
    }
    if (event->type() == QEvent::FocusIn) {
        SelectAllText(box, true);
        // A click places the caret after the focus arrives; select again after it.
        if (static_cast<QFocusEvent*>(event)->reason() == Qt::MouseFocusReason)
            QTimer::singleShot(0, box, [box] {
                if (box->hasFocus())
                    box->selectAll();
            });
    }
    // Focus events are never consumed, so the box still handles them itself.
    return false;
}
