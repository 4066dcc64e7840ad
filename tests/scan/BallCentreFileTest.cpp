/*
 * Checks the ball-centre text output. BallCentreLine formats one point as an X/Y/Z line with the
 * given decimal separator. BallCentreFile replaces any existing file, appends CRLF-terminated
 * lines that can be read back as soon as each WritePoint returns, and reports failures from
 * LooksCreatable, Open and WritePoint. The file's separator comes from the locale pinned through
 * AgentLocale, so the pin must come before the writes and be undone after Close.
 */
#include "scan/BallCentreFile.h"
#include "platform/Locale.h"

#include <QDir>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {
// Reads the whole file back; a file that cannot be opened yields a marker text that no expected
// contents equal, so the comparison fails visibly.
QByteArray contents(const QString& name) {
    QFile f(name);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}
} // namespace

TEST(BallCentreFile, LinesInTheUsersLocale) {
    struct Case {
        Vector v;
        const char* separator;
        const char* line;
    };
    // Values are rounded to four decimals and trailing zeros are dropped, but the separator is
    // kept: 5 becomes "5.", 12.34567 becomes "12.3457", 123456.78905 becomes "123456,7891" and
    // 1e-9 becomes "0,".
    const Case cases[] = {
        {{12.34567, -4.5, 0}, ".", "X12.3457Y-4.5Z0."},
        {{5, 2.25, -3}, ".", "X5.Y2.25Z-3."},
        {{1.5, 2, 3.25}, ",", "X1,5Y2,Z3,25"},
        // A negative value that rounds to zero is written without its sign.
        {{-0.00004, -0.00005, -0.0}, ".", "X0.Y-0.0001Z0."},
        {{123456.78905, -0.5, 1e-9}, ",", "X123456,7891Y-0,5Z0,"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(BallCentreLine(c.v, QString::fromLatin1(c.separator)),
                  QString::fromLatin1(c.line));
}

TEST(BallCentreFile, EachLineIsOnDiskAsSoonAsItIsWritten) {
    QTemporaryDir dir;
    const QString name = dir.filePath(QStringLiteral("points.ncc"));
    {
        // The old text is longer than what is written later, so the exact comparisons below also
        // prove that the old contents are discarded.
        QFile old(name); // an existing file is replaced
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write("old contents that must go\r\n");
    }
    // German uses a decimal comma, so the lines below carry "," as separator.
    AgentLocale::Pin(QLocale(QLocale::German, QLocale::Germany));
    BallCentreFile file;
    ASSERT_TRUE(file.Open(name));
    EXPECT_TRUE(file.WritePoint({1.5, 2, 3.25}));
    // Checked while the file is still open, so the line must already be on disk after WritePoint
    // returns.
    EXPECT_EQ(contents(name), QByteArray("X1,5Y2,Z3,25\r\n"));
    // 0.00001 rounds to zero at four decimals and is written as "0,".
    EXPECT_TRUE(file.WritePoint({-1, 0, 0.00001}));
    file.Close();
    AgentLocale::Unpin();
    EXPECT_EQ(contents(name), QByteArray("X1,5Y2,Z3,25\r\nX-1,Y0,Z0,\r\n"));
    EXPECT_FALSE(file.IsOpen());
}

TEST(BallCentreFile, FailuresAreFoundAndReported) {
    QTemporaryDir dir;
    // LooksCreatable accepts a new name inside an existing folder. It refuses an empty name, a
    // folder, and a name whose parent folder does not exist.
    EXPECT_TRUE(BallCentreFile::LooksCreatable(dir.filePath(QStringLiteral("new.txt"))));
    EXPECT_FALSE(BallCentreFile::LooksCreatable(QString()));
    EXPECT_FALSE(BallCentreFile::LooksCreatable(dir.path())); // a folder
    EXPECT_FALSE(BallCentreFile::LooksCreatable(dir.filePath(QStringLiteral("missing/new.txt"))));

    BallCentreFile file;
    EXPECT_FALSE(file.Open(dir.filePath(QStringLiteral("missing/new.txt"))));
    EXPECT_FALSE(file.Open(dir.path()));
    // A full disk: opening works, the written line does not reach it.
    if (QFile::exists(QStringLiteral("/dev/full"))) {
        // /dev/full opens but fails every write for lack of space, so the failure must come from
        // WritePoint rather than Open.
        ASSERT_TRUE(file.Open(QStringLiteral("/dev/full")));
        EXPECT_FALSE(file.WritePoint({1, 2, 3}));
        file.Close();
    }
}
