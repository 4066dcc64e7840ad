/*
 * Exercises the library loader: a fixture script is built into a DLL in a temporary folder, loaded
 * to get a numeric handle, queried for strings by number into a buffer of a size the caller gives,
 * and then freed. Each test compares LoadedLibraryCount before and after, so a load that fails, or
 * a freed handle, must leave no library counted. Loading must refuse files that are not libraries,
 * special files and oversized files without blocking.
 */
#include "common/TestResources.h"

#include "platform/ResourceLibraries.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sys/stat.h>

using namespace ResourceLibraries;

namespace {
// Builds and loads the fixture library for each test; TearDown frees it and checks that the count
// falls back, catching a library that SetUp or the test body leaves loaded.
class LibraryTest : public ::testing::Test {
protected:
    void SetUp() override {
        // BuildLibrary answers an empty string on success and a message otherwise, so the
        // assertion stops before trying to load a file that was never written.
        ASSERT_EQ(BuildLibrary(FixturePath(QStringLiteral("strings/Fixture.rc")),
                               dir.filePath(QStringLiteral("FIX.DLL"))),
                  QString());
        before = LoadedLibraryCount();
        handle = LoadLibraryA(dir.filePath(QStringLiteral("FIX.DLL")));
        ASSERT_NE(handle, 0u);
    }
    void TearDown() override {
        FreeLibrary(handle);
        EXPECT_EQ(LoadedLibraryCount(), before);
    }
    QTemporaryDir dir;
    quint32 handle = 0;
    int before = 0;
};
} // namespace

TEST_F(LibraryTest, LoadStringCopiesAtMostOneCharacterLessThanTheBuffer) {
    QString buffer;
    // Entry 71002 is 1500 characters long; a buffer of 1024 leaves room for 1023, and the value
    // returned is the number of characters copied.
    EXPECT_EQ(LoadStringA(handle, 71002, buffer, 1024), 1023);
    EXPECT_EQ(buffer, QStringLiteral("0123456789").repeated(150).left(1023));
    EXPECT_EQ(LoadStringA(handle, 71001, buffer, 1024), 33);
    EXPECT_EQ(buffer, QStringLiteral("Grüße aus Köln – ß, Ελληνικά, 日本語"));
    // With a buffer of 6, only 5 characters fit, which cuts the text after its first word.
    EXPECT_EQ(LoadStringA(handle, 71001, buffer, 6), 5);
    EXPECT_EQ(buffer, QStringLiteral("Grüße"));
    // "ab" + a surrogate pair: a buffer of 4 would keep half the pair.
    EXPECT_EQ(LoadStringA(handle, 71005, buffer, 4), 2);
    EXPECT_EQ(buffer, QStringLiteral("ab"));
    // A buffer of 5 holds 4 units: the two letters and the whole surrogate pair.
    EXPECT_EQ(LoadStringA(handle, 71005, buffer, 5), 4);
    // A buffer of 1 leaves room for no character, so even the entry "one" answers 0.
    EXPECT_EQ(LoadStringA(handle, 1, buffer, 1), 0);
}

TEST_F(LibraryTest, AMissingEntryOrAnUnknownHandleAnswersZero) {
    QString buffer = QStringLiteral("old");
    // 71009 is not in the fixture: the call answers 0 and empties the buffer rather than leaving
    // "old" in it.
    EXPECT_EQ(LoadStringA(handle, 71009, buffer, 1024), 0);
    EXPECT_TRUE(buffer.isEmpty());
    EXPECT_EQ(LoadStringA(handle + 1000, 71001, buffer, 1024), 0);
    EXPECT_FALSE(FreeLibrary(handle + 1000));
}

TEST_F(LibraryTest, PathsWithBackslashesAndNamesInAnotherCaseLoad) {
    QFile::copy(dir.filePath(QStringLiteral("FIX.DLL")),
                dir.filePath(QStringLiteral("enu71000.dll")));
    // The copy is named in lower case, while the path asks for it in upper case after a backslash,
    // so the load succeeds only if backslashes act as separators and names match in any case.
    const QString windowsStyle = dir.path() + QStringLiteral("\\ENU71000.DLL");
    const quint32 h = LoadLibraryA(windowsStyle);
    ASSERT_NE(h, 0u);
    QString buffer;
    EXPECT_EQ(LoadStringA(h, 1, buffer, 1024), 3);
    EXPECT_TRUE(FreeLibrary(h));
    // A second free of the same handle fails; the fixture's own handle is still freed in TearDown.
    EXPECT_FALSE(FreeLibrary(h));
}

TEST(ResourceLibraries, WhatIsNotALibraryFailsToLoad) {
    QTemporaryDir dir;
    QFile text(dir.filePath(QStringLiteral("TEXT.DLL")));
    ASSERT_TRUE(text.open(QIODevice::WriteOnly));
    text.write("MZ not really");
    text.close();
    QDir(dir.path()).mkdir(QStringLiteral("DIR.DLL"));
    const int before = LoadedLibraryCount();
    // A file that starts with MZ but is no image, a directory, a missing file, a drive-letter
    // path, a UNC path and the empty path must each give handle 0.
    for (const QString& path :
         {dir.filePath(QStringLiteral("TEXT.DLL")), dir.filePath(QStringLiteral("DIR.DLL")),
          dir.filePath(QStringLiteral("MISSING.DLL")), QStringLiteral("C:\\Bin\\ENU71000.DLL"),
          QStringLiteral("\\\\server\\share\\ENU71000.DLL"), QString()})
        EXPECT_EQ(LoadLibraryA(path), 0u) << path.toStdString();
    EXPECT_EQ(LoadedLibraryCount(), before);
}

TEST(ResourceLibraries, PipesDevicesAndOversizedFilesAreRefusedWithoutWaiting) {
    QTemporaryDir dir;
    const QByteArray fifo = QFile::encodeName(dir.filePath(QStringLiteral("FIFO.DLL")));
    ASSERT_EQ(::mkfifo(fifo.constData(), 0600), 0);
    // The symbolic link makes a file name that leads to an endless character device.
    ASSERT_TRUE(QFile::link(QStringLiteral("/dev/zero"), dir.filePath(QStringLiteral("ZERO.DLL"))));
    QFile big(dir.filePath(QStringLiteral("BIG.DLL")));
    ASSERT_TRUE(big.open(QIODevice::WriteOnly));
    ASSERT_TRUE(big.resize(64 * 1024 * 1024 + 1)); // sparse
    big.close();
    const int before = LoadedLibraryCount();
    // Nobody writes to the pipe: a load that opened it to read would wait for ever.
    for (const char* name : {"FIFO.DLL", "fifo.dll", "ZERO.DLL", "BIG.DLL"})
        EXPECT_EQ(LoadLibraryA(dir.filePath(QLatin1String(name))), 0u) << name;
    EXPECT_EQ(LoadedLibraryCount(), before);
}
