// Numbers in the agent's single-byte files (the ball-centre data file and the
// debug trace) under the locales of every code page: the locale's decimal
// separator where its page holds it, a full stop where it does not, never "?".
#include "common/QStringPrinter.h"
#include "platform/CodePage.h"
#include "platform/Locale.h"
#include "scan/BallCentreFile.h"
#include "scan/TraceFile.h"
#include "scan/TraceLabels.h"

#include "TraceExpect.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {
using namespace TraceExpect;

struct LocaleCase {
    const char* name;
    int codePage;
    char separator; // the byte the files must hold
};

// Each page of the table with locales of a full stop and of a comma, and the
// locales whose separator is the Arabic one (U+066B), which no page holds.
const LocaleCase kLocales[] = {
    {"en_US", 1252, '.'}, {"de_DE", 1252, ','}, {"vi_VN", 1252, ','},      {"ja_JP", 1252, '.'},
    {"C", 1252, '.'},     {"ps_AF", 1252, '.'}, {"pl_PL", 1250, ','},      {"ru_RU", 1251, ','},
    {"el_GR", 1253, ','}, {"tr_TR", 1254, ','}, {"uz_Arab_AF", 1254, '.'}, {"he_IL", 1255, '.'},
    {"ar_SA", 1256, '.'}, {"ar_EG", 1256, '.'}, {"fa_IR", 1256, '.'},      {"ur_IN", 1256, '.'},
    {"ur_PK", 1256, '.'}, {"ar_MA", 1256, ','}, {"lt_LT", 1257, ','},      {"th_TH", 874, '.'},
};

// The lines with every full stop replaced by the separator, each ended by CR LF.
QByteArray withSeparator(const QStringList& lines, char separator) {
    QByteArray bytes;
    for (const QString& line : lines)
        bytes += line.toLatin1().replace('.', separator) + "\r\n";
    return bytes;
}

class SingleByteNumbers : public ::testing::Test {
protected:
    void TearDown() override { AgentLocale::Unpin(); }
    QTemporaryDir dir;
};
} // namespace

TEST_F(SingleByteNumbers, TheBallCentreFileHoldsASeparatorItsPageCanWrite) {
    const QString name = dir.filePath(QStringLiteral("points.ncc"));
    for (const LocaleCase& c : kLocales) {
        SCOPED_TRACE(c.name);
        const QLocale locale(QString::fromLatin1(c.name));
        ASSERT_EQ(CodePage::ForLocale(locale), c.codePage);
        AgentLocale::Pin(locale);
        BallCentreFile file;
        ASSERT_TRUE(file.Open(name));
        EXPECT_TRUE(file.WritePoint({-38.7544, 2.5, 0}));
        file.Close();
        EXPECT_EQ(QString::fromLatin1(readAll(name)),
                  QString::fromLatin1(withSeparator({"X-38.7544Y2.5Z0."}, c.separator)));
    }
}

TEST_F(SingleByteNumbers, TheTraceHoldsASeparatorItsPageCanWrite) {
    const QString path = dir.filePath(QStringLiteral("debug.bug"));
    for (const LocaleCase& c : kLocales) {
        SCOPED_TRACE(c.name);
        AgentLocale::Pin(QLocale(QString::fromLatin1(c.name)));
        TraceFile trace;
        trace.Open(path, TraceOpenMode::Replace);
        // Each of the trace's number forms: general, fixed six decimals, "#.0#####".
        trace.VectorLine(TraceLabel::kStartVector, {1.5, -2, 0.25});
        trace.ScalarLine(TraceLabel::kLengthD, 12.5);
        trace.MeasuredPointLine(TraceLabel::kActP1, {10.5, -2.25, 0.1305});
        trace.LastVector({0, -0.6, 0.8});
        trace.Close();
        const QStringList expected = {
            "Start Vector:     " + sp(10) + " 1.5 " + sp(9) + " " + sp(13) + "-2 " + sp(11) + " " +
                sp(13) + " .25 ",
            "Length  of vD:    " + sp(10) + " 12.5 ",
            "ActP1  10.500000" + sp(2) + "-2.250000" + sp(5) + ".130500",
            "   vLastVector:  " + sp(11) + "0" + sp(13) + "-.6" + sp(11) + ".8",
        };
        EXPECT_EQ(QString::fromLatin1(readAll(path)),
                  QString::fromLatin1(withSeparator(expected, c.separator)));
    }
}
