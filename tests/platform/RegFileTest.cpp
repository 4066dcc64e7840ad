/*
 * Checks the conversion between .reg text and a tree of RegistryKey nodes. ApplyRegFile reads text
 * into a tree and returns errors with their line numbers; WriteRegFile writes a tree back as text.
 * Root names such as HKEY_LOCAL_MACHINE are ordinary subkeys of the top key, so find and value
 * walk a backslash path down from it. The tests cover each value kind, UTF-16 and REGEDIT4 input,
 * recovery from faulty lines, the written form, round trips, continued hex lines, the size cap and
 * the order of many values.
 */
#include "platform/RegFile.h"
#include "platform/Locale.h"
#include "platform/RegistryStore.h"

#include <QtEndian>
#include <gtest/gtest.h>

using namespace Registry;

namespace {
// Little-endian UTF-16 bytes. withNul adds a zero unit, the terminator REG_SZ data carries.
QByteArray utf16(const QString& s, bool withNul) {
    QByteArray d;
    for (QChar c : s) {
        char b[2];
        qToLittleEndian<quint16>(c.unicode(), b);
        d.append(b, 2);
    }
    if (withNul)
        d.append(2, '\0');
    return d;
}

// Walks one name at a time and gives nullptr at the first name that is missing.
const RegistryKey* find(const RegistryKey& top, const QString& path) {
    const RegistryKey* key = &top;
    for (const QString& name : path.split(u'\\')) {
        key = key->Subkey(name);
        if (!key)
            return nullptr;
    }
    return key;
}

// FindValue gives an index into Values(), or a negative number when the value is absent.
const RegistryValue* value(const RegistryKey& top, const QString& path, const QString& name) {
    const RegistryKey* key = find(top, path);
    if (!key)
        return nullptr;
    const int i = key->FindValue(name);
    return i < 0 ? nullptr : &key->Values()[i];
}

// One of each syntax: escaped quoted strings, a lone backslash left as is, dword, hex, hex(2),
// hex(7) continued on a second line, and hex(b). It also has a value removed with =-, the HKCR
// short name, a key deleted after its child was added, and an access marker beside an ordinary
// comment.
const QByteArray kEveryKind = R"(Windows Registry Editor Version 5.00

[HKEY_LOCAL_MACHINE\SOFTWARE\Test]
@="the default"
"Path"="C:\\Program Files\\Brennholt \"X\""
"Hand"="C:\Temp"
"Count"=dword:0000002A
"Blob"=hex:01,02,ff
"Expand"=hex(2):25,00,41,00,25,00,00,00
"Multi"=hex(7):61,00,00,00,62,00,00,00,\
  00,00
"Wide"=hex(b):01,00,00,00,00,00,00,00
"Gone"="soon"
"Gone"=-

[HKCR\Some.ProgID\Clsid]
@="{1}"

[HKEY_LOCAL_MACHINE\SOFTWARE\Doomed\Child]
[-HKEY_LOCAL_MACHINE\SOFTWARE\Doomed]

[HKEY_LOCAL_MACHINE\SOFTWARE\Locked]
;@access=read
; an ordinary comment
)";
} // namespace

TEST(RegFile, ReadsEveryValueKindSectionAndMarker) {
    RegistryKey top;
    EXPECT_TRUE(ApplyRegFile(kEveryKind, top).isEmpty());
    const QString key = QStringLiteral("HKEY_LOCAL_MACHINE\\SOFTWARE\\Test");
    struct Case {
        const char* name;
        quint32 type;
        QByteArray data;
    } cases[] = {
        {"", REG_SZ, utf16(QStringLiteral("the default"), true)},
        {"path", REG_SZ, utf16(QStringLiteral("C:\\Program Files\\Brennholt \"X\""), true)},
        {"Hand", REG_SZ, utf16(QStringLiteral("C:\\Temp"), true)}, // unescaped backslash kept
        {"Count", REG_DWORD, QByteArray("\x2A\0\0\0", 4)},
        {"Blob", REG_BINARY, QByteArray("\x01\x02\xff", 3)},
        {"Expand", REG_EXPAND_SZ, utf16(QStringLiteral("%A%"), true)},
        {"Multi", REG_MULTI_SZ, QByteArray("a\0\0\0b\0\0\0\0\0", 10)},
        {"Wide", REG_QWORD, QByteArray("\x01\0\0\0\0\0\0\0", 8)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const RegistryValue* v = value(top, key, QString::fromLatin1(c.name));
        ASSERT_NE(v, nullptr);
        EXPECT_EQ(v->type, c.type);
        EXPECT_EQ(v->data, c.data);
    }
    // A value set and then removed with =- is gone.
    EXPECT_EQ(value(top, key, QStringLiteral("Gone")), nullptr);
    // HKCR is the classes key of the machine.
    EXPECT_NE(value(top,
                    QStringLiteral("HKEY_LOCAL_MACHINE\\SOFTWARE\\Classes\\Some.ProgID\\Clsid"),
                    QString()),
              nullptr);
    // Deleting a key also removes the child added before it.
    EXPECT_EQ(find(top, QStringLiteral("HKEY_LOCAL_MACHINE\\SOFTWARE\\Doomed")), nullptr);
    const RegistryKey* locked = find(top, QStringLiteral("HKEY_LOCAL_MACHINE\\SOFTWARE\\Locked"));
    ASSERT_NE(locked, nullptr);
    EXPECT_EQ(locked->access, KeyAccess::ReadOnly);
}

TEST(RegFile, ReadsAWindowsExportInUtf16AndARegedit4FileInCodePage1252) {
    // As regedit writes it: byte-order mark, UTF-16LE, CRLF.
    QString text = QString::fromUtf8(kEveryKind);
    text.replace(u'\n', QStringLiteral("\r\n"));
    const QByteArray exported = QByteArray("\xFF\xFE", 2) + utf16(text, false);
    RegistryKey fromUtf16, fromUtf8;
    EXPECT_TRUE(ApplyRegFile(exported, fromUtf16).isEmpty());
    ApplyRegFile(kEveryKind, fromUtf8);
    // Both inputs give the same tree, compared by writing each in the same form.
    EXPECT_EQ(WriteRegFile(fromUtf16), WriteRegFile(fromUtf8));

    // REGEDIT4: the text and the hex string data are in the locale's code page,
    // 1252 for a Western one.
    AgentLocale::Pin(QLocale(QLocale::English, QLocale::UnitedStates));
    const QByteArray old("REGEDIT4\r\n\r\n[HKEY_CURRENT_USER\\Software\\T]\r\n"
                         "\"Name\"=\"M\xfcller \x80\"\r\n\"Ansi\"=hex(2):41,e4,00\r\n");
    RegistryKey top;
    EXPECT_TRUE(ApplyRegFile(old, top).isEmpty());
    const QString key = QStringLiteral("HKEY_CURRENT_USER\\Software\\T");
    EXPECT_EQ(value(top, key, QStringLiteral("Name"))->data,
              utf16(QStringLiteral("Müller €"), true));
    // In a REGEDIT4 file, hex(2) bytes are code-page text: 41 E4 00 becomes UTF-16 "Aä" with a
    // terminator.
    EXPECT_EQ(value(top, key, QStringLiteral("Ansi"))->data, utf16(QStringLiteral("Aä"), true));
    // The same bytes in a Cyrillic locale (1251).
    AgentLocale::Pin(QLocale(QLocale::Russian, QLocale::Russia));
    RegistryKey cyrillic;
    EXPECT_TRUE(ApplyRegFile(old, cyrillic).isEmpty());
    // The same bytes under code page 1251 give other characters.
    EXPECT_EQ(value(cyrillic, key, QStringLiteral("Name"))->data,
              utf16(QStringLiteral("Mьller Ђ"), true));
    AgentLocale::Unpin();
}

TEST(RegFile, ReportsFaultyLinesWithTheirNumbersAndKeepsTheRest) {
    const QByteArray text = R"(Windows Registry Editor Version 5.00

[HKEY_LOCAL_MACHINE\Good]
"A"="1"
"B"="unterminated
"C"=dword:123456789
"D"=hex:01,zz
"E"=qword:1
just words
[HKEY_NOWHERE\X]
"F"="lost with its section"
[HKEY_LOCAL_MACHINE\a\..\b]
[HKEY_LOCAL_MACHINE\Good]
;@access=maybe
"G"="2"
[-HKEY_CLASSES_ROOT]
[-HKLM\]
)";
    RegistryKey top;
    const QList<RegFileError> errors = ApplyRegFile(text, top);
    QList<int> lines;
    for (const RegFileError& e : errors) {
        lines << e.line;
        EXPECT_FALSE(e.message.isEmpty());
    }
    // Every faulty line is reported and skipped. They are: an unterminated string, a dword over 32
    // bits, a bad hex digit, qword:, a line of words, an unknown root, the value under that
    // dropped section, a path with .., an unknown access marker, deleting a whole root, and a root
    // with a trailing backslash.
    EXPECT_EQ(lines, (QList<int>{5, 6, 7, 8, 9, 10, 11, 12, 14, 16, 17}));
    const QString good = QStringLiteral("HKEY_LOCAL_MACHINE\\Good");
    EXPECT_NE(value(top, good, QStringLiteral("A")), nullptr);
    EXPECT_NE(value(top, good, QStringLiteral("G")), nullptr);
    // Only A and G reach Good; meeting its section again adds to the same key.
    EXPECT_EQ(find(top, good)->Values().size(), 2);

    RegistryKey none;
    // Without the header line nothing is read, and the one error is on the first line.
    const QList<RegFileError> header = ApplyRegFile("[HKEY_LOCAL_MACHINE\\X]\n", none);
    ASSERT_EQ(header.size(), 1);
    EXPECT_EQ(header[0].line, 1);
    EXPECT_EQ(none.SubkeyCount(), 0);
}

TEST(RegFile, WritesTheStoreFormat) {
    RegistryKey top;
    RegistryKey& settings = top.AddSubkey(QStringLiteral("HKEY_LOCAL_MACHINE"))
                                .AddSubkey(QStringLiteral("SOFTWARE"))
                                .AddSubkey(QStringLiteral("Brennholt"))
                                .AddSubkey(QStringLiteral("Settings"));
    settings.SetValue(QStringLiteral("Dir"), REG_SZ, utf16(QStringLiteral("C:\\Temp \"x\""), true));
    settings.SetValue(QString(), REG_DWORD, QByteArray("\x10\0\0\0", 4));
    settings.SetValue(QStringLiteral("NoNul"), REG_SZ, utf16(QStringLiteral("ab"), false));
    settings.access = KeyAccess::ReadOnly;
    top.AddSubkey(QStringLiteral("HKEY_LOCAL_MACHINE")).AddSubkey(QStringLiteral("Empty"));
    // Sections come in name order, each followed by a blank line, with the marker right after the
    // section line. The default value is written as @. REG_SZ data with no terminator is written
    // as hex(1), since the quoted form would add one.
    EXPECT_EQ(WriteRegFile(top), QByteArray(R"(Windows Registry Editor Version 5.00

[HKEY_LOCAL_MACHINE\Empty]

[HKEY_LOCAL_MACHINE\SOFTWARE\Brennholt\Settings]
;@access=read
"Dir"="C:\\Temp \"x\""
@=dword:00000010
"NoNul"=hex(1):61,00,62,00

)"));
}

TEST(RegFile, WhatIsWrittenReadsBackToTheSameTree) {
    RegistryKey top;
    RegistryKey& k = top.AddSubkey(QStringLiteral("HKEY_LOCAL_MACHINE"))
                         .AddSubkey(QStringLiteral("Odd ] name "));
    // Names and data with tabs, CRLF, an inner NUL, quotes, backslashes, text beyond Latin-1, a
    // short dword and empty REG_NONE must all survive the trip.
    k.SetValue(QStringLiteral("line\tbreak"), REG_SZ, utf16(QStringLiteral("a\r\nb"), true));
    k.SetValue(QStringLiteral("inner nul"), REG_SZ,
               utf16(QStringLiteral("a"), true) + utf16(QStringLiteral("b"), true));
    k.SetValue(QStringLiteral("\"quoted\\\""), REG_SZ, utf16(QStringLiteral("Grüße 日本 😀"), true));
    k.SetValue(QStringLiteral("long"), REG_BINARY, QByteArray(300, '\x7f'));
    k.SetValue(QStringLiteral("short dword"), REG_DWORD, QByteArray("\x01\x02", 2));
    k.SetValue(QStringLiteral("none"), REG_NONE, QByteArray());
    k.AddSubkey(QStringLiteral("Closed")).access = KeyAccess::None;
    top.AddSubkey(QStringLiteral("HKEY_USERS")).SetValue(QString(), REG_SZ, utf16(QString(), true));

    for (RegFileEncoding encoding : {RegFileEncoding::Utf8, RegFileEncoding::Utf16LE}) {
        const QByteArray written = WriteRegFile(top, encoding);
        RegistryKey again;
        EXPECT_TRUE(ApplyRegFile(written, again).isEmpty());
        // What was read back writes the same text as the tree it came from, in either encoding.
        EXPECT_EQ(WriteRegFile(again), WriteRegFile(top));
        const RegistryKey* copy = find(again, QStringLiteral("HKEY_LOCAL_MACHINE\\Odd ] name "));
        ASSERT_NE(copy, nullptr);
        EXPECT_EQ(copy->Values().size(), k.Values().size());
        for (int i = 0; i < k.Values().size(); ++i) {
            EXPECT_EQ(copy->Values()[i].name, k.Values()[i].name);
            EXPECT_EQ(copy->Values()[i].type, k.Values()[i].type);
            EXPECT_EQ(copy->Values()[i].data, k.Values()[i].data);
        }
        // The access marker of a subkey survives, and the lookup in lower case finds "Closed".
        EXPECT_EQ(copy->Subkey(QStringLiteral("closed"))->access, KeyAccess::None);
    }
}

TEST(RegFile, ContinuedHexDataEndsBeforeASectionLine) {
    // The continuation of "Bin" meets the next section: "Later" belongs to Next.
    const QByteArray text = "Windows Registry Editor Version 5.00\n\n"
                            "[HKEY_LOCAL_MACHINE\\First]\n"
                            "\"Bin\"=hex:01,02,\\\n"
                            "  [HKEY_LOCAL_MACHINE\\Next]\n"
                            "\"Later\"=\"here\"\n"
                            "\"Wide\"=hex(2):41,00,\\\r\n"
                            "  00,00\r\n";
    RegistryKey top;
    const QList<RegFileError> errors = ApplyRegFile(text, top);
    ASSERT_EQ(errors.size(), 1);
    // The error is counted on the line of "Bin", which is dropped entirely.
    EXPECT_EQ(errors[0].line, 4);
    EXPECT_EQ(errors[0].message, QStringLiteral("continued hex data ends at a section line"));
    EXPECT_EQ(value(top, QStringLiteral("HKEY_LOCAL_MACHINE\\First"), QStringLiteral("Bin")), nullptr);
    EXPECT_EQ(value(top, QStringLiteral("HKEY_LOCAL_MACHINE\\First"), QStringLiteral("Later")),
              nullptr);
    const RegistryValue* later =
        value(top, QStringLiteral("HKEY_LOCAL_MACHINE\\Next"), QStringLiteral("Later"));
    ASSERT_NE(later, nullptr);
    EXPECT_EQ(later->data, utf16(QStringLiteral("here"), true));
    const RegistryValue* wide =
        value(top, QStringLiteral("HKEY_LOCAL_MACHINE\\Next"), QStringLiteral("Wide"));
    ASSERT_NE(wide, nullptr);
    // A continuation after CRLF joins correctly: 41 00 then 00 00.
    EXPECT_EQ(wide->data, QByteArray("A\0\0\0", 4));
}

TEST(RegFile, TextLargerThanTheCapIsOneErrorAndAppliesNothing) {
    QByteArray text = "Windows Registry Editor Version 5.00\n\n[HKEY_LOCAL_MACHINE\\Big]\n";
    // Padded with comment characters to exactly kMaxRegFileSize bytes, which is still accepted.
    text += QByteArray(kMaxRegFileSize - text.size(), ';');
    RegistryKey fits;
    EXPECT_TRUE(ApplyRegFile(text, fits).isEmpty());
    EXPECT_NE(find(fits, QStringLiteral("HKEY_LOCAL_MACHINE\\Big")), nullptr);
    text += ';';
    RegistryKey top;
    const QList<RegFileError> errors = ApplyRegFile(text, top);
    ASSERT_EQ(errors.size(), 1);
    EXPECT_EQ(errors[0].line, 0);
    EXPECT_EQ(errors[0].message,
              QStringLiteral("the file holds 16777217 bytes, more than the 16 MiB a registry file "
                             "may hold"));
    // Nothing is applied, not even Big from the text's start.
    EXPECT_EQ(top.SubkeyCount(), 0);
}

TEST(RegFile, AKeyOfManyValuesKeepsTheirOrderThroughRemovalsAndRewrites) {
    // 100 000 values, every third removed, some written again in another case:
    // found by name in any case, enumerated in the order first written.
    constexpr int count = 100000;
    QByteArray text = "Windows Registry Editor Version 5.00\n\n[HKEY_LOCAL_MACHINE\\Many]\n";
    for (int i = 0; i < count; ++i)
        text += "\"v" + QByteArray::number(i) + "\"=dword:" + QByteArray::number(i, 16) + '\n';
    for (int i = 0; i < count; i += 3)
        text += "\"V" + QByteArray::number(i) + "\"=-\n";
    text += "\"V3\"=\"again\"\n\"v4\"=\"changed\"\n";
    RegistryKey top;
    ASSERT_TRUE(ApplyRegFile(text, top).isEmpty());
    const RegistryKey* many = find(top, QStringLiteral("HKEY_LOCAL_MACHINE\\Many"));
    ASSERT_NE(many, nullptr);
    const QList<RegistryValue>& values = many->Values();
    // Indices 0, 3, …, 99999 are removed, (100000 + 2) / 3 = 33334 of them, and V3 comes back
    // once: 66667 values.
    ASSERT_EQ(values.size(), count - (count + 2) / 3 + 1);
    // v0 is removed, so the order runs v1, v2, v4. v4 changes to REG_SZ in its own slot.
    EXPECT_EQ(values[0].name, QStringLiteral("v1"));
    EXPECT_EQ(values[2].name, QStringLiteral("v4"));
    EXPECT_EQ(values[2].type, REG_SZ);
    EXPECT_EQ(values.back().name, QStringLiteral("V3")); // written again: at the end
    // "V" finds v99998, second to last, just before the re-added V3.
    EXPECT_EQ(many->FindValue(QStringLiteral("V99998")), values.size() - 2);
    EXPECT_EQ(many->FindValue(QStringLiteral("v99999")), -1); // 99999 = 3 * 33333
    EXPECT_EQ(many->FindValue(QStringLiteral("v0")), -1);
    // A copy finds the same.
    const std::unique_ptr<RegistryKey> copy = top.Clone();
    const RegistryKey* copied = find(*copy, QStringLiteral("HKEY_LOCAL_MACHINE\\Many"));
    EXPECT_EQ(copied->FindValue(QStringLiteral("v4")), 2);
    EXPECT_EQ(WriteRegFile(*copy), WriteRegFile(top));
}
