/*
 * Tests the conversion between QString text and single-byte Windows code pages: Encode and Decode
 * with an explicit page, CanEncode and Length, the page ForLocale picks for a locale, and the
 * one-argument Encode, which takes its page from the locale pinned through AgentLocale. Each table
 * row is checked both ways: the bytes it encodes to and, when every character fits, the text it
 * decodes back to. The last test pins a locale and must unpin it so that later tests see the
 * default again.
 */
#include "platform/CodePage.h"
#include "platform/Locale.h"

#include "common/QtPrinters.h"

#include <gtest/gtest.h>

TEST(CodePage, EachCharacterIsOneByteAndAMissingOneIsAQuestionMark) {
    struct Case {
        int page;
        const char16_t* text;
        QByteArray bytes;
        // When any character is missing, Encode writes '?' for it, so decoding the bytes could not
        // give the text back; the round trip is checked only for rows where this is true.
        bool whole; // every character is in the page
    };
    const Case cases[] = {
        {1252, u"Probe 12.5;-.25 ~", "Probe 12.5;-.25 ~", true},
        {1252, u"€", "\x80", true},
        {1252, u"ä", "\xE4", true},
        {1252, u"Grüße – „Maß“",
         "Gr\xFC\xDF"
         "e \x96 \x84Ma\xDF\x93",
         true},
        {1252, u"Ω", "?", false},
        {1252, u"x😀y", "x?y", false}, // one character outside the 16-bit range
        {1252, u"\uFFFD", "?", false},
        {1250, u"ą ä", "\xB9 \xE4", true},
        {1250, u"€", "\x80", true},
        {1251, u"Ж€", "\xC6\x88", true},
        {1251, u"ä", "?", false},
        {1253, u"Ω", "\xD9", true},
        {1254, u"ş", "\xFE", true},
        {1255, u"א", "\xE0", true},
        {1256, u"ب", "\xC8", true},
        {1257, u"āä", "\xE2\xE4", true},
        {874, u"ก", "\xA1", true},
    };
    for (const Case& c : cases) {
        const QString text = QString::fromUtf16(c.text);
        const std::string shown = std::to_string(c.page) + " " + text.toStdString();
        EXPECT_EQ(CodePage::Encode(text, c.page), c.bytes) << shown;
        EXPECT_EQ(CodePage::CanEncode(text, c.page), c.whole) << shown;
        if (c.whole) {
            EXPECT_EQ(CodePage::Decode(c.bytes, c.page), text) << shown;
        }
    }
    // Length counts characters, not UTF-16 units: the emoji is one character of the three, while
    // the QString would hold four code units.
    EXPECT_EQ(CodePage::Length(u"ä€😀"), 3);
}

TEST(CodePage, UndefinedBytesReadAsControlsOrTheReplacementCharacter) {
    EXPECT_EQ(CodePage::Decode("\x81\x8D", 1252), QString::fromUtf16(u"\u0081\u008D"));
    EXPECT_EQ(CodePage::Encode(QString::fromUtf16(u"\u0081"), 1252), QByteArray("\x81"));
    // U+0080 is not a character of page 1252, because byte 0x80 already stands for €, so it
    // encodes as '?'.
    EXPECT_EQ(CodePage::Encode(QString::fromUtf16(u"\u0080"), 1252), QByteArray("?")); // 0x80 is €
    EXPECT_EQ(CodePage::Decode("\xAA", 1253), QString(QChar(0xFFFD)));
    // Every byte of every page reads back as itself, except those read as U+FFFD.
    for (int page : {874, 1250, 1251, 1252, 1253, 1254, 1255, 1256, 1257}) {
        QByteArray all;
        // The 256 bytes 0x00 to 0xFF in order; each byte decodes to exactly one character, so
        // index b lines up in the text and in the encoded result.
        for (int b = 0; b < 256; ++b)
            all.append(char(b));
        const QString text = CodePage::Decode(all, page);
        const QByteArray back = CodePage::Encode(text, page);
        for (int b = 0; b < 256; ++b)
            if (text[b] != QChar(0xFFFD)) {
                // Skipping U+FFFD is needed because those positions encode back as '?' and not as
                // their own byte.
                EXPECT_EQ(uchar(back[b]), b) << page;
            }
    }
}

TEST(CodePage, TheLocaleChoosesThePageAndOthersUseWestern) {
    struct Case {
        const char* locale;
        int page;
    };
    const Case cases[] = {
        {"C", 1252},     {"en_US", 1252},      {"de_DE", 1252},      {"fr_FR", 1252},
        {"pl_PL", 1250}, {"cs_CZ", 1250},      {"sr_Latn_RS", 1250}, {"ru_RU", 1251},
        {"uk_UA", 1251}, {"sr_Cyrl_RS", 1251}, {"el_GR", 1253},      {"tr_TR", 1254},
        {"he_IL", 1255}, {"ar_EG", 1256},      {"lt_LT", 1257},      {"th_TH", 874},
        {"ja_JP", 1252}, {"zh_CN", 1252},      {"vi_VN", 1252},
    };
    // Any locale without a page of its own, such as ja_JP or zh_CN in the table, gets 1252.
    for (const Case& c : cases)
        EXPECT_EQ(CodePage::ForLocale(QLocale(QString::fromLatin1(c.locale))), c.page) << c.locale;

    // Encode with no page uses the page of the pinned locale: Russian gives 1251, where Ж is 0xC6;
    // German gives 1252, where Ж is missing and becomes '?' while € is 0x80.
    AgentLocale::Pin(QLocale(QLocale::Russian, QLocale::Russia));
    EXPECT_EQ(CodePage::Encode(u"Ж"), QByteArray("\xC6"));
    AgentLocale::Pin(QLocale(QLocale::German, QLocale::Germany));
    EXPECT_EQ(CodePage::Encode(u"Ж€"), QByteArray("?\x80"));
    // Unpinning restores the default locale, so later tests are not run under German.
    AgentLocale::Unpin();
}
