/*
 * Converts between text and single-byte code pages. Bytes below 0x80 map to themselves, and the
 * upper half of each carried page comes from a 128-entry table. ForLocale() picks a page from a
 * locale's language and, for some languages, its script, and Current() applies it to the agent's
 * locale. Encode(), CanEncode() and Length() share one walk that joins surrogate pairs into code
 * points.
 */
#include "platform/CodePage.h"

#include "platform/Locale.h"

namespace CodePage {

namespace {
#include "platform/CodePageTables.inc"

// The characters of bytes 0x80..0xFF of a carried page (1252 for any other number).
const char16_t* upperHalf(int codePage) {
    // Any number without its own table falls to the 1252 table, so an unsupported page encodes and
    // decodes as 1252.
    switch (codePage) {
    case 874:
        return kPage874;
    case 1250:
        return kPage1250;
    case 1251:
        return kPage1251;
    case 1253:
        return kPage1253;
    case 1254:
        return kPage1254;
    case 1255:
        return kPage1255;
    case 1256:
        return kPage1256;
    case 1257:
        return kPage1257;
    default:
        return kPage1252;
    }
}

// The byte of code point c, or -1 when the page lacks it.
int byteOf(char32_t c, const char16_t* table) {
    if (c < 0x80)
        return int(c);
    // U+FFFD is refused before the search, so a table slot holding it is never matched; code
    // points above U+FFFF cannot equal a char16_t entry.
    if (c == 0xFFFD || c > 0xFFFF)
        return -1;
    // This is a linear search of the upper half, and the first matching slot wins.
    for (int i = 0; i < 128; ++i)
        if (table[i] == c)
            return 0x80 + i;
    return -1;
}

template <typename F> void forEachCodePoint(QStringView text, F f) {
    for (qsizetype i = 0; i < text.size(); ++i) {
        char32_t c = text[i].unicode();
        // A high surrogate followed by a low one becomes one code point and uses up both units; a
        // lone surrogate is passed on as itself.
        if (text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            c = QChar::surrogateToUcs4(text[i], text[i + 1]);
            ++i;
        }
        f(c);
    }
}
} // namespace

int ForLocale(const QLocale& locale) {
    switch (locale.language()) {
    case QLocale::Thai:
        return 874;
    case QLocale::Albanian:
    case QLocale::Croatian:
    case QLocale::Czech:
    case QLocale::Hungarian:
    case QLocale::Polish:
    case QLocale::Romanian:
    case QLocale::Slovak:
    case QLocale::Slovenian:
    case QLocale::Turkmen:
        return 1250;
    case QLocale::Serbian:
    case QLocale::Bosnian:
        // For Serbian and Bosnian the script decides: Cyrillic gives 1251, and any other script
        // gives 1250.
        return locale.script() == QLocale::CyrillicScript ? 1251 : 1250;
    case QLocale::Russian:
    case QLocale::Ukrainian:
    case QLocale::Belarusian:
    case QLocale::Bulgarian:
    case QLocale::Macedonian:
    case QLocale::Kazakh:
    case QLocale::Kyrgyz:
    case QLocale::Mongolian:
    case QLocale::Tatar:
    case QLocale::Bashkir:
    case QLocale::Sakha:
    case QLocale::Tajik:
        return 1251;
    case QLocale::Azerbaijani:
    case QLocale::Uzbek:
        return locale.script() == QLocale::CyrillicScript ? 1251 : 1254;
    case QLocale::Greek:
        return 1253;
    case QLocale::Turkish:
        return 1254;
    case QLocale::Hebrew:
        return 1255;
    case QLocale::Arabic:
    case QLocale::Persian:
    case QLocale::Urdu:
    case QLocale::Uyghur:
        return 1256;
    case QLocale::Estonian:
    case QLocale::Latvian:
    case QLocale::Lithuanian:
        return 1257;
    default:
        return 1252;
    }
}

int Current() {
    return ForLocale(AgentLocale::Current());
}

QByteArray Encode(QStringView text, int codePage) {
    const char16_t* table = upperHalf(codePage);
    QByteArray bytes;
    bytes.reserve(text.size());
    forEachCodePoint(text, [&](char32_t c) {
        const int b = byteOf(c, table);
        // Writes one byte per code point: an unencodable character, a surrogate pair such as
        // U+1F600 included, becomes a single '?'.
        bytes.append(b < 0 ? '?' : char(b));
    });
    return bytes;
}

bool CanEncode(QStringView text, int codePage) {
    const char16_t* table = upperHalf(codePage);
    bool all = true;
    // The walk goes on after the first failure, but the result stays false.
    forEachCodePoint(text, [&](char32_t c) { all = all && byteOf(c, table) >= 0; });
    return all;
}

QString Decode(QByteArrayView bytes, int codePage) {
    const char16_t* table = upperHalf(codePage);
    // Each byte yields exactly one UTF-16 unit, so the text is sized to the byte count and filled
    // in place.
    QString text(bytes.size(), Qt::Uninitialized);
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        const uchar b = uchar(bytes[i]);
        text[i] = QChar(b < 0x80 ? char16_t(b) : table[b - 0x80]);
    }
    return text;
}

// Counts code points, not UTF-16 units: a surrogate pair counts once, so the result equals the
// number of bytes Encode() produces.
qsizetype Length(QStringView text) {
    qsizetype n = 0;
    forEachCodePoint(text, [&](char32_t) { ++n; });
    return n;
}

QString DecimalSeparator() {
    const QLocale locale = AgentLocale::Current();
    const QString separator = locale.decimalPoint();
    // Falls back to "." when the locale gives no separator or one that its own page cannot encode.
    if (separator.isEmpty() || !CanEncode(separator, ForLocale(locale)))
        return QStringLiteral(".");
    return separator;
}

} // namespace CodePage
