// Every caption, label and button text of the three windows fits its control
// in every language of the table, with the real fonts and the minimum font
// size of the user's locale (9 points under Chinese, Japanese and Korean, 8
// elsewhere). The windows are the real ones, so the check follows their sizes
// and any control added to them.
#include "agent/Measure.h"
#include "common/QtPrinters.h"
#include "common/TestResources.h"
#include "platform/Locale.h"
#include "platform/StringTableReader.h"
#include "support/LanguageCode.h"
#include "support/modStringRes.h"
#include "ui/FormSetup.h"
#include "ui/frmCancel.h"
#include "ui/frmMessageBox.h"
#include "ui/frmMorvane.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QFontInfo>
#include <QGlyphRun>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QRawFont>
#include <QSet>
#include <QTextLayout>
#include <gtest/gtest.h>

namespace {

// The user's locale that goes with a language of the table: its font rule
// decides the minimum font size. PIG is tried on an English desktop.
QLocale UserLocale(qint32 id) {
    switch (id) {
    case 2052:
        return QLocale(QLocale::Chinese, QLocale::China);
    case 1028:
        return QLocale(QLocale::Chinese, QLocale::Taiwan);
    case 1041:
        return QLocale(QLocale::Japanese, QLocale::Japan);
    case 1042:
        return QLocale(QLocale::Korean, QLocale::SouthKorea);
    default:
        return QLocale(QLocale::English, QLocale::UnitedStates);
    }
}

// What a control needs beside what it has, as one readable line; empty when
// the text fits. Labels, buttons and check boxes show one line: their size
// hint is the width the style needs for the text with its margins and, for a
// check box, the indicator.
QString Misfit(QWidget* control) {
    QString text;
    int needed = 0;
    if (auto* l = qobject_cast<QLabel*>(control)) {
        text = l->text();
        needed = l->sizeHint().width();
    } else if (auto* b = qobject_cast<QPushButton*>(control)) {
        text = b->text();
        needed = b->sizeHint().width();
    } else if (auto* c = qobject_cast<QCheckBox*>(control)) {
        text = c->text();
        needed = c->sizeHint().width();
    } else if (auto* g = qobject_cast<QGroupBox*>(control)) {
        text = g->title();
        needed = g->minimumSizeHint().width();
    }
    if (needed <= control->width())
        return QString();
    return QStringLiteral("%1 \"%2\" at %3 pt: needs %4 px, has %5")
        .arg(QString::fromLatin1(control->metaObject()->className()), text)
        .arg(control->font().pointSizeF())
        .arg(needed)
        .arg(control->width());
}

// Every control the window can show that does not fit. The pattern dialog's
// hidden entity-attributes frame and the message box's template button never
// appear, so they are left out.
QStringList Misfits(QWidget* window) {
    QStringList found;
    for (QWidget* control : window->findChildren<QWidget*>())
        if (control->isVisibleTo(window))
            if (const QString m = Misfit(control); !m.isEmpty())
                found << m;
    return found;
}

// A window's caption fits when it leaves `besides` pixels for what else the
// caption bar holds (icon, buttons, margins).
QStringList TitleMisfit(QWidget* window, int besides) {
    const int needed = window->fontMetrics().horizontalAdvance(window->windowTitle()) + besides;
    if (needed <= window->width())
        return {};
    return {QStringLiteral("%1 caption \"%2\": needs %3 px, has %4")
                .arg(QString::fromLatin1(window->metaObject()->className()), window->windowTitle())
                .arg(needed)
                .arg(window->width())};
}

// The texts of both libraries of a language, read straight from the files.
std::map<quint32, QString> LibraryTexts(const QString& code) {
    std::map<quint32, QString> texts;
    for (const char* block : {"70000", "71000"}) {
        const auto table =
            ReadStringTable(ReadFile(BinPath(code + QString::fromLatin1(block) + ".DLL")));
        if (table)
            texts.insert(table->entries.begin(), table->entries.end());
    }
    return texts;
}

class LanguageFit : public ::testing::Test {
protected:
    void TearDown() override {
        AgentLocale::Unpin();
        ResetStringResources();
        qint32 english = 1033;
        SetResourceLanguage(english);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
};

} // namespace

TEST_F(LanguageFit, EveryCaptionFitsItsControlInEveryLanguage) {
    // Every language under its own user's locale; English, the language of any
    // identifier outside the table, also under the larger minimum.
    QList<std::pair<qint32, QLocale>> cases;
    for (const qint32 id : LanguageIdentifiers())
        cases.append({id, UserLocale(id)});
    cases.append({1033, UserLocale(1041)});
    ASSERT_EQ(cases.size(), 32);

    QStringList found;
    for (const auto& [id, user] : cases) {
        ResetStringResources();
        qint32 language = id;
        SetResourceLanguage(language);
        AgentLocale::Pin(user);
        const QString where = LanguageCode(id) + QStringLiteral(" (user locale ") + user.name() +
                              QStringLiteral("): ");
        auto note = [&](const QStringList& list) {
            for (const QString& m : list)
                found << where + m;
        };

        auto dialog = frmMorvane::Create();
        SetupFormFonts(dialog.get());
        dialog->LoadCaptions();
        ASSERT_NE(dialog->windowTitle(), QStringLiteral("Error: Resource File Not Found"))
            << where.toStdString();
        // The design font has grown to the locale's minimum.
        EXPECT_EQ(dialog->cmdStart->font().pointSizeF(), MinimumFontSize(8.25, user));
        note(Misfits(dialog.get()));
        note(TitleMisfit(dialog.get(), 64)); // icon and close button
        dialog.reset();

        Measure owner;
        auto cancel = frmCancel::Create();
        cancel->Display(owner, id);
        note(Misfits(cancel.get()));
        note(TitleMisfit(cancel.get(), 16)); // no control box: the caption alone
        cancel->Terminate();
        cancel.reset();

        // Every button set: the captions are the same English words in every
        // language, but their font follows the user's locale.
        for (qint16 options : {1, 2, 3, 4, 5}) {
            frmMessageBox box;
            box.Prepare(ResString(71010), options, ResString(70018), false);
            EXPECT_GE(box.iButtonCount, 2);
            note(Misfits(&box));
        }
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    EXPECT_TRUE(found.isEmpty()) << found.join(u'\n').toStdString();
}

// Every character of every text has a glyph in the fonts the windows use: the
// DejaVu face for Latin scripts, Noto CJK found by fallback for Chinese,
// Japanese and Korean.
TEST_F(LanguageFit, EveryCharacterOfEveryLanguageHasAGlyph) {
    QFont font;
    {
        auto dialog = frmMorvane::Create();
        SetupFormFonts(dialog.get());
        font = dialog->lblStartPoint->font();
    }
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(QFontInfo(font).family().contains(QStringLiteral("DejaVu")))
        << QFontInfo(font).family().toStdString();

    QStringList missing;
    QSet<QString> cjk;
    for (const qint32 id : LanguageIdentifiers()) {
        const QString code = LanguageCode(id);
        const auto texts = LibraryTexts(code);
        ASSERT_FALSE(texts.empty()) << code.toStdString();
        for (const auto& [number, text] : texts) {
            QTextLayout layout(QString(text).replace(u'\n', QChar::LineSeparator), font);
            layout.beginLayout();
            while (layout.createLine().isValid()) {
            }
            layout.endLayout();
            for (const QGlyphRun& run : layout.glyphRuns()) {
                if (run.glyphIndexes().contains(0))
                    missing << QStringLiteral("%1 %2 \"%3\" (font %4)")
                                   .arg(code)
                                   .arg(number)
                                   .arg(text, run.rawFont().familyName());
                if (run.rawFont().familyName().contains(QStringLiteral("CJK")))
                    cjk << code;
            }
        }
    }
    EXPECT_TRUE(missing.isEmpty()) << missing.join(u'\n').toStdString();
    EXPECT_EQ(cjk, QSet<QString>({QStringLiteral("CHS"), QStringLiteral("CHT"),
                                  QStringLiteral("JPN"), QStringLiteral("KOR")}));
}

namespace {
// The Han characters of a text, in order.
QString HanOf(const QString& text) {
    QString han;
    for (const QChar c : text)
        if (c.script() == QChar::Script_Han)
            han += c;
    return han;
}

// Every family the Han characters of the window's visible texts are drawn
// from, each control's text in its own font.
QSet<QString> HanFamilies(QWidget* window) {
    QSet<QString> families;
    for (QWidget* control : window->findChildren<QWidget*>()) {
        if (!control->isVisibleTo(window))
            continue;
        QString text;
        if (auto* l = qobject_cast<QLabel*>(control))
            text = l->text();
        else if (auto* b = qobject_cast<QAbstractButton*>(control))
            text = b->text();
        else if (auto* g = qobject_cast<QGroupBox*>(control))
            text = g->title();
        const QString han = HanOf(text);
        if (han.isEmpty())
            continue;
        QTextLayout layout(han, control->font());
        layout.beginLayout();
        while (layout.createLine().isValid()) {
        }
        layout.endLayout();
        for (const QGlyphRun& run : layout.glyphRuns())
            families << run.rawFont().familyName();
    }
    return families;
}
} // namespace

// Han characters take the glyph forms of the library's language, not of the
// user's locale: each Chinese and Japanese library's windows draw them from
// the Noto CJK family of that language, under the locale of another language
// as well. The other libraries hold no Han character.
TEST_F(LanguageFit, HanCharactersTakeTheFamilyOfTheLibrarysLanguage) {
    const std::map<qint32, QString> families = {{2052, QStringLiteral("Noto Sans CJK SC")},
                                                {1028, QStringLiteral("Noto Sans CJK TC")},
                                                {1041, QStringLiteral("Noto Sans CJK JP")}};
    const QLocale users[] = {QLocale(QLocale::Japanese, QLocale::Japan),
                             QLocale(QLocale::Chinese, QLocale::China),
                             QLocale(QLocale::English, QLocale::UnitedStates)};
    for (const qint32 id : LanguageIdentifiers()) {
        for (const QLocale& user : users) {
            const std::string where =
                (LanguageCode(id) + QStringLiteral(" under ") + user.name()).toStdString();
            ResetStringResources();
            qint32 language = id;
            SetResourceLanguage(language);
            AgentLocale::Pin(user);
            const auto it = families.find(id);
            const QSet<QString> expected =
                it == families.end() ? QSet<QString>() : QSet<QString>{it->second};

            auto dialog = frmMorvane::Create();
            SetupFormFonts(dialog.get());
            dialog->LoadCaptions();
            EXPECT_EQ(HanFamilies(dialog.get()), expected) << where << ": pattern dialog";
            dialog.reset();

            Measure owner;
            auto cancel = frmCancel::Create();
            cancel->Display(owner, id);
            EXPECT_EQ(HanFamilies(cancel.get()), expected) << where << ": cancel window";
            cancel->Terminate();
            cancel.reset();

            frmMessageBox box;
            box.Prepare(ResString(71010), 1, ResString(70018), false);
            EXPECT_EQ(HanFamilies(&box), expected) << where << ": message box";
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
    }
}
