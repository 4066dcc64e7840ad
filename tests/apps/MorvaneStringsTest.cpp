/*
 * Runs morvane-strings on the built language library DEU71000.DLL and on inputs that are not
 * libraries. It also checks that morvane-strings, morvane-sim and morvane-host each answer
 * --version, -v and --help. The listing is checked against the library's .rc source: each text
 * line there becomes one "number<TAB>text" line of output, in rising number order.
 */
#include "common/TestResources.h"

#include <QFile>
#include <QProcess>
#include <sys/stat.h>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {
struct ToolRun {
    int exitCode = -1;
    QByteArray out, err;
};

ToolRun Strings(const QStringList& args) {
    QProcess p;
    p.start(BinPath(QStringLiteral("morvane-strings")), args);
    ToolRun r;
    // exitCode stays -1 on a timeout or a crash, so every expected code fails then.
    if (p.waitForFinished(30000) && p.exitStatus() == QProcess::NormalExit)
        r.exitCode = p.exitCode();
    r.out = p.readAllStandardOutput();
    r.err = p.readAllStandardError();
    return r;
}
} // namespace

TEST(MorvaneStrings, ListsEveryTextInNumberOrder) {
    const ToolRun r = Strings({BinPath(QStringLiteral("DEU71000.DLL"))});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    // Splitting on newlines leaves an empty last element after the final newline, which is why one
    // more element than texts is expected.
    const QList<QByteArray> lines = r.out.split('\n');
    // Every text of the table's source, and the end of the last line.
    QFile source(QStringLiteral(MORVANE_SOURCE_DIR "/resources/DEU71000.rc"));
    ASSERT_TRUE(source.open(QIODevice::ReadOnly));
    // Counts the source lines that start with whitespace followed by a five-digit number beginning
    // with 7, a space and an opening quote.
    const qsizetype texts =
        QString::fromUtf8(source.readAll())
            .split(u'\n')
            .filter(QRegularExpression(QStringLiteral("^\\s+7\\d{4} \"")))
            .size();
    // The floor of 38 keeps an empty or broken count from passing trivially.
    ASSERT_GE(texts, 38);
    ASSERT_EQ(lines.size(), texts + 1);
    // For these lines, index i holds text number 71001 + i. The output is UTF-8, and "\\n\\n"
    // checks that the escape sequences are printed as backslash and n, not as line breaks.
    EXPECT_EQ(lines[1], QByteArray("71001\tKonturaufnahme"));
    EXPECT_EQ(lines[15], QString::fromUtf8("71016\t%0% muss größer als null sein.").toUtf8());
    EXPECT_TRUE(lines[18].startsWith("71019\t") && lines[18].contains("\\n\\n"));
    // Starting at -1 lets the first number pass. The strict comparison also rules out duplicate
    // numbers.
    qint64 previous = -1;
    for (const QByteArray& line : lines.mid(0, texts)) {
        const qint64 number = line.left(line.indexOf('\t')).toLongLong();
        EXPECT_GT(number, previous);
        previous = number;
    }
}

TEST(MorvaneStrings, RefusesWhatIsNotALibrary) {
    QTemporaryDir dir;
    // A plain .rc text file is refused with nothing on standard output, and a missing file cannot
    // be opened. A run with no arguments exits with 2.
    const ToolRun text = Strings({FixturePath(QStringLiteral("strings/Fixture.rc"))});
    EXPECT_NE(text.exitCode, 0);
    EXPECT_TRUE(text.out.isEmpty());
    EXPECT_TRUE(text.err.contains("not a language library")) << text.err.toStdString();
    const ToolRun missing = Strings({dir.filePath(QStringLiteral("none.dll"))});
    EXPECT_NE(missing.exitCode, 0);
    EXPECT_TRUE(missing.err.contains("cannot open"));
    EXPECT_EQ(Strings({}).exitCode, 2);
    // A FIFO in place of the file is refused at once, not waited on.
    const QString fifo = dir.filePath(QStringLiteral("pipe.dll"));
    // Opening a FIFO for reading would block until a writer appears, so the tool has to check the
    // kind of file before it reads.
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const ToolRun pipe = Strings({fifo});
    EXPECT_NE(pipe.exitCode, 0);
    EXPECT_TRUE(pipe.err.contains("not a regular file")) << pipe.err.toStdString();
}

// Every program answers --version and --help alike.
TEST(Programs, AnswerVersionAndHelp) {
    for (const char* name : {"morvane-strings", "morvane-sim", "morvane-host"}) {
        const QString program = BinPath(QString::fromLatin1(name));
        for (const char* option : {"--version", "-v"}) {
            QProcess p;
            p.start(program, {QString::fromLatin1(option)});
            ASSERT_TRUE(p.waitForFinished(30000)) << name;
            EXPECT_EQ(p.exitCode(), 0) << name << option;
            // The expected line is the program name, a space, MORVANE_VERSION and a newline, for
            // both option spellings.
            EXPECT_EQ(p.readAllStandardOutput(), QByteArray(name) + " " MORVANE_VERSION "\n")
                << name << option;
        }
        QProcess help;
        help.start(program, {QStringLiteral("--help")});
        ASSERT_TRUE(help.waitForFinished(30000)) << name;
        EXPECT_EQ(help.exitCode(), 0) << name;
        const QByteArray text = help.readAllStandardOutput();
        EXPECT_TRUE(text.startsWith("Usage: ")) << name;
        EXPECT_TRUE(text.contains("--version")) << name;
    }
}
