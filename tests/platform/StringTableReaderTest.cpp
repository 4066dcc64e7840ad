/*
 * Tests the parser that turns the string-table resources of a PE image into a map from text number
 * to text. Besides libraries compiled from the fixture script and the shipped language libraries,
 * build() assembles minimal PE32 and PE32+ images by hand. Built records the file offsets of
 * chosen fields, so a test can overwrite one field and expect a refusal with a message. Other
 * tests check that shared data cannot be read over and over, that every truncation of a real
 * library fails or reads the same, and that sections are capped.
 */
#include "common/CraftedLibrary.h"
#include "common/TestResources.h"

#include "platform/StringTableReader.h"

#include <QTemporaryDir>
#include <QtEndian>
#include <array>
#include <gtest/gtest.h>
#include <map>

namespace {
using Block = std::array<QString, 16>;

// A minimal resource-only image made by hand, so that a test can break one
// field at a known place. Blocks by id, each in one or more languages.
struct Built {
    QByteArray image;
    quint32 rsrc = 0;      // file offset of the resource directory
    quint32 typeEntry = 0; // file offset of the RT_STRING entry in the root
    quint32 blockDir = 0;  // file offset of the directory of blocks
    // File offset of the data entry for the first block's first language; the word 4 bytes in is
    // that block's size.
    quint32 firstDataEntry = 0;
    quint32 optional = 0;      // file offset of the optional header
    quint32 sectionHeader = 0; // file offset of the only section header
};

// Both helpers write little-endian at a byte offset; the array must already reach past it.
void put16(QByteArray& b, quint32 at, quint16 v) {
    qToLittleEndian(v, b.data() + at);
}
void put32(QByteArray& b, quint32 at, quint32 v) {
    qToLittleEndian(v, b.data() + at);
}

// aliases: extra block ids (after the last) that reuse the first block's languages.
Built build(const std::map<quint16, std::map<quint16, Block>>& blocks, bool pe32plus = false,
            int aliases = 0) {
    // Layout: the PE offset is stored at 0x3C, the PE header sits at 64, and one section whose raw
    // data starts at file offset 512 maps to RVA 0x1000. So a resource at offset k in r has RVA
    // 0x1000 + k and file offset 512 + k.
    Built out;
    const quint32 peAt = 64;
    const quint16 optionalSize = pe32plus ? 240 : 224;
    // The optional header follows the 4-byte signature and the 20-byte file header; for PE32+ it
    // is 16 bytes longer, which moves the section header.
    out.optional = peAt + 24;
    out.sectionHeader = out.optional + optionalSize;
    const quint32 rawAt = 512, va = 0x1000;

    // Resource section: root, block directory, language directories, data entries, strings.
    QByteArray r;
    // Appends a directory header of 16 bytes plus 8 bytes per entry and stores the count in the
    // ID-entry field at offset 14; the named-entry count stays zero.
    auto dir = [&](quint32 entries) {
        const quint32 at = quint32(r.size());
        r.append(16 + 8 * entries, '\0');
        put16(r, at + 14, quint16(entries));
        return at;
    };
    const quint32 root = dir(1);
    out.typeEntry = rawAt + root + 16;
    // The block directory holds one entry per block plus one per alias.
    const quint32 blockDir = dir(quint32(blocks.size()) + aliases);
    out.blockDir = rawAt + blockDir;
    // The root's only entry is type 6 (RT_STRING); the high bit on its target marks a
    // subdirectory.
    put32(r, root + 16, 6);
    put32(r, root + 20, 0x80000000u | blockDir);
    std::vector<std::pair<quint32, const Block*>> dataEntries; // (entry offset, block)
    quint32 i = 0;
    quint32 firstLanguages = 0;
    for (const auto& [id, languages] : blocks) {
        const quint32 langDir = dir(quint32(languages.size()));
        if (i == 0)
            firstLanguages = langDir;
        // Block ids come from a std::map, so the entries are written in ascending order, and so
        // are the languages within each block.
        put32(r, blockDir + 16 + 8 * i, id);
        put32(r, blockDir + 20 + 8 * i, 0x80000000u | langDir);
        quint32 j = 0;
        for (const auto& [language, texts] : languages) {
            const quint32 entry = quint32(r.size());
            r.append(16, '\0');
            put32(r, langDir + 16 + 8 * j, language);
            // A language entry points to a data entry, not to a directory, so its high bit stays
            // clear.
            put32(r, langDir + 20 + 8 * j, entry);
            dataEntries.push_back({entry, &texts});
            ++j;
        }
        ++i;
    }
    // Alias ids follow the highest block id, and each one points to the first block's language
    // directory, so all of them reach the same data entries.
    for (int a = 0; a < aliases; ++a, ++i) {
        put32(r, blockDir + 16 + 8 * i, quint32(blocks.rbegin()->first + 1 + a));
        put32(r, blockDir + 20 + 8 * i, 0x80000000u | firstLanguages);
    }
    out.firstDataEntry = rawAt + dataEntries.front().first;
    // Each data entry gets the RVA and byte size of its block: sixteen counted strings, each a
    // 16-bit length followed by that many UTF-16 units, an empty text being a lone zero length.
    for (const auto& [entry, texts] : dataEntries) {
        const quint32 at = quint32(r.size());
        for (const QString& t : *texts) {
            QByteArray s(2 + 2 * t.size(), '\0');
            put16(s, 0, quint16(t.size()));
            for (qsizetype k = 0; k < t.size(); ++k)
                put16(s, quint32(2 + 2 * k), t[k].unicode());
            r.append(s);
        }
        put32(r, entry, va + at);
        put32(r, entry + 4, quint32(r.size()) - at);
    }

    QByteArray& b = out.image;
    b = QByteArray(qsizetype(rawAt) + r.size(), '\0');
    b[0] = 'M';
    b[1] = 'Z';
    put32(b, 0x3C, peAt);
    b.replace(peAt, 4, QByteArray("PE\0\0", 4));
    // Machine and optional-header magic follow the width: 0x14C and 0x10B for PE32, 0x8664 and
    // 0x20B for PE32+.
    put16(b, peAt + 4, pe32plus ? 0x8664 : 0x14C);
    put16(b, peAt + 6, 1);
    put16(b, peAt + 20, optionalSize);
    put16(b, out.optional, pe32plus ? 0x20B : 0x10B);
    // The data directories start 96 or 112 bytes into the optional header; 16 are declared, and
    // the third, 16 bytes in, gives the RVA and size of the resources.
    const quint32 dirs = out.optional + (pe32plus ? 112 : 96);
    put32(b, out.optional + (pe32plus ? 108 : 92), 16);
    put32(b, dirs + 16, va);
    put32(b, dirs + 20, quint32(r.size()));
    // The one section's virtual size, address, raw size and raw pointer make RVA 0x1000 fall at
    // file offset 512.
    b.replace(out.sectionHeader, 5, ".rsrc");
    put32(b, out.sectionHeader + 8, quint32(r.size()));
    put32(b, out.sectionHeader + 12, va);
    put32(b, out.sectionHeader + 16, quint32(r.size()));
    put32(b, out.sectionHeader + 20, rawAt);
    b.replace(rawAt, r.size(), r);
    out.rsrc = rawAt;
    return out;
}

// Places texts at indices 0 to 15 of one block; any index not listed stays empty.
Block texts(std::initializer_list<std::pair<int, const char*>> list) {
    Block b;
    for (const auto& [i, t] : list)
        b[std::size_t(i)] = QString::fromUtf8(t);
    return b;
}

// What the fixture .rc holds.
std::map<quint32, QString> fixtureEntries() {
    return {
        {1, QStringLiteral("one")},
        {71000, QStringLiteral("Fixture text %0% is missing.")},
        {71001, QStringLiteral("Grüße aus Köln – ß, Ελληνικά, 日本語")},
        {71002, QStringLiteral("0123456789").repeated(150)},
        {71003, QStringLiteral("%0% %1% %2% %3% %4% %5% %6% %7% %8% %9%")},
        {71004, QStringLiteral("ab") + QChar(u'\0') + QStringLiteral("cd")},
        {71005, QStringLiteral("ab😀c")},
        {71006, QStringLiteral("Tab\there, \"quotes\" and a line\nbreak")},
        {71016, QStringLiteral("second block")},
    };
}
} // namespace

TEST(StringTableReader, ReadsEveryEntryOfALibraryBuiltByWindresAsPe32AndPe32Plus) {
    QTemporaryDir dir;
    for (bool wide : {false, true}) {
        SCOPED_TRACE(wide ? "PE32+" : "PE32");
        const QString dll =
            dir.filePath(wide ? QStringLiteral("F64.DLL") : QStringLiteral("F32.DLL"));
        ASSERT_EQ(BuildLibrary(FixturePath(QStringLiteral("strings/Fixture.rc")), dll, wide),
                  QString());
        QString error;
        // Each width is built from the same script, so both must read to the identical map.
        const std::optional<StringTable> table = ReadStringTable(ReadFile(dll), &error);
        ASSERT_TRUE(table) << error.toStdString();
        EXPECT_EQ(table->entries, fixtureEntries());
        for (const auto& [n, text] : fixtureEntries())
            ASSERT_TRUE(table->Find(n) && *table->Find(n) == text) << n;
        EXPECT_EQ(table->Find(71009), nullptr);
        // The loader keeps 16 bits of the block: a number 2^20 higher finds the same entry.
        EXPECT_EQ(table->Find(71001 + (1u << 20)), table->Find(71001));
    }
}

// For both ranges, the English and German libraries must list the same numbers; the map is
// ordered, so the first number is the lowest and must equal the range's base.
TEST(StringTableReader, TheShippedLibrariesHoldTheSameNumbersInEveryLanguage) {
    for (const char* base : {"70000", "71000"}) {
        const auto enu = ReadStringTable(
            ReadFile(BinPath(QStringLiteral("ENU%1.DLL").arg(QLatin1String(base)))));
        const auto deu = ReadStringTable(
            ReadFile(BinPath(QStringLiteral("DEU%1.DLL").arg(QLatin1String(base)))));
        ASSERT_TRUE(enu && deu) << base;
        QList<quint32> enuNumbers, deuNumbers;
        for (const auto& [n, t] : enu->entries)
            enuNumbers << n;
        for (const auto& [n, t] : deu->entries)
            deuNumbers << n;
        EXPECT_EQ(enuNumbers, deuNumbers);
        EXPECT_EQ(enuNumbers.front(), QString::fromLatin1(base).toUInt()); // the block's base text
    }
}

TEST(StringTableReader, ReadsAHandMadeImageAndChoosesTheLanguage) {
    for (bool wide : {false, true}) {
        // Block n holds numbers 16(n−1) to 16(n−1)+15. 71001 = 4437·16 + 9 falls in block 4438 at
        // index 9, where 0x407 beats 0x409. 71008 = 4438·16 falls in block 4439 at index 0, where
        // language 0 beats 0x409.
        const Built b =
            build({{1, {{0x409, texts({{0, "zero"}, {15, "fifteen"}})}}},
                   {4438, {{0x409, texts({{9, "english"}})}, {0x407, texts({{9, "deutsch"}})}}},
                   {4439, {{0x409, texts({{0, "english"}})}, {0, texts({{0, "neutral"}})}}}},
                  wide);
        const auto table = ReadStringTable(b.image);
        ASSERT_TRUE(table);
        EXPECT_EQ(*table->Find(0), QStringLiteral("zero"));
        EXPECT_EQ(*table->Find(15), QStringLiteral("fifteen"));
        EXPECT_EQ(table->Find(1), nullptr);                        // an empty entry is absent
        EXPECT_EQ(*table->Find(71001), QStringLiteral("deutsch")); // the lowest language
        EXPECT_EQ(*table->Find(71008), QStringLiteral("neutral")); // neutral first
    }
}

TEST(StringTableReader, AnImageWithoutStringTablesIsAnEmptyLibrary) {
    Built b = build({{1, {{0x409, texts({{0, "x"}})}}}});
    put32(b.image, b.typeEntry, 16); // the only resource is now a version resource
    auto table = ReadStringTable(b.image);
    ASSERT_TRUE(table);
    EXPECT_TRUE(table->entries.empty());
    // 96 is where the PE32 data directories start, which holds because build defaults to PE32;
    // zeroing the resource RVA removes the directory while the section stays.
    put32(b.image, b.optional + 96 + 16, 0); // no resource directory at all
    table = ReadStringTable(b.image);
    ASSERT_TRUE(table);
    EXPECT_TRUE(table->entries.empty());
}

// Each case corrupts one field of a valid one-block image, at an offset that build recorded or
// that its fixed layout gives.
TEST(StringTableReader, MalformedImagesFailToLoad) {
    const Built good = build({{1, {{0x409, texts({{0, "zero"}, {3, "three"}})}}}});
    // The undamaged image must read, so that each failure below comes from its own damage.
    ASSERT_TRUE(ReadStringTable(good.image));
    // A data size of 20 bytes cannot hold the sixteen 2-byte length words (32 bytes); a size of
    // 0x100000 runs past the section.
    struct Case {
        const char* what;
        std::function<void(QByteArray&)> damage;
    } cases[] = {
        {"empty", [](QByteArray& b) { b.clear(); }},
        {"no MZ", [](QByteArray& b) { b[0] = 'X'; }},
        {"PE header past the end", [](QByteArray& b) { put32(b, 0x3C, 0xFFFFFFF0u); }},
        {"no PE signature", [](QByteArray& b) { b[64] = 'N'; }},
        {"unknown optional header", [&](QByteArray& b) { put16(b, good.optional, 0x999); }},
        {"section table past the end", [](QByteArray& b) { put16(b, 64 + 6, 0xFFFF); }},
        {"resources outside every section",
         [&](QByteArray& b) { put32(b, good.optional + 96 + 16, 0x9000); }},
        {"section data past the end",
         [&](QByteArray& b) { put32(b, good.sectionHeader + 20, 0x7FFFFFF0); }},
        {"string type is not a directory",
         [&](QByteArray& b) { put32(b, good.typeEntry + 4, 16); }},
        {"directory count past the section",
         [&](QByteArray& b) { put16(b, good.blockDir + 14, 0xFFFF); }},
        {"block id zero", [&](QByteArray& b) { put32(b, good.blockDir + 16, 0); }},
        {"block data outside the section",
         [&](QByteArray& b) { put32(b, good.firstDataEntry + 4, 0x100000); }},
        {"block shorter than its sixteen entries",
         [&](QByteArray& b) { put32(b, good.firstDataEntry + 4, 20); }},
    };
    // Every case starts from a fresh copy, so damages never combine, and each failure must come
    // with a message.
    for (const Case& c : cases) {
        QByteArray image = good.image;
        c.damage(image);
        QString error;
        EXPECT_FALSE(ReadStringTable(image, &error)) << c.what;
        EXPECT_FALSE(error.isEmpty()) << c.what;
    }
}

TEST(StringTableReader, EntriesPointingAtTheSameBytesOverAndOverAreRefused) {
    Block big;
    big.fill(QString(1000, u'x'));
    // A thousand block ids share one block of 16 000 characters: 32 MB of text from 40 kB.
    const Built b = build({{1, {{0x409, big}}}}, false, 1000);
    QString error;
    EXPECT_FALSE(ReadStringTable(b.image, &error));
    EXPECT_EQ(error, QStringLiteral("resource entries overlap"));
}

// Every prefix of the shipped library, from empty to one byte short, must either fail or give
// exactly the full table; returning part of the table counts as wrong.
TEST(StringTableReader, EveryTruncationOfARealLibraryFailsOrReadsTheSameTexts) {
    const QByteArray whole = ReadFile(BinPath(QStringLiteral("ENU71000.DLL")));
    const auto full = ReadStringTable(whole);
    ASSERT_TRUE(full);
    int failed = 0;
    for (qsizetype n = 0; n < whole.size(); ++n) {
        const auto part = ReadStringTable(whole.left(n));
        if (!part)
            ++failed;
        else
            ASSERT_EQ(part->entries, full->entries) << n;
    }
    // At least one prefix, the empty one among them, has to fail.
    EXPECT_GT(failed, 0);
}

TEST(StringTableReader, SectionsAreCappedAndEveryAddressLookupIsCharged) {
    // More sections than Windows' loader accepts.
    CraftedLibrary many;
    // 97 sections is one more than the limit the reader names in its message.
    many.sections = 97;
    many.blocks = 1;
    QString error;
    EXPECT_FALSE(ReadStringTable(many.Build(), &error));
    EXPECT_EQ(error, QStringLiteral("more than 96 sections"));

    // 2000 blocks share one block of texts, found behind 95 other sections. The
    // entries alone fit a file of 150 000 bytes, not with the 96 sections each
    // lookup walks; with room for both, every block is read.
    CraftedLibrary walked;
    walked.blocks = 2000;
    walked.textLength = 0;
    // bare is the size with no padding, so the padding brings the whole file to exactly 150 000
    // bytes.
    const qsizetype bare = walked.Build().size();
    walked.padding = 150000 - bare;
    EXPECT_FALSE(ReadStringTable(walked.Build(), &error));
    EXPECT_EQ(error, QStringLiteral("resource entries overlap"));
    walked.textLength = 1;
    // The file now totals 2000 × 176 + 1000 = 353 000 bytes, and every block must be read.
    walked.padding = 2000 * (8 + 8 + 96 + 64) + 1000 - bare;
    const std::optional<StringTable> table = ReadStringTable(walked.Build(), &error);
    ASSERT_TRUE(table) << error.toStdString();
    // 2000 blocks of 16 entries each give 32 000 numbers; 31 999 is checked for its one-character
    // text.
    EXPECT_EQ(table->entries.size(), 2000u * 16);
    ASSERT_TRUE(table->Find(1999 * 16 + 15));
    EXPECT_EQ(*table->Find(1999 * 16 + 15), QStringLiteral("p"));
}
