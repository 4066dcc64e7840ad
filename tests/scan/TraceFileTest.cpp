/*
 * Tests TraceFile, the writer of the scan trace, by comparing the bytes it leaves on disk with
 * expected lines. Each test opens a file in a fresh temporary directory, calls the line-writing
 * methods in a chosen order, closes the file and reads it back. The fixture pins the locale and
 * the clock in SetUp so the date stamp and the decimal mark are fixed, and unpins both in TearDown
 * so later tests see the real ones. Other tests check column layout, Replace against Append,
 * per-line flushing, code-page conversion, writes on a closed trace, refused names (links, pipes,
 * folders, missing directories, full devices) and the permission bits of a new file.
 */
#include "scan/TraceFile.h"

#include "common/QStringPrinter.h"
#include "platform/AgentError.h"
#include "platform/Clock.h"
#include "platform/Locale.h"
#include "scan/TraceLabels.h"

#include "TraceExpect.h"

#include <QDir>
#include <QFile>
#include <QStringList>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace {
using namespace TraceExpect;

// The file's expected bytes: every line in Latin-1 and ended by CR LF.
QByteArray linesOf(const QStringList& lines) {
    // Every line, the last included, gets CR LF, so an empty list gives an empty array.
    QByteArray bytes;
    for (const QString& line : lines)
        bytes += line.toLatin1() + "\r\n";
    return bytes;
}

// A trace in a fresh temporary directory, with the locale and the clock pinned
// (Friday, 7 March 2025, 14:05:09).
class TraceFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A directory that could not be made stops the test before any path is built inside it.
        ASSERT_TRUE(dir.isValid());
        path = dir.filePath(QStringLiteral("debug.bug"));
        // Tests that re-pin the locale later rely on TearDown to undo their pin as well as this
        // one.
        AgentLocale::Pin(QLocale(QLocale::English, QLocale::UnitedStates));
        // In the 12-hour stamp, 14:05:09 shows as 02:05:09 PM.
        AgentClock::Pin(QDateTime(QDate(2025, 3, 7), QTime(14, 5, 9)));
    }
    void TearDown() override {
        // Unpinning here keeps a pinned locale or clock from leaking into tests that run after
        // this one.
        AgentLocale::Unpin();
        AgentClock::Unpin();
    }

    // The lines of every kind that both scans and the neighbour routine write,
    // called through the interface the scans see.
    static void writeEveryKind(ScanTrace& trace) {
        // The calls follow the order of the golden lines in GoldenTraceWithDecimalPoint, so
        // reordering them means reordering that list.
        trace.OpeningBlock();
        trace.VectorLine(TraceLabel::kStartVector, {1.5, -2, 0.25});
        trace.ScalarLine(TraceLabel::kLengthD, 12.5);
        // The qint16 argument selects the integer form, which prints " 4 " with no decimal part.
        trace.ScalarLine(TraceLabel::kPointsPerScan, qint16(4));
        trace.PointNumberBlock(3);
        trace.NominalPointLine(TraceLabel::kP1, {10.5, -2.25, 0.125}, {0, -0.6, 0.8},
                               QStringLiteral("Y"));
        trace.MeasuredPointLine(TraceLabel::kActP1, {10.5, -2.25, 0.1305});
        trace.DirectionLine(TraceLabel::kVDu, {1, 0, 0});
        trace.BlankLine();
        trace.CommandEcho(TraceLabel::kEchoP0, QStringLiteral("VT 9.5,-2.25,0.13,0,-0.6,0.8,NO"));
        trace.NeighborHeader();
        trace.LastVector({0, -0.6, 0.8});
        // Both signs are written: the minus takes the place of the leading blank, giving "  -1 "
        // against "   1 ".
        trace.ScanDirection(-1);
        trace.ScanDirection(1);
        trace.ClosingBlock();
    }

    // With its default settings, QTemporaryDir removes itself and its contents when the fixture is
    // destroyed, after TearDown.
    QTemporaryDir dir;
    // Several tests reuse this name, and one turns it into a symbolic link before opening it.
    QString path;
};
} // namespace

TEST_F(TraceFileTest, GoldenTraceWithDecimalPoint) {
    TraceFile trace;
    // Replace starts from an empty file, so the comparison sees only this test's lines.
    trace.Open(path, TraceOpenMode::Replace);
    writeEveryKind(trace);
    trace.Close();

    // The stamp appears in both the opening block and the closing block.
    const QString stamp = QStringLiteral("Friday, Mar 7 2025     *****     02:05:09 PM");
    const QStringList expected = {
        // opening block
        S,
        S,
        S,
        " ",
        stamp,
        " ",
        S,
        " *****       Before the first point      *****     *****     *****",
        S,
        // vector and scalar lines: the items after "," start at 29, 43, 57, 71, 85
        "Start Vector:     " + sp(10) + " 1.5 " + sp(9) + " " + sp(13) + "-2 " + sp(11) + " " +
            sp(13) + " .25 ",
        "Length  of vD:    " + sp(10) + " 12.5 ",
        "# Points / Scan   " + sp(10) + " 4 ",
        // point-number block: the label ends on the zone boundary, the number moves a zone on
        S,
        S,
        " ",
        " Point Number " + sp(14) + " 3 ",
        " ",
        S,
        S,
        // point lines
        "* P1   10.500000" + sp(2) + "-2.250000" + sp(5) + ".125000" + sp(7) + ".000000" + sp(7) +
            "-.600000" + sp(6) + ".800000" + sp(7) + "Y",
        "ActP1  10.500000" + sp(2) + "-2.250000" + sp(5) + ".130500",
        "  vDu  1.000000" + sp(3) + ".000000" + sp(7) + ".000000",
        sp(10),
        // lines of the other scan and of the neighbour routine
        "P0: VT 9.5,-2.25,0.13,0,-0.6,0.8,NO",
        "*****     From MeasureNeighborPoints ",
        "   vLastVector:  " + sp(11) + "0" + sp(13) + "-.6" + sp(11) + ".8",
        "dblScanDirection  -1 ",
        "dblScanDirection   1 ",
        // closing block
        E,
        " ",
        stamp,
        " ",
        E,
    };
    // Both sides are decoded as Latin-1, one character per byte, so the comparison stays
    // byte-exact.
    EXPECT_EQ(QString::fromLatin1(readAll(path)), QString::fromLatin1(linesOf(expected)));
}

TEST_F(TraceFileTest, GoldenTraceWithDecimalComma) {
    // This pin replaces the English one from SetUp for this test only; TearDown still unpins it.
    AgentLocale::Pin(QLocale(QLocale::German, QLocale::Germany));
    TraceFile trace;
    trace.Open(path, TraceOpenMode::Replace);
    // 1e20 takes the exponent form " 1E+20 ", which holds no decimal mark; 0.5 loses its leading
    // zero and becomes " ,5 ".
    trace.VectorLine(TraceLabel::kDUnitVector, {0.5, -1.25, 1e20});
    trace.ScalarLine(TraceLabel::kScalerDa, -2.5);
    trace.NominalPointLine(TraceLabel::kP3, {-0.25, 3, 100.5}, {0.6, 0, -0.8}, QStringLiteral("N"));
    // In the expected line the component 1 appears as "1,0" and 0.25 as ",25".
    trace.LastVector({0.25, -0.6, 1});
    trace.ScanDirection(-1);
    // No opening block is written, so the file starts at the vector line and ends with the closing
    // block.
    trace.ClosingBlock();
    trace.Close();

    // "März" is one byte per character in the file (0xE4 for the umlaut).
    const QString stamp = QStringLiteral("Freitag, März 7 2025     *****     02:05:09 PM");
    const QStringList expected = {
        "D Vector (unit):  " + sp(10) + " ,5 " + sp(10) + " " + sp(13) + "-1,25 " + sp(8) + " " +
            sp(13) + " 1E+20 ",
        "Scaler Da:        " + sp(10) + "-2,5 ",
        "* P3   -,250000" + sp(3) + "3,000000" + sp(6) + "100,500000" + sp(4) + ",600000" + sp(7) +
            ",000000" + sp(7) + "-,800000" + sp(6) + "N",
        "   vLastVector:  " + sp(11) + ",25" + sp(11) + "-,6" + sp(11) + "1,0",
        "dblScanDirection  -1 ",
        E,
        " ",
        stamp,
        " ",
        E,
    };
    const QByteArray bytes = readAll(path);
    EXPECT_EQ(QString::fromLatin1(bytes), QString::fromLatin1(linesOf(expected)));
    // Checks the umlaut as a raw byte directly, not only through the decoded comparison above.
    EXPECT_TRUE(bytes.contains("Freitag, M\xe4rz 7 2025"));
}

TEST_F(TraceFileTest, TheCodePageFollowsTheLocale) {
    struct Case {
        QLocale locale;
        const char16_t* text;
        QByteArray bytes;
    };
    // Each case pairs a text with the bytes expected under that locale; a character the locale's
    // code page lacks becomes '?'.
    const Case cases[] = {
        {QLocale(QLocale::Greek, QLocale::Greece), u"Ω € ä", "\xD9 \x80 ?"},
        {QLocale(QLocale::Russian, QLocale::Russia), u"Ж € ä", "\xC6 \x88 ?"},
    };
    for (const Case& c : cases) {
        // The locale is pinned before each trace is opened.
        AgentLocale::Pin(c.locale);
        TraceFile trace;
        // Replace empties the file each time, so each case checks only its own line.
        trace.Open(path, TraceOpenMode::Replace);
        trace.CommandEcho(TraceLabel::kEchoP0, QString::fromUtf16(c.text));
        trace.Close();
        // The locale name in the failure message tells which case failed.
        EXPECT_EQ(readAll(path), "P0: " + c.bytes + "\r\n") << c.locale.name().toStdString();
    }
}

TEST_F(TraceFileTest, PointLinesPutValuesInTheirColumns) {
    TraceFile trace;
    trace.Open(path, TraceOpenMode::Replace);
    trace.NominalPointLine(TraceLabel::kP2, {-12.5, 1, -2}, {0.5, -0.5, 0.707107},
                           QStringLiteral("FLAG"));
    trace.MeasuredPointLine(TraceLabel::kActP3, {1, 22.5, -333});
    trace.DirectionLine(TraceLabel::kVD, {-0.000001, 0, 99999.9});
    trace.Close();

    // Splitting on LF leaves the CR at the end of each line, which is why the checks below include
    // "\r".
    const QList<QByteArray> lines = readAll(path).split('\n');
    ASSERT_EQ(lines.size(), 4); // three lines and the empty rest after the last line end
    // Columns count from 1; each value begins right after the blanks that lead to it.
    const auto columnsOfItems = [](const QByteArray& line) {
        QList<int> columns;
        // An item starts at a character that is neither a blank nor CR and that is first on the
        // line or follows a blank; its 1-based index is recorded.
        for (int i = 0; i < line.size(); ++i)
            if (line[i] != ' ' && line[i] != '\r' && (i == 0 || line[i - 1] == ' '))
                columns << i + 1;
        return columns;
    };
    // "* P2" and its label blank count as an item at column 1 and 3.
    EXPECT_EQ(columnsOfItems(lines[0]), (QList<int>{1, 3, 8, 19, 33, 47, 61, 75, 89}));
    // mid(7, 10) covers columns 8 to 17, the ten characters of the first coordinate.
    EXPECT_EQ(lines[0].mid(7, 10), QByteArray("-12.500000"));
    EXPECT_TRUE(lines[0].endsWith("FLAG\r"));
    EXPECT_EQ(columnsOfItems(lines[1]), (QList<int>{1, 8, 19, 33}));
    EXPECT_EQ(columnsOfItems(lines[2]), (QList<int>{3, 8, 19, 33}));
    // -0.000001 prints as "-.000001" and ends at column 15, so ".000000" still starts at 19 and
    // "99999.900000" at 33, all on one line.
    EXPECT_EQ(lines[2].mid(7), QByteArray("-.000001   .000000       99999.900000\r"));
}

TEST_F(TraceFileTest, ValueWiderThanItsColumnContinuesOnANewLine) {
    TraceFile trace;
    trace.Open(path, TraceOpenMode::Replace);
    // After the break, 18 blanks put "2.000000" at column 19, the column it would have held on one
    // line.
    trace.MeasuredPointLine(TraceLabel::kActP2, {1234567.5, 2, 3});
    trace.Close();
    // 14 characters from column 8 end past column 19: Tab(19) goes to a new line.
    EXPECT_EQ(readAll(path), QByteArray("ActP2  1234567.500000\r\n" + QByteArray(18, ' ') +
                                        "2.000000" + QByteArray(6, ' ') + "3.000000\r\n"));
}

TEST_F(TraceFileTest, ReplaceEmptiesAndAppendKeeps) {
    {
        // Seeds the file so Append can be shown to keep old content; the QFile closes when the
        // block ends.
        QFile old(path);
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write("old line\r\n");
    }
    TraceFile trace;
    // Append writes after the existing bytes without truncating them.
    trace.Open(path, TraceOpenMode::Append);
    trace.NeighborHeader();
    trace.Close();
    EXPECT_EQ(readAll(path), QByteArray("old line\r\n*****     From MeasureNeighborPoints \r\n"));

    // The same object can be opened again after Close; Replace drops everything written before.
    trace.Open(path, TraceOpenMode::Replace);
    trace.BlankLine();
    trace.Close();
    // BlankLine writes ten blanks.
    EXPECT_EQ(readAll(path), QByteArray("          \r\n"));

    // Either mode creates a missing file.
    for (const TraceOpenMode mode : {TraceOpenMode::Replace, TraceOpenMode::Append}) {
        // Each mode gets its own name, so no case finds a file left by the other.
        const QString fresh = dir.filePath(mode == TraceOpenMode::Replace ? "r.bug" : "a.bug");
        trace.Open(fresh, mode);
        EXPECT_TRUE(trace.IsOpen());
        trace.ScanDirection(1);
        trace.Close();
        EXPECT_EQ(readAll(fresh), QByteArray("dblScanDirection   1 \r\n"));
    }
}

TEST_F(TraceFileTest, EveryLineIsOnDiskAtOnce) {
    TraceFile trace;
    trace.Open(path, TraceOpenMode::Replace);
    trace.CommandEcho(TraceLabel::kEchoP1, QStringLiteral("VT 1,2,3,0,0,1,NO"));
    // Read while the trace is still open: each line must already be on disk after its call
    // returns.
    EXPECT_EQ(readAll(path), QByteArray("P1: VT 1,2,3,0,0,1,NO\r\n"));
    trace.CommandEcho(TraceLabel::kEchoP3, QStringLiteral("VT 4,5,6,0,0,1,NO"));
    EXPECT_EQ(readAll(path), QByteArray("P1: VT 1,2,3,0,0,1,NO\r\nP3: VT 4,5,6,0,0,1,NO\r\n"));
}

TEST_F(TraceFileTest, CharactersOutsideTheCodePageBecomeQuestionMarks) {
    TraceFile trace;
    trace.Open(path, TraceOpenMode::Replace);
    trace.CommandEcho(TraceLabel::kEchoP0, QStringLiteral("€ \u0394 \u00e9"));
    trace.Close();
    EXPECT_EQ(readAll(path), QByteArray("P0: \x80 ? \xe9\r\n")); // code page 1252
}

TEST_F(TraceFileTest, CloseIsIdempotentAndAClosedTraceWritesNothing) {
    TraceFile trace;
    // A write on a trace that was never opened neither throws nor creates the file.
    trace.ClosingBlock(); // never opened
    trace.Open(path, TraceOpenMode::Replace);
    trace.BlankLine();
    trace.Close();
    // A second Close on a closed trace does nothing.
    trace.Close();
    EXPECT_FALSE(trace.IsOpen());
    trace.OpeningBlock();
    trace.LastVector({1, 2, 3});
    // Only the blank line written while the file was open reaches it; the later calls leave no
    // trace.
    EXPECT_EQ(readAll(path), QByteArray("          \r\n"));
}

TEST_F(TraceFileTest, FileThatCannotBeOpenedRaisesAnError) {
    // The parent directory does not exist, so Open fails in both modes.
    const QString missing = dir.filePath(QStringLiteral("no-such-dir/debug.bug"));
    TraceFile trace;
    for (const TraceOpenMode mode : {TraceOpenMode::Replace, TraceOpenMode::Append}) {
        try {
            trace.Open(missing, mode);
            // Reached only if Open returned without throwing.
            ADD_FAILURE() << "no error raised";
        } catch (const AgentError& e) {
            EXPECT_EQ(e.number, TraceFile::kFileError);
            EXPECT_EQ(e.source, QStringLiteral("TraceFile"));
            // The description names the file, so the user can tell which path failed.
            EXPECT_TRUE(e.description.contains(missing)) << e.description.toStdString();
        }
        EXPECT_FALSE(trace.IsOpen());
    }
    // A directory is no file either; an open trace is closed by the failed attempt.
    trace.Open(path, TraceOpenMode::Replace);
    // The failed Open on a directory also closes the trace that was open on path.
    EXPECT_THROW(trace.Open(dir.path(), TraceOpenMode::Replace), AgentError);
    EXPECT_FALSE(trace.IsOpen());
}

TEST_F(TraceFileTest, RefusedWriteRaisesAnError) {
    // Skips where the device is absent.
    if (!QFile::exists(QStringLiteral("/dev/full")))
        GTEST_SKIP() << "no /dev/full on this system";
    TraceFile trace;
    // Opening the device succeeds; writing to it fails with no space left, so the first line
    // raises the error.
    trace.Open(QStringLiteral("/dev/full"), TraceOpenMode::Replace);
    EXPECT_THROW(trace.NeighborHeader(), AgentError);
}

TEST_F(TraceFileTest, ALinkAnUnreadPipeOrAFolderInPlaceOfTheFileIsRefusedAndNothingIsEmptied) {
    // Another user's planted link to a file of ours.
    const QString target = dir.filePath(QStringLiteral("precious.txt"));
    {
        QFile f(target);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("keep me\n");
    }
    // path becomes a symbolic link to target; a refused Open must leave target's content as it
    // was.
    ASSERT_TRUE(QFile::link(target, path));
    const QString fifo = dir.filePath(QStringLiteral("fifo.bug"));
    // The FIFO has no reader; Open must still return, with an error, instead of writing into it.
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const QString folder = dir.filePath(QStringLiteral("folder.bug"));
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("folder.bug")));
    const QString dangling = dir.filePath(QStringLiteral("dangling.bug"));
    // The link points at a name that does not exist; the last check confirms Open did not create
    // that file through it.
    ASSERT_TRUE(QFile::link(dir.filePath(QStringLiteral("made-through-link")), dangling));
    struct Case {
        QString file;
        const char* reason;
    };
    for (const Case& c : {Case{path, "the name is a symbolic link"},
                          Case{dangling, "the name is a symbolic link"},
                          Case{fifo, nullptr}, Case{folder, nullptr}}) {
        for (const TraceOpenMode mode : {TraceOpenMode::Replace, TraceOpenMode::Append}) {
            TraceFile trace;
            try {
                trace.Open(c.file, mode);
                ADD_FAILURE() << "opened " << c.file.toStdString();
            } catch (const AgentError& e) {
                EXPECT_EQ(e.number, TraceFile::kFileError);
                EXPECT_TRUE(e.description.startsWith(
                    QStringLiteral("Cannot open the trace file %1: ").arg(c.file)));
                if (c.reason)
                    EXPECT_TRUE(e.description.endsWith(QLatin1String(c.reason)))
                        << e.description.toStdString();
            }
            EXPECT_FALSE(trace.IsOpen());
        }
    }
    // The target is unchanged after both modes, so Replace did not empty it through the link.
    EXPECT_EQ(readAll(target), QByteArray("keep me\n"));
    EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("made-through-link"))));
}

TEST_F(TraceFileTest, ANewTraceIsTheUsersAlone) {
    // With the mask at 0, the 0600 checked below comes from the mode TraceFile asks for itself;
    // the old mask is restored at once so other tests are not affected.
    const mode_t previous = ::umask(0);
    TraceFile trace;
    trace.Open(path, TraceOpenMode::Replace);
    ::umask(previous);
    trace.Close();
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &st), 0);
    // Only the permission bits are compared: read and write for the owner, none for group or
    // others.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}
