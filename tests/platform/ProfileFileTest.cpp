#include "common/TestResources.h"

#include "platform/FileSearch.h"
#include "platform/NativePath.h"
#include "platform/ProfileFile.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace Profile;

namespace {
class ProfileTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    QString file = dir.filePath(QStringLiteral("agent.ini"));
    void Write(const QByteArray& text) {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text);
    }
};
} // namespace

TEST_F(ProfileTest, ReadsValuesWithoutRegardToCase) {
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
    EXPECT_EQ(GetPrivateProfileString(QStringLiteral("Scan"), QStringLiteral("Distance"), QString(),
                                      3, file),
              QStringLiteral("2."));
    EXPECT_EQ(SectionNames(file), (QStringList{"Scan", "Other"}));
    EXPECT_EQ(KeyNames(QStringLiteral("SCAN"), file), (QStringList{"Distance", "Name"}));
    EXPECT_EQ(GetPrivateProfileString(QStringLiteral("Scan"), QStringLiteral("Distance"),
                                      QStringLiteral("d"), 4096,
                                      dir.filePath(QStringLiteral("missing.ini"))),
              QStringLiteral("d"));
}

TEST_F(ProfileTest, WritesReplaceAddAndDeleteInPlace) {
    Write("[A]\r\nx=1\r\n\r\n[B]\r\ny=2\r\n");
    EXPECT_TRUE(WritePrivateProfileString(QStringLiteral("a"), QStringLiteral("X"),
                                          QStringLiteral("10"), file));
    EXPECT_TRUE(WritePrivateProfileString(QStringLiteral("A"), QStringLiteral("z"),
                                          QStringLiteral("3"), file));
    EXPECT_TRUE(WritePrivateProfileString(QStringLiteral("C"), QStringLiteral("w"),
                                          QStringLiteral("4"), file));
    EXPECT_TRUE(
        WritePrivateProfileString(QStringLiteral("B"), QStringLiteral("y"), std::nullopt, file));
    EXPECT_EQ(ReadFile(file), QByteArray("[A]\r\nX=10\r\nz=3\r\n\r\n[B]\r\n\r\n[C]\r\nw=4\r\n"));
    EXPECT_TRUE(WritePrivateProfileString(QStringLiteral("A"), std::nullopt, std::nullopt, file));
    EXPECT_EQ(ReadFile(file), QByteArray("[B]\r\n\r\n[C]\r\nw=4\r\n"));

    const QString fresh = dir.path() + QStringLiteral("\\new.ini");
    EXPECT_TRUE(WritePrivateProfileString(QStringLiteral("S"), QStringLiteral("k"),
                                          QStringLiteral("v"), fresh));
    EXPECT_EQ(ReadFile(dir.filePath(QStringLiteral("new.ini"))), QByteArray("[S]\nk=v\n"));
    EXPECT_FALSE(WritePrivateProfileString(QStringLiteral("S"), QStringLiteral("k"),
                                           QStringLiteral("v"),
                                           dir.filePath(QStringLiteral("no/such/dir.ini"))));
}

TEST(NativePath, BackslashesBecomeSlashesAndDrivesNameNothing) {
    EXPECT_EQ(NativePath(QStringLiteral("\\debug.bug")), QStringLiteral("/debug.bug"));
    EXPECT_EQ(NativePath(QStringLiteral("/opt/x\\Bin\\ENU71000.DLL")),
              QStringLiteral("/opt/x/Bin/ENU71000.DLL"));
    EXPECT_EQ(NativePath(QStringLiteral("relative\\a")), QStringLiteral("relative/a"));
    EXPECT_FALSE(NativePath(QStringLiteral("C:\\Temp\\debug.bug")));
    EXPECT_FALSE(NativePath(QStringLiteral("q:")));
    EXPECT_FALSE(NativePath(QStringLiteral("\\\\server\\share")));
}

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
