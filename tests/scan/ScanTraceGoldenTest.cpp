// Whole debug traces of two small runs, one of each rectangle scan, on a
// scripted plane with the locale and the clock pinned: every line and every
// column as the file holds them.
#include "FakeScanHost.h"
#include "platform/Clock.h"
#include "platform/Locale.h"
#include "scan/RectangleScan.h"
#include "scan/TraceFile.h"
#include "scan/TracedRectangleScan.h"
#include "support/modMessageBox.h"

#include "TraceExpect.h"

#include <QFile>
#include <QTemporaryDir>
#include <algorithm>
#include <gtest/gtest.h>

namespace {
using namespace TraceExpect;

// A line with each text starting at the column given (columns from 1): the
// blanks before each text are what the layout must produce.
QString at(const QList<std::pair<int, QString>>& items) {
    QString line;
    for (const auto& [column, text] : items) {
        EXPECT_LE(line.size(), column - 1) << "overlapping items in the expected line";
        line = line.leftJustified(column - 1, u' ') + text;
    }
    return line;
}

QStringList linesOf(const QByteArray& bytes) {
    QStringList lines = QString::fromLatin1(bytes).split(QStringLiteral("\r\n"));
    EXPECT_EQ(lines.takeLast(), QString()); // every line ends in CR LF
    return lines;
}

// A trace file in a fresh folder behind a scripted plane, Friday 7 March 2025, 14:05:09.
class ScanTraceGolden : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        path = dir.filePath(QStringLiteral("debug.bug"));
        AgentClock::Pin(QDateTime(QDate(2025, 3, 7), QTime(14, 5, 9)));
        previousBox = SetMessageBoxHandler(
            [](const QString&, qint16, const QString&) { return qint16(MessageBoxButtons::OK); });
        host.bDebug = true;
        host.traceTarget = &trace;
        trace.Open(path, TraceOpenMode::Replace);
    }
    void TearDown() override {
        SetMessageBoxHandler(previousBox);
        AgentLocale::Unpin();
        AgentClock::Unpin();
    }
    // The file line by line; on a mismatch the first differing line is named.
    void expectLines(const QStringList& expected) {
        trace.Close();
        const QStringList actual = linesOf(readAll(path));
        for (qsizetype i = 0; i < std::min(actual.size(), expected.size()); ++i)
            ASSERT_EQ(actual[i], expected[i]) << "line " << i + 1;
        EXPECT_EQ(actual.size(), expected.size());
    }

    QTemporaryDir dir;
    QString path;
    TraceFile trace;
    FakeScanHost host;
    PatternFields pattern;
    ScanState scan;
    MessageBoxHandler previousBox;
};
} // namespace

TEST_F(ScanTraceGolden, NewMeasureRectangleWithDecimalComma) {
    // Two scans of three starting touches over a flat part: the commands keep
    // their ".", the trace's numbers take the locale's ",".
    AgentLocale::Pin(QLocale(QLocale::German, QLocale::Germany));
    host.machine.surfacePoint = {0, 0, -1};
    pattern.vStart = {0, 0, 0};
    pattern.vDirection = {10, 0, 0};
    pattern.vEnd = {10, 4, 0};
    pattern.dblPointDistance = 4;
    pattern.dblNumScans = 2;
    pattern.sActivePlane = QStringLiteral("XY");
    pattern.sProbeCompensation = QStringLiteral("NO");
    NewMeasureRectangle(host, pattern, scan, QVariant());

    const QString lastVector = at({{1, "   vLastVector:  "}, {29, "0"}, {43, "0"}, {57, "1,0"}});
    const QString stamp = QStringLiteral("Freitag, März 7 2025     *****     02:05:09 PM");
    expectLines({
        "*****     From MeasureNeighborPoints ",
        lastVector,
        "P0: VT -4.0,0,0,0,0,1.0,NO",
        "P1: VT 0,0,0,0,0,1.0,NO",
        "P3: VT 4.0,0,0,0,0,1.0,NO",
        "dblScanDirection  -1 ",
        "*****     From MeasureNeighborPoints ",
        lastVector,
        "P0: VT 16.0,4.0,0,0,0,1.0,NO",
        "P1: VT 12.0,4.0,0,0,0,1.0,NO",
        "P3: VT 8.0,4.0,0,0,0,1.0,NO",
        "dblScanDirection   1 ",
        E,
        " ",
        stamp,
        " ",
        E,
    });
}

TEST_F(ScanTraceGolden, MeasureRectangle) {
    // Neighbour touches meet a flat part; the scan's own touches report the
    // nominal X and Y, and a depth of 0.5 at x = 4 (a groove), so that the
    // measured Z, its replacement and the slope on the clearance axis show.
    AgentLocale::Pin(QLocale(QLocale::English, QLocale::UnitedStates));
    host.machine.surfacePoint = {0, 0, -1};
    host.afterCommand = [this](const QString& c) {
        if (c.endsWith(QLatin1String(",NO"))) {
            const QList<double> n = CommandNumbers(c);
            host.values.s[2] = n[0];
            host.values.s[3] = n[1];
            host.values.s[4] = n[0] == 4 ? -0.5 : 0;
        }
    };
    pattern.vStart = {0, 0, 0};
    pattern.vDirection = {10, 0, 0};
    pattern.vEnd = {8, 4, 0};
    pattern.dblPointDistance = 4;
    pattern.dblNumScans = 2;
    pattern.sActivePlane = QStringLiteral("XY");
    pattern.sProbeCompensation = QStringLiteral("NO");
    MeasureRectangle(host, pattern, scan);

    const QString stamp = QStringLiteral("Friday, Mar 7 2025     *****     02:05:09 PM");
    // label , X , " " , Y , " " , Z: every item at the start of a zone.
    auto vectorLine = [](const char* label, const char* x, const char* y, const char* z) {
        return at({{1, label}, {29, x}, {43, " "}, {57, y}, {71, " "}, {85, z}});
    };
    auto scalarLine = [](const char* label, const char* value) {
        return at({{1, label}, {29, value}});
    };
    // label ; X ; Tab(19) ; Y ; Tab(33) ; Z [; Tab(47) ; I ; Tab(61) ; J ; Tab(75) ; K ; Tab(89) ;
    // flag]
    auto pointLine = [](const char* label, QStringList values) {
        static const int columns[] = {8, 19, 33, 47, 61, 75, 89};
        QList<std::pair<int, QString>> items{{1, QString::fromLatin1(label)}};
        for (int i = 0; i < values.size(); ++i)
            items.append({columns[i], values[i]});
        return at(items);
    };
    const QStringList neighbourUp = {
        "*****     From MeasureNeighborPoints ",
        at({{1, "   vLastVector:  "}, {29, "0"}, {43, "0"}, {57, "1.0"}})};
    const QStringList pointBlock3 = {S,   S, " ", at({{1, " Point Number "}, {29, " 3 "}}),
                                     " ", S, S};
    const QString up = QStringLiteral("1.000000");
    const QString o = QStringLiteral(".000000");

    QStringList expected{
        S,     S,   S, " ",
        stamp, " ", S, " *****       Before the first point      *****     *****     *****",
        S};
    expected << vectorLine("Start Vector:     ", " 0 ", " 0 ", " 0 ")
             << vectorLine("Direction Vector: ", " 10 ", " 0 ", " 0 ")
             << vectorLine("End Vector:       ", " 8 ", " 4 ", " 0 ")
             << vectorLine("D Vector:         ", " 10 ", " 0 ", " 0 ")
             << scalarLine("Length  of vD:    ", " 10 ")
             << vectorLine("D Vector (unit):  ", " 1 ", " 0 ", " 0 ")
             << scalarLine("Scaler Da:        ", " 8 ")
             << vectorLine("A Vector:         ", " 8 ", " 0 ", " 0 ")
             << vectorLine("B Vector:         ", " 0 ", " 4 ", " 0 ")
             << scalarLine("Scaler Db:        ", " 4 ")
             << vectorLine("Db Vector:        ", " 0 ", " 1 ", " 0 ")
             << scalarLine("# Points / Scan   ", " 3 ") << scalarLine("# scans           ", " 2 ")
             << vectorLine("Point inc. Vector ", " 4 ", " 0 ", " 0 ")
             << vectorLine("Scan inc. Vector  ", " 0 ", " 0 ", " 0 ");
    // First scan, forward from the start.
    expected << neighbourUp << pointLine("* P1   ", {o, o, o, o, o, up, "NO"})
             << pointLine("ActP1  ", {o, o, o}) << neighbourUp
             << pointLine("* P2   ", {"4.000000", o, o, o, o, up, "NO"})
             << pointLine("ActP2  ", {"4.000000", o, "-.500000"}) << pointBlock3
             << pointLine("* P1   ", {o, o, o, o, o, up, "NO"})
             << pointLine("* P2   ", {"4.000000", o, "-.500000", o, o, up, "NO"})
             << pointLine("  vD   ", {"4.000000", o, "-.500000"})
             << pointLine("  vDu  ", {".992278", o, "-.124035"})
             << pointLine("* P3   ", {"8.000000", o, "-1.000000", ".124035", o, ".992278", "NO"})
             << pointLine("ActP3  ", {"8.000000", o, o}) << sp(10) << "dblScanDirection  -1 ";
    // Second scan, backward from the end side one spacing across, starting
    // from the normal the first one ended with.
    expected << "*****     From MeasureNeighborPoints "
             << at({{1, "   vLastVector:  "}, {29, ".124035"}, {43, "0"}, {57, ".992278"}})
             << pointLine("* P1   ", {"8.000000", "4.000000", o, o, o, up, "NO"})
             << pointLine("ActP1  ", {"8.000000", "4.000000", o}) << neighbourUp
             << pointLine("* P2   ", {"4.000000", "4.000000", o, o, o, up, "NO"})
             << pointLine("ActP2  ", {"4.000000", "4.000000", "-.500000"}) << pointBlock3
             << pointLine("* P1   ", {"8.000000", "4.000000", o, o, o, up, "NO"})
             << pointLine("* P2   ", {"4.000000", "4.000000", "-.500000", o, o, up, "NO"})
             << pointLine("  vD   ", {"-4.000000", o, "-.500000"})
             << pointLine("  vDu  ", {"-.992278", o, "-.124035"})
             << pointLine("* P3   ", {o, "4.000000", "-1.000000", "-.124035", o, ".992278", "NO"})
             << pointLine("ActP3  ", {o, "4.000000", o}) << sp(10) << "dblScanDirection   1 ";
    expected << E << " " << stamp << " " << E;
    expectLines(expected);

    // The columns of the first third point as a reader counts them in the file.
    const QStringList lines = linesOf(readAll(path));
    const auto p3At = std::find_if(lines.begin(), lines.end(), [](const QString& line) {
        return line.startsWith(QLatin1String("* P3 "));
    });
    ASSERT_NE(p3At, lines.end());
    const QString p3 = *p3At;
    for (const auto& [column, text] : {std::pair{8, "8.000000"},
                                       {19, ".000000"},
                                       {33, "-1.000000"},
                                       {47, ".124035"},
                                       {61, ".000000"},
                                       {75, ".992278"},
                                       {89, "NO"}})
        EXPECT_EQ(p3.mid(column - 1, qsizetype(strlen(text))), QLatin1String(text)) << column;
}
