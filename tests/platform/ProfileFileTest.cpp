/*
 * Checks the profile (INI) functions, which read and write keys in named sections of a text file,
 * along with path conversion and wildcard matching. The ProfileTest fixture gives each test a
 * temporary folder and a path agent.ini in it; Write fills that file with raw bytes. Reads match
 * sections and keys without regard to case and fall back to the given default. Writes edit the
 * file in place, keep its encoding and mark, and refuse files they can't read.
 */
#include "common/TestResources.h"

#include "platform/FileSearch.h"
#include "platform/Locale.h"
#include "platform/NativePath.h"
#include "platform/ProfileFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Profile;

namespace {
class ProfileTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    // Initialized after dir because it is declared after it.
    QString file = dir.filePath(QStringLiteral("agent.ini"));
    void Write(const QByteArray& text) {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text);
    }
};
} // namespace

TEST_F(ProfileTest, ReadsValuesWithoutRegardToCase) {
    // Blanks around keys and values are trimmed, and quotes keep a value's inner blanks. A line
    // with no '=' is not a key.
    Write("; comment\r\n[Scan]\r\n  Distance = 2.5 \r\nName=\"  spaced  "
          "\"\r\nnovalue\r\n[Other]\r\nDistance=9\r\n");
    EXPECT_EQ(GetPrivateProfileString(QStringLiteral("scan"), QStringLiteral("DISTANCE"),
                                      QStringLiteral("d"), 4096, file),
              QStringLiteral("2.5"));
    EXPECT_EQ(GetPrivateProfileString(QStringLiteral("Scan"), QStringLiteral("Name"), QString(),
                                      4096, file),
              QStringLiteral("  spaced  "));
    EXPECT_EQ(GetPrivateProfileString(QStringLiteral("Scan"), QStringLiteral("Missing"),
                                      QStringLiteral("d"), 4096, file),
              QStringLiteral("d"));
    EXPECT_EQ(GetPrivateProfileString(QStringLiteral("Gone"), QStringLiteral("Distance"),
                                      QStringLiteral("d"), 4096, file),
              QStringLiteral("d"));
    // The size counts the terminator, so 3 gives at most two characters: "2.".
    EXPECT_EQ(GetPrivateProfileString(QStringLiteral("Scan"), QStringLiteral("Distance"), QString(),
                                      3, file),
              QStringLiteral("2."));
    EXPECT_EQ(SectionNames(file), (QStringList{"Scan", "Other"}));
    EXPECT_EQ(KeyNames(QStringLiteral("SCAN"), file), (QStringList{"Distance", "Name"}));
    // A file that doesn't exist gives the default.
    EXPECT_EQ(GetPrivateProfileString(QStringLiteral("Scan"), QStringLiteral("Distance"),
                                      QStringLiteral("d"), 4096,
                                      dir.filePath(QStringLiteral("missing.ini"))),
              QStringLiteral("d"));
}

TEST_F(ProfileTest, WritesReplaceAddAndDeleteInPlace) {
    Write("[A]\r\nx=1\r\n\r\n[B]\r\ny=2\r\n");
    // x is matched without regard to case and takes the new spelling X.
    EXPECT_TRUE(WritePrivateProfileString(QStringLiteral("a"), QStringLiteral("X"),
                                          QStringLiteral("10"), file));
    // A new key goes at the end of its section, before the blank line.
    EXPECT_TRUE(WritePrivateProfileString(QStringLiteral("A"), QStringLiteral("z"),
                                          QStringLiteral("3"), file));
    EXPECT_TRUE(WritePrivateProfileString(QStringLiteral("C"), QStringLiteral("w"),
                                          QStringLiteral("4"), file));
    // A missing value deletes the key and leaves [B] empty.
    EXPECT_TRUE(
        WritePrivateProfileString(QStringLiteral("B"), QStringLiteral("y"), std::nullopt, file));
    EXPECT_EQ(ReadFile(file), QByteArray("[A]\r\nX=10\r\nz=3\r\n\r\n[B]\r\n\r\n[C]\r\nw=4\r\n"));
    // A missing key deletes the whole section, blank line included.
    EXPECT_TRUE(WritePrivateProfileString(QStringLiteral("A"), std::nullopt, std::nullopt, file));
    EXPECT_EQ(ReadFile(file), QByteArray("[B]\r\n\r\n[C]\r\nw=4\r\n"));

    // A backslash in the path counts as a separator. A new file gets LF line ends.
    const QString fresh = dir.path() + QStringLiteral("\\new.ini");
    EXPECT_TRUE(WritePrivateProfileString(QStringLiteral("S"), QStringLiteral("k"),
                                          QStringLiteral("v"), fresh));
    EXPECT_EQ(ReadFile(dir.filePath(QStringLiteral("new.ini"))), QByteArray("[S]\nk=v\n"));
    EXPECT_FALSE(WritePrivateProfileString(QStringLiteral("S"), QStringLiteral("k"),
                                           QStringLiteral("v"),
                                           dir.filePath(QStringLiteral("no/such/dir.ini"))));
}

TEST_F(ProfileTest, AWriteKeepsTheFilesEncodingAndMark) {
    AgentLocale::Pin(QLocale(QLocale::English, QLocale::UnitedStates)); // code page 1252
    struct Case {
        const char* what;
        QByteArray before;
        const char16_t* value; // written as [A] y
        QByteArray after;      // empty: refused, the file stays as it was
    };
    // A code-page file takes the value in the code page, UTF-8 stays UTF-8, and either mark stays.
    // Pure ASCII takes the code page unless the character is missing there, in which case it takes
    // UTF-8. A code-page file refuses a character its code page lacks. Ω is U+03A9, written as A9
    // 03 in UTF-16LE.
    const Case cases[] = {
        {"code page", "[A]\r\nx=M\xFCller \x80\r\n", u"Köln",
         "[A]\r\nx=M\xFCller \x80\r\ny=K\xF6ln\r\n"},
        {"UTF-8", "[A]\nx=M\xC3\xBCller\n", u"Köln", "[A]\nx=M\xC3\xBCller\ny=K\xC3\xB6ln\n"},
        {"UTF-8 mark", "\xEF\xBB\xBF[A]\nx=1\n", u"ä", "\xEF\xBB\xBF[A]\nx=1\ny=\xC3\xA4\n"},
        {"UTF-16 mark", QByteArray("\xFF\xFE[\0A\0]\0\n\0", 10), u"Ω",
         QByteArray("\xFF\xFE[\0A\0]\0\n\0y\0=\0\xA9\x03\n\0", 18)},
        {"ASCII", "[A]\nx=1\n", u"ä", "[A]\nx=1\ny=\xE4\n"},
        {"ASCII, a character the code page lacks", "[A]\nx=1\n", u"Ж", "[A]\nx=1\ny=\xD0\x96\n"},
        {"code page, a character it lacks", "[A]\nx=\xE4\n", u"Ж", ""},
    };
    for (const Case& c : cases) {
        Write(c.before);
        const bool written = WritePrivateProfileString(QStringLiteral("A"), QStringLiteral("y"),
                                                       QString::fromUtf16(c.value), file);
        // An empty after means the write is refused and the file keeps its bytes.
        EXPECT_EQ(written, !c.after.isEmpty()) << c.what;
        EXPECT_EQ(ReadFile(file), c.after.isEmpty() ? c.before : c.after) << c.what;
        if (written) {
            EXPECT_EQ(GetPrivateProfileString(QStringLiteral("a"), QStringLiteral("Y"), QString(),
                                              4096, file),
                      QString::fromUtf16(c.value))
                << c.what;
        }
    }
    // A mark before the first section no longer hides it.
    Write("\xEF\xBB\xBF[First]\r\nk=v\r\n");
    EXPECT_EQ(SectionNames(file), QStringList{"First"});
    EXPECT_EQ(GetPrivateProfileString(QStringLiteral("First"), QStringLiteral("k"), QString(), 4096,
                                      file),
              QStringLiteral("v"));
    // Unpinned so later tests see the usual locale.
    AgentLocale::Unpin();
}

// A directory, a dangling link, a FIFO and an unreadable file: each write fails, each read gives
// the default, and none becomes a regular file.
TEST_F(ProfileTest, AFileThatCannotBeReadIsNeverReplaced) {
    const QString folder = dir.filePath(QStringLiteral("folder.ini"));
    ASSERT_TRUE(QDir().mkdir(folder));
    const QString dangling = dir.filePath(QStringLiteral("dangling.ini"));
    ASSERT_TRUE(QFile::link(dir.filePath(QStringLiteral("nowhere.ini")), dangling));
    const QString fifo = dir.filePath(QStringLiteral("fifo.ini"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    QStringList paths{folder, dangling, fifo};
    // Without read permission (root reads every file, so only for others).
    Write("[A]\nkeep=1\n");
    if (::geteuid() != 0) {
        ASSERT_EQ(::chmod(QFile::encodeName(file).constData(), 0200), 0);
        paths << file;
    }
    for (const QString& path : paths) {
        EXPECT_FALSE(WritePrivateProfileString(QStringLiteral("A"), QStringLiteral("k"),
                                               QStringLiteral("v"), path))
            << path.toStdString();
        EXPECT_EQ(GetPrivateProfileString(QStringLiteral("A"), QStringLiteral("k"),
                                          QStringLiteral("default"), 4096, path),
                  QStringLiteral("default"));
    }
    EXPECT_TRUE(QFileInfo(folder).isDir());
    EXPECT_TRUE(QFileInfo(dangling).isSymLink());
    EXPECT_FALSE(QFileInfo::exists(dir.filePath(QStringLiteral("nowhere.ini"))));
    EXPECT_FALSE(QFileInfo(fifo).isFile());
    ::chmod(QFile::encodeName(file).constData(), 0600);
    EXPECT_EQ(ReadFile(file), QByteArray("[A]\nkeep=1\n"));
}

// Backslashes become slashes. A drive letter or a server path gives no path at all.
TEST(NativePath, BackslashesBecomeSlashesAndDrivesNameNothing) {
    EXPECT_EQ(NativePath(QStringLiteral("\\debug.bug")), QStringLiteral("/debug.bug"));
    EXPECT_EQ(NativePath(QStringLiteral("/opt/x\\Bin\\ENU71000.DLL")),
              QStringLiteral("/opt/x/Bin/ENU71000.DLL"));
    EXPECT_EQ(NativePath(QStringLiteral("relative\\a")), QStringLiteral("relative/a"));
    EXPECT_FALSE(NativePath(QStringLiteral("C:\\Temp\\debug.bug")));
    EXPECT_FALSE(NativePath(QStringLiteral("q:")));
    EXPECT_FALSE(NativePath(QStringLiteral("\\\\server\\share")));
}

// * matches any run, even an empty one, and ? matches exactly one character. The match covers the
// whole name and is case-sensitive, brackets are literal, and "*.*" also matches a name with no
// dot.
TEST(FileSearch, WildcardsMatchAsOnWindows) {
    struct Case {
        const char* name;
        const char* pattern;
        bool match;
    } cases[] = {
        {"debug.bug", "debug.bug", true},
        {"debug.bug", "*.bug", true},
        {"debug.bug", "d?bug.bug", true},
        {"debug.bug", "d??bug*", false},
        {"debug.bug", "de?ug.*", true},
        {"debug.bug", "*", true},
        {"noext", "*.*", true},
        {"a", "?", true},
        {"", "?", false},
        {"abc", "a*c*", true},
        {"abc", "*b", false},
        {"aXbXc", "a*b*c", true},
        {"Debug.bug", "debug.bug", false},
        {"a.b.c", "*.c", true},
        {"x[1].txt", "x[1].txt", true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FileSearch::MatchesWildcard(QString::fromLatin1(c.name),
                                              QString::fromLatin1(c.pattern)),
                  c.match)
            << c.name << " ~ " << c.pattern;
}
