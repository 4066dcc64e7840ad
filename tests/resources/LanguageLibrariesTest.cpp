// The language libraries of a complete installation: one pair per code of the
// language table, each holding every text of the English tables with the same
// placeholders; the regional variants and PIG as the build derives them.
#include "common/QtPrinters.h"
#include "common/TestResources.h"
#include "platform/StringTableReader.h"
#include "support/LanguageCode.h"

#include <QRegularExpression>
#include <QSet>
#include <gtest/gtest.h>
#include <map>

namespace {

using Texts = std::map<quint32, QString>;

// Both libraries of a language, read from the build's executable folder;
// `problems` receives what cannot be read.
Texts LibraryTexts(const QString& code, QStringList* problems = nullptr) {
    Texts texts;
    for (const char* block : {"70000", "71000"}) {
        const QString file = code + QString::fromLatin1(block) + QStringLiteral(".DLL");
        QString error;
        const auto table = ReadStringTable(ReadFile(BinPath(file)), &error);
        if (table && !table->entries.empty())
            texts.insert(table->entries.begin(), table->entries.end());
        else if (problems)
            *problems << file + QStringLiteral(" cannot be read ") + error;
    }
    return texts;
}

// The placeholders %0%..%9% a text holds.
QSet<QString> Placeholders(const QString& text) {
    static const QRegularExpression placeholder(QStringLiteral("%[0-9]%"));
    QSet<QString> found;
    for (const auto& m : placeholder.globalMatch(text))
        found << m.captured();
    return found;
}

QString Number(quint32 n) {
    return QString::number(n);
}

} // namespace

// The numbers come from the English tables, so a text added there is reported
// here for every language that lacks it.
TEST(LanguageLibraries, EveryLanguageHoldsEveryEnglishTextWithItsPlaceholders) {
    const Texts english = LibraryTexts(QStringLiteral("ENU"));
    ASSERT_TRUE(english.count(70000) && english.count(71000) && english.count(71028));

    QStringList problems;
    for (const qint32 id : LanguageIdentifiers()) {
        const QString code = LanguageCode(id);
        QStringList found;
        const Texts texts = LibraryTexts(code, &found);
        QStringList missing;
        for (const auto& [number, source] : english) {
            const auto it = texts.find(number);
            if (it == texts.end()) {
                missing << Number(number);
                continue;
            }
            const QString& text = it->second;
            if (text.trimmed().isEmpty())
                found << Number(number) + QStringLiteral(" is empty");
            if (Placeholders(text) != Placeholders(source))
                found << Number(number) + QStringLiteral(" has other placeholders than English: ") +
                             text;
            if (text.count(u'@') != source.count(u'@'))
                found << Number(number) + QStringLiteral(" has other \"@\" than English: ") + text;
            if (text.size() > 1023)
                found << Number(number) + QStringLiteral(" is longer than 1023 characters");
        }
        if (!missing.isEmpty())
            found << QStringLiteral("texts missing: ") + missing.join(u' ');
        for (const auto& [number, text] : texts)
            if (!english.count(number))
                found << Number(number) + QStringLiteral(" is not in the English tables");
        for (const QString& f : found)
            problems << code + QStringLiteral(": ") + f;
    }
    EXPECT_TRUE(problems.isEmpty()) << problems.join(u'\n').toStdString();
}

// Each variant is its language's tables with the region's spellings: where no
// regional spelling applies the text is its language's own.
TEST(LanguageLibraries, VariantsAreTheirLanguageWithRegionalSpellings) {
    const Texts enu = LibraryTexts(QStringLiteral("ENU"));
    const Texts deu = LibraryTexts(QStringLiteral("DEU"));
    struct Spot {
        const char* code;
        quint32 number;
        const char* text;
    };
    const Spot spots[] = {
        {"ENG", 71025, "Colour"},
        {"ENA", 71028, "Save ball centres to file"},
        {"ENC", 71025, "Colour"},
        {"ENI", 71028, "Save ball centres to file"},
        {"ENZ", 71025, "Colour"},
        {"ENG", 71002, "Starting Point"},
        {"DES", 71016, "%0% muss grösser als null sein."},
        {"ESM", 71022, "Presione Continuar para iniciar el escaneo."},
        {"ESM", 71015, "Líneas de escaneo"},
        {"ESN", 71022, "Pulse Continuar para iniciar el escaneado."},
    };
    for (const Spot& s : spots) {
        const Texts texts = LibraryTexts(QString::fromLatin1(s.code));
        ASSERT_TRUE(texts.count(s.number)) << s.code << " " << s.number;
        EXPECT_EQ(texts.at(s.number), QString::fromUtf8(s.text)) << s.code;
    }

    // Variants without regional spellings in these texts.
    const std::pair<const char*, const char*> same[] = {
        {"FRB", "FRA"}, {"FRC", "FRA"}, {"FRS", "FRA"}, {"DEA", "DEU"},
        {"ITS", "ITA"}, {"NLB", "NLD"}, {"ESN", "ESP"}};
    for (const auto& [variant, base] : same)
        EXPECT_EQ(LibraryTexts(QString::fromLatin1(variant)),
                  LibraryTexts(QString::fromLatin1(base)))
            << variant;

    // Swiss German writes ss for ß, and nothing else changes.
    const Texts des = LibraryTexts(QStringLiteral("DES"));
    ASSERT_EQ(des.size(), deu.size());
    for (const auto& [number, text] : deu)
        EXPECT_EQ(des.at(number), QString(text).replace(QStringLiteral("ß"), QStringLiteral("ss")));

    // No US spelling is left in the other Englishes.
    static const QRegularExpression us(QStringLiteral("\\b(center|centers|color|colors)\\b"),
                                       QRegularExpression::CaseInsensitiveOption);
    for (const char* code : {"ENG", "ENA", "ENC", "ENI", "ENZ"})
        for (const auto& [number, text] : LibraryTexts(QString::fromLatin1(code)))
            EXPECT_FALSE(us.match(text).hasMatch())
                << code << " " << number << ": " << text.toStdString();
    EXPECT_TRUE(us.match(enu.at(71025)).hasMatch()); // ENU keeps its own
}

// PIG: every English text marked at both ends, no plain Latin letter left,
// about 40 % longer, placeholders, "@" and line breaks where English has them.
TEST(LanguageLibraries, PigMarksAccentsAndLengthensEveryEnglishText) {
    const Texts english = LibraryTexts(QStringLiteral("ENU"));
    const Texts pig = LibraryTexts(QStringLiteral("PIG"));
    ASSERT_EQ(pig.size(), english.size());
    static const QRegularExpression placeholder(QStringLiteral("%[0-9]%"));
    for (const auto& [number, source] : english) {
        const QString& text = pig.at(number);
        SCOPED_TRACE(text.toStdString());
        EXPECT_TRUE(text.startsWith(u'«') && text.endsWith(u'»'));
        EXPECT_FALSE(QString(text)
                         .remove(placeholder)
                         .contains(QRegularExpression(QStringLiteral("[A-Za-z]"))));
        EXPECT_EQ(Placeholders(text), Placeholders(source));
        EXPECT_EQ(text.count(u'\n'), source.count(u'\n'));
        const double growth = double(text.size()) / double(source.size());
        EXPECT_GE(growth, source.size() < 10 ? 1.2 : 1.3);
        EXPECT_LE(growth, 1.6);
    }
    EXPECT_EQ(pig.at(71008), QStringLiteral("«Šţåŕţ»"));
}
