// Fuzz target: the pattern dialog's numeric key filter and its entry check.
// The first byte picks the box's kind and the locale; each further byte is a
// key typed into a real line edit with the filter installed (a character of a
// small alphabet, a caret move or a selection). What the filter lets into a
// box holds only digits, at most one "-" and at most one decimal separator.
// The entry check then runs on the typed text and on the raw input (pasted
// text passes no filter): whatever it accepts is finite, with a distance above
// 0 and a number of scans not below 0.
#include "platform/Locale.h"
#include "ui/FormSetup.h"
#include "ui/PatternEntryCheck.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <cmath>
#include <cstddef>
#include <cstdint>

namespace {
QApplication* app = nullptr;

void press(QLineEdit& box, int key, const QString& text = QString()) {
    QKeyEvent down(QEvent::KeyPress, key, Qt::NoModifier, text);
    QApplication::sendEvent(&box, &down);
}

void checkAccepted(const PatternEntryTexts& texts) {
    if (CheckPatternEntries(texts).message != 0)
        return;
    double distance = 0, slices = 0;
    EntryNumber(texts.distance, &distance);
    EntryNumber(texts.slices, &slices);
    for (const auto* group : {&texts.start, &texts.direction, &texts.ending})
        for (const QString& t : *group) {
            double v = 0;
            if (!EntryNumber(t, &v) || !std::isfinite(v))
                __builtin_trap();
        }
    if (!(distance > 0) || !std::isfinite(distance) || slices < 0 || !std::isfinite(slices))
        __builtin_trap();
}
} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    app = new QApplication(*argc, *argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0)
        return 0;
    const bool negative = data[0] & 1, decimal = data[0] & 2;
    AgentLocale::Pin(data[0] & 4 ? QLocale(QLocale::German, QLocale::Germany)
                                 : QLocale(QLocale::English, QLocale::UnitedStates));
    const QString separator = AgentLocale::DecimalSeparator();
    QLineEdit box;
    NumericEntry::Attach(&box, negative, decimal);
    static const char16_t alphabet[] = u"0123456789-.,+eE \bx\u00A0\u2212";
    for (std::size_t i = 1; i < size && i < 256; ++i) {
        const std::uint8_t b = data[i];
        switch (b >> 5) {
        case 0: box.home(b & 1); break;
        case 1: box.end(b & 1); break;
        case 2: box.cursorBackward(b & 1, 1 + (b & 3)); break;
        case 3: box.selectAll(); break;
        default: {
            const QChar c(alphabet[b % (sizeof alphabet / sizeof alphabet[0] - 1)]);
            press(box, c == u'\b' ? Qt::Key_Backspace : Qt::Key_unknown, QString(c));
        }
        }
        const QString text = box.text();
        for (QChar c : text)
            if (!c.isDigit() && c != u'-' && QString(c) != separator)
                __builtin_trap();
        if (text.count(u'-') > (negative ? 1 : 0) || text.count(separator) > (decimal ? 1 : 0))
            __builtin_trap();
    }
    const QString typed = box.text();
    checkAccepted({{typed, typed, typed}, {typed, typed, typed}, {typed, typed, typed}, typed, typed});
    // Pasted text: the raw input, split into the eleven boxes at '|'.
    const QStringList parts =
        QString::fromUtf8(reinterpret_cast<const char*>(data) + 1, qsizetype(size) - 1).split(u'|');
    auto at = [&](int i) { return i < parts.size() ? parts[i] : QString(); };
    checkAccepted({{at(0), at(1), at(2)}, {at(3), at(4), at(5)}, {at(6), at(7), at(8)}, at(9), at(10)});
    AgentLocale::Unpin();
    return 0;
}
