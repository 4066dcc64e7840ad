/*
 * Checks a registry kept as a .reg text file, registry.reg, in a folder. The checks go through the
 * key and value calls, against the file's bytes and against a second store or process on the same
 * folder. The StoreTest fixture gives each test a fresh temporary folder and a store on it.
 * WriteFile overwrites the store's file behind its back, as an edit by hand would. Open and Create
 * return only the status and close any handle they got, so tests that check a status leak no
 * handles.
 */
#include "common/TestResources.h"

#include "platform/FileRegistryStore.h"
#include "platform/RegistryStore.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtEndian>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace Registry;

namespace {
// Default access mask for the helpers. The tests treat it as allowing both reading and writing,
// unlike KEY_READ: a ReadOnly key refuses it, and SetValue succeeds through it.
constexpr quint32 kReadWrite = 0x2001F;

// Encodes s as UTF-16LE code units plus one zero unit, the layout REG_SZ data takes here. For
// example, "/opt" gives 4 * 2 + 2 = 10 bytes. The buffer starts zeroed, so the last two bytes are
// already the terminator.
QByteArray utf16z(const QString& s) {
    QByteArray d(s.size() * 2 + 2, '\0');
    for (qsizetype i = 0; i < s.size(); ++i)
        qToLittleEndian<quint16>(s[i].unicode(), d.data() + 2 * i);
    return d;
}

class StoreTest : public ::testing::Test {
protected:
    // Declared before store, so it is constructed first. Members initialize in declaration order,
    // and store's initializer reads dir.path().
    QTemporaryDir dir;
    FileRegistryStore store{dir.path()};

    // A fatal ASSERT inside this void helper returns from the helper only, not from the calling
    // test.
    void WriteFile(const QByteArray& text) {
        QFile f(store.FilePath());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(text);
    }
    // key starts at 0, so CloseKey runs only when OpenKey actually filled in a handle.
    qint32 Open(const QString& path, quint32 access = kReadWrite) {
        HKEY key = 0;
        const qint32 status = store.OpenKey(HKEY_LOCAL_MACHINE, path, access, key);
        if (key)
            store.CloseKey(key);
        return status;
    }
    // Same as Open, for CreateKey. It is used where a test needs the key to exist but holds no
    // handle.
    qint32 Create(const QString& path, quint32 access = kReadWrite) {
        HKEY key = 0;
        const qint32 status = store.CreateKey(HKEY_LOCAL_MACHINE, path, access, key);
        if (key)
            store.CloseKey(key);
        return status;
    }
};
} // namespace

// Keys and values are written with one spelling and read with another, so matching ignores case
// while the first spelling is kept.
TEST_F(StoreTest, KeysOpenCreateAndCompareWithoutRegardToCase) {
    EXPECT_EQ(Open(QStringLiteral("SOFTWARE\\Brennholt")), ERROR_FILE_NOT_FOUND);
    HKEY key = 0;
    bool created = false;
    ASSERT_EQ(store.CreateKey(HKEY_LOCAL_MACHINE, QStringLiteral("SOFTWARE\\Brennholt\\Common"),
                              kReadWrite, key, &created),
              ERROR_SUCCESS);
    EXPECT_TRUE(created);
    EXPECT_EQ(store.SetValue(key, QStringLiteral("InstallDirectory"), REG_SZ,
                             utf16z(QStringLiteral("/opt"))),
              ERROR_SUCCESS);
    store.CloseKey(key);

    // Another case and a trailing backslash still reach the key made above.
    ASSERT_EQ(store.OpenKey(HKEY_LOCAL_MACHINE, QStringLiteral("software\\BRENNHOLT\\common\\"),
                            KEY_READ, key),
              ERROR_SUCCESS);
    quint32 type = 0;
    QByteArray data;
    EXPECT_EQ(store.QueryValue(key, QStringLiteral("installdirectory"), type, data), ERROR_SUCCESS);
    EXPECT_EQ(data, utf16z(QStringLiteral("/opt")));
    EXPECT_EQ(store.QueryValue(key, QStringLiteral("Other"), type, data), ERROR_FILE_NOT_FOUND);
    // Opened for reading only: no writing through this handle.
    EXPECT_EQ(store.SetValue(key, QStringLiteral("x"), REG_SZ, data), ERROR_ACCESS_DENIED);
    store.CloseKey(key);
    // A handle is good for one close only; closing it again reports ERROR_INVALID_HANDLE.
    EXPECT_EQ(store.CloseKey(key), ERROR_INVALID_HANDLE);

    // Creating an existing key opens it and keeps the first spelling.
    ASSERT_EQ(store.CreateKey(HKEY_LOCAL_MACHINE, QStringLiteral("SOFTWARE\\BRENNHOLT"), kReadWrite,
                              key, &created),
              ERROR_SUCCESS);
    EXPECT_FALSE(created);
    QString name;
    // Enumeration gives the spelling the key was created with, "Common", not the case of any later
    // request.
    EXPECT_EQ(store.EnumKey(key, 0, name), ERROR_SUCCESS);
    EXPECT_EQ(name, QStringLiteral("Common"));
    store.CloseKey(key);

    // Everything is in the file, readable by another store.
    FileRegistryStore other(dir.path());
    // A second store on the same folder sees the key, so it was in the file before this point and
    // not only in the first store's memory.
    EXPECT_EQ(other.OpenKey(HKEY_LOCAL_MACHINE, QStringLiteral("SOFTWARE\\Brennholt\\Common"),
                            KEY_READ, key),
              ERROR_SUCCESS);
    EXPECT_TRUE(
        ReadFile(store.FilePath()).contains("[HKEY_LOCAL_MACHINE\\SOFTWARE\\Brennholt\\Common]"));
}

// Subkeys come back sorted without regard to case: alpha, Beta, Gamma, zeta. A byte order would
// have put Beta and Gamma before alpha.
TEST_F(StoreTest, SubkeysEnumerateInNameOrderAndValuesInWritingOrder) {
    for (const char* name : {"zeta", "Beta", "alpha", "Gamma"})
        Create(QStringLiteral("Order\\") + QLatin1String(name));
    HKEY key = 0;
    ASSERT_EQ(store.OpenKey(HKEY_LOCAL_MACHINE, QStringLiteral("Order"), kReadWrite, key),
              ERROR_SUCCESS);
    QStringList names;
    QString name;
    quint32 i = 0;
    while (store.EnumKey(key, i++, name) == ERROR_SUCCESS)
        names << name;
    EXPECT_EQ(names, (QStringList{"alpha", "Beta", "Gamma", "zeta"}));
    // The index equal to the count, 4, is past the end.
    EXPECT_EQ(store.EnumKey(key, 4, name), ERROR_NO_MORE_ITEMS);

    for (const char* value : {"z", "a", "m"})
        store.SetValue(key, QLatin1String(value), REG_SZ, utf16z(QString()));
    store.SetValue(key, QStringLiteral("A"), REG_DWORD,
                   QByteArray(4, '\0')); // replaces "a" in place
    QStringList values;
    quint32 type = 0;
    QByteArray data;
    for (i = 0; store.EnumValue(key, i, name, type, data) == ERROR_SUCCESS; ++i)
        values << name + QString::number(type);
    // "A" took the slot of "a", kept the spelling "a" and got the new type 4 (REG_DWORD), so the
    // list reads z1, a4, m1, where REG_SZ is 1.
    EXPECT_EQ(values, (QStringList{"z1", "a4", "m1"}));
    store.CloseKey(key);
}

TEST_F(StoreTest, KeyNamesThatCouldLeaveTheStoreAreRefused) {
    Create(QStringLiteral("Safe\\Inner"));
    const QByteArray before = ReadFile(store.FilePath());
    // Refused paths: dot segments, leading or empty segments, a segment starting with a slash,
    // embedded NUL or newline, a 256-character segment, a lone surrogate, and 513 segments.
    const QString bad[] = {
        QStringLiteral(".."),
        QStringLiteral("Safe\\..\\..\\etc"),
        QStringLiteral("Safe\\."),
        QStringLiteral("\\Safe"),
        QStringLiteral("/etc/passwd"),
        QStringLiteral("Safe\\/etc"),
        QStringLiteral("Safe\\\\Inner"),
        QStringLiteral("Safe\\In") + QChar(u'\0') + QStringLiteral("ner"),
        QStringLiteral("Safe\\line\nbreak"),
        QStringLiteral("Safe\\") + QString(256, u'n'),
        QStringLiteral("Safe\\") + QChar(0xD800),
        QStringList(513, QStringLiteral("d")).join(u'\\'),
    };
    for (const QString& path : bad) {
        SCOPED_TRACE(path.left(40).toStdString());
        // Open, Create and DeleteKey all check the name before doing anything else, so each
        // returns ERROR_BAD_PATHNAME.
        EXPECT_EQ(Open(path), ERROR_BAD_PATHNAME);
        EXPECT_EQ(Create(path), ERROR_BAD_PATHNAME);
        EXPECT_EQ(store.DeleteKey(HKEY_LOCAL_MACHINE, path), ERROR_BAD_PATHNAME);
    }
    // None of the refused calls changed the file or made anything in the folder; only the lock
    // file and the data file exist.
    EXPECT_EQ(ReadFile(store.FilePath()), before);
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
              (QStringList{"registry.lock", "registry.reg"}));
    // The longest name allowed, and names with slashes inside, are keys like any other.
    EXPECT_EQ(Create(QStringLiteral("Safe\\") + QString(255, u'n')), ERROR_SUCCESS);
    EXPECT_EQ(Create(QStringLiteral("MIME\\image/png")), ERROR_SUCCESS);
}

// Access markers are ";@access=" comment lines inside a section. They limit what the store allows
// whatever the process's own file rights are.
TEST_F(StoreTest, MarkedKeysRefuseAccessEvenToRoot) {
    WriteFile(R"(Windows Registry Editor Version 5.00

[HKEY_LOCAL_MACHINE\ReadOnly]
;@access=read
"v"="1"

[HKEY_LOCAL_MACHINE\Closed]
;@access=none
)");
    EXPECT_EQ(Open(QStringLiteral("ReadOnly"), KEY_READ), ERROR_SUCCESS);
    EXPECT_EQ(Open(QStringLiteral("ReadOnly"), kReadWrite), ERROR_ACCESS_DENIED);
    // CreateKey on an existing read-only key is an open for writing and is denied. Adding a child
    // changes the key, so it is denied even with KEY_READ.
    EXPECT_EQ(Create(QStringLiteral("ReadOnly"), kReadWrite), ERROR_ACCESS_DENIED);
    EXPECT_EQ(Create(QStringLiteral("ReadOnly\\Child"), KEY_READ), ERROR_ACCESS_DENIED);
    EXPECT_EQ(store.DeleteKey(HKEY_LOCAL_MACHINE, QStringLiteral("ReadOnly")), ERROR_ACCESS_DENIED);
    // "none" refuses even the narrowest access, KEY_QUERY_VALUE.
    EXPECT_EQ(Open(QStringLiteral("Closed"), KEY_QUERY_VALUE), ERROR_ACCESS_DENIED);
    EXPECT_EQ(Open(QStringLiteral("Missing")), ERROR_FILE_NOT_FOUND);
}

TEST_F(StoreTest, DeletedKeysAndKeysWithSubkeys) {
    Create(QStringLiteral("A\\B"));
    HKEY b = 0;
    ASSERT_EQ(store.OpenKey(HKEY_LOCAL_MACHINE, QStringLiteral("A\\B"), kReadWrite, b),
              ERROR_SUCCESS);
    // A key that still has a subkey can't be deleted; here that shows as ERROR_ACCESS_DENIED.
    EXPECT_EQ(store.DeleteKey(HKEY_LOCAL_MACHINE, QStringLiteral("A")), ERROR_ACCESS_DENIED);
    EXPECT_EQ(store.DeleteKey(HKEY_LOCAL_MACHINE, QStringLiteral("A\\B")), ERROR_SUCCESS);
    quint32 type;
    QByteArray data;
    // The handle b outlives its key's deletion. Calls through it report ERROR_KEY_DELETED and
    // bring nothing back.
    EXPECT_EQ(store.QueryValue(b, QStringLiteral("x"), type, data), ERROR_KEY_DELETED);
    EXPECT_EQ(store.SetValue(b, QStringLiteral("x"), REG_SZ, data), ERROR_KEY_DELETED);
    store.CloseKey(b);
    // With B gone, A has no subkeys and can be deleted.
    EXPECT_EQ(store.DeleteKey(HKEY_LOCAL_MACHINE, QStringLiteral("A")), ERROR_SUCCESS);
    EXPECT_EQ(Open(QStringLiteral("A")), ERROR_FILE_NOT_FOUND);
}

// The store reads the file again instead of trusting what it wrote. The edit by hand dropped
// First, so First is no longer found even though this store created it.
TEST_F(StoreTest, SeesChangesMadeToTheFileByHand) {
    Create(QStringLiteral("First"));
    WriteFile("Windows Registry Editor Version 5.00\n\n[HKEY_LOCAL_MACHINE\\Edited]\n");
    EXPECT_EQ(Open(QStringLiteral("Edited")), ERROR_SUCCESS);
    EXPECT_EQ(Open(QStringLiteral("First")), ERROR_FILE_NOT_FOUND);
}

// The error is counted on the fifth line: header, blank, section, "v", then the unterminated name.
TEST_F(StoreTest, AFaultyFileIsReadAsFarAsItGoesAndNeverOverwritten) {
    const QByteArray faulty = "Windows Registry Editor Version 5.00\n\n[HKEY_LOCAL_MACHINE\\Kept]\n"
                              "\"v\"=\"1\"\n\"broken\n";
    WriteFile(faulty);
    EXPECT_EQ(Open(QStringLiteral("Kept")), ERROR_SUCCESS);
    const QList<RegFileError> errors = store.FileErrors();
    ASSERT_EQ(errors.size(), 1);
    EXPECT_EQ(errors[0].line, 5);
    // While the file has errors, every write is refused with ERROR_BADDB. That way the faulty
    // text, and anything in it that could not be read, is never replaced.
    EXPECT_EQ(Create(QStringLiteral("New")), ERROR_BADDB);
    EXPECT_EQ(ReadFile(store.FilePath()), faulty);
}

// The store's file is made a symbolic link to a file outside the folder.
TEST_F(StoreTest, WritesReplaceTheFileAndNeverWriteThroughALink) {
    QTemporaryDir outside;
    const QString target = outside.filePath(QStringLiteral("elsewhere.reg"));
    const QByteArray original =
        "Windows Registry Editor Version 5.00\n\n[HKEY_LOCAL_MACHINE\\Linked]\n";
    {
        QFile f(target);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(original);
    }
    ASSERT_TRUE(QFile::link(target, store.FilePath()));
    EXPECT_EQ(Open(QStringLiteral("Linked")), ERROR_SUCCESS); // reading follows the link
    // The write replaces the link with a regular file in the folder: the target keeps its bytes,
    // and the store's file is no longer a link.
    EXPECT_EQ(Create(QStringLiteral("New")), ERROR_SUCCESS);
    EXPECT_EQ(ReadFile(target), original);
    EXPECT_FALSE(QFileInfo(store.FilePath()).isSymLink());
    // Linked, read through the link before the write, went into the new file.
    EXPECT_EQ(Open(QStringLiteral("Linked")), ERROR_SUCCESS);
}

// These are the bytes regedit writes: an FF FE mark, then UTF-16LE text with CRLF line ends.
TEST_F(StoreTest, ImportsAndExportsTheWindowsForm) {
    QString text = QStringLiteral("Windows Registry Editor Version 5.00\n\n"
                                  "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Brennholt\\Common]\n"
                                  "\"InstallDirectory\"=\"C:\\\\Programme\\\\Müller\"\n\n");
    text.replace(u'\n', QStringLiteral("\r\n"));
    QByteArray windows("\xFF\xFE", 2);
    for (QChar c : text) {
        char b[2];
        qToLittleEndian<quint16>(c.unicode(), b);
        windows.append(b, 2);
    }
    EXPECT_TRUE(store.Import(windows).isEmpty());
    // A UTF-16LE export gives back the imported bytes exactly. The default export is UTF-8, where
    // ü is C3 BC.
    EXPECT_EQ(store.Export(RegFileEncoding::Utf16LE), windows);
    EXPECT_TRUE(
        store.Export().contains("\"InstallDirectory\"=\"C:\\\\Programme\\\\M\xc3\xbcller\""));

    // A faulty import changes nothing.
    EXPECT_FALSE(
        store.Import("Windows Registry Editor Version 5.00\n[HKEY_LOCAL_MACHINE\\X]\nbad\n")
            .isEmpty());
    EXPECT_EQ(Open(QStringLiteral("X")), ERROR_FILE_NOT_FOUND);
}

// Four processes, each with its own store on the same folder, create 25 keys apiece at once. All
// 100 keys with their values must be there afterwards, so no process's write may drop keys written
// by another.
TEST_F(StoreTest, ProcessesCreatingKeysAtTheSameTimeLoseNothing) {
    constexpr int kProcesses = 4;
    constexpr int kKeys = 25;
    std::vector<pid_t> children;
    for (int p = 0; p < kProcesses; ++p) {
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        // The child reports failure only through its exit status, since gtest assertions there
        // can't fail the parent's test. _exit skips destructors, so the child's copy of the
        // fixture's QTemporaryDir does not remove the folder.
        if (pid == 0) {
            FileRegistryStore mine(dir.path());
            int failures = 0;
            for (int k = 0; k < kKeys; ++k) {
                HKEY key = 0;
                const QString path = QStringLiteral("Race\\P%1\\K%2").arg(p).arg(k);
                failures +=
                    mine.CreateKey(HKEY_LOCAL_MACHINE, path, kReadWrite, key) != ERROR_SUCCESS;
                failures +=
                    mine.SetValue(key, QStringLiteral("v"), REG_SZ, utf16z(path)) != ERROR_SUCCESS;
                mine.CloseKey(key);
            }
            ::_exit(failures == 0 ? 0 : 1);
        }
        children.push_back(pid);
    }
    for (pid_t pid : children) {
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        // A child counts as passing only if it exited normally with status 0.
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    // The file the processes left behind has no parse errors.
    EXPECT_TRUE(store.FileErrors().isEmpty());
    for (int p = 0; p < kProcesses; ++p)
        for (int k = 0; k < kKeys; ++k) {
            const QString path = QStringLiteral("Race\\P%1\\K%2").arg(p).arg(k);
            HKEY key = 0;
            ASSERT_EQ(store.OpenKey(HKEY_LOCAL_MACHINE, path, KEY_READ, key), ERROR_SUCCESS)
                << path.toStdString();
            quint32 type = 0;
            QByteArray data;
            EXPECT_EQ(store.QueryValue(key, QStringLiteral("v"), type, data), ERROR_SUCCESS);
            EXPECT_EQ(data, utf16z(path));
            store.CloseKey(key);
        }
}

// The folder of the current store comes from an environment variable unless UseRegistryFolder sets
// one.
TEST(RegistrySelection, TheEnvironmentVariableNamesTheStoreFolder) {
    QTemporaryDir a, b;
    // Kept so the variable can be restored at the end. qgetenv gives a null array when the
    // variable is unset.
    const QByteArray saved = qgetenv(kRegistryEnvironmentVariable);
    // Drops any current store so the next CurrentRegistryStore() chooses its folder anew.
    UseRegistryStore(nullptr);
    qputenv(kRegistryEnvironmentVariable, QFile::encodeName(a.path()));
    EXPECT_EQ(RegistryFolder(), a.path());
    HKEY key = 0;
    ASSERT_EQ(CurrentRegistryStore().CreateKey(HKEY_LOCAL_MACHINE, QStringLiteral("InA"),
                                               kReadWrite, key),
              ERROR_SUCCESS);
    CurrentRegistryStore().CloseKey(key);
    EXPECT_TRUE(QFileInfo::exists(a.filePath(QStringLiteral("registry.reg"))));

    // With no reset in between, changing the variable alone sends the next call to b, where InA
    // doesn't exist.
    qputenv(kRegistryEnvironmentVariable, QFile::encodeName(b.path()));
    EXPECT_EQ(
        CurrentRegistryStore().OpenKey(HKEY_LOCAL_MACHINE, QStringLiteral("InA"), KEY_READ, key),
        ERROR_FILE_NOT_FOUND);
    UseRegistryFolder(a.path()); // the C++ way wins over the variable
    EXPECT_EQ(
        CurrentRegistryStore().OpenKey(HKEY_LOCAL_MACHINE, QStringLiteral("InA"), KEY_READ, key),
        ERROR_SUCCESS);
    CurrentRegistryStore().CloseKey(key);
    // Reset again so later tests don't inherit the folder set in code.
    UseRegistryStore(nullptr);

    qunsetenv(kRegistryEnvironmentVariable);
    // With no variable, the folder is a fixed registry subfolder.
    EXPECT_TRUE(RegistryFolder().endsWith(QStringLiteral("/morvane/registry")));
    if (!saved.isNull())
        qputenv(kRegistryEnvironmentVariable, saved);
}

// resize makes the file one byte over kMaxRegFileSize. The store then reads none of it, so even
// Kept, in its first bytes, isn't found.
TEST_F(StoreTest, AFileLargerThanTheCapIsNotReadAndNeverOverwritten) {
    {
        QFile f(store.FilePath());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("Windows Registry Editor Version 5.00\n\n[HKEY_LOCAL_MACHINE\\Kept]\n");
        ASSERT_TRUE(f.resize(kMaxRegFileSize + 1)); // the rest sparse
    }
    EXPECT_EQ(Open(QStringLiteral("Kept")), ERROR_FILE_NOT_FOUND);
    const QList<RegFileError> errors = store.FileErrors();
    ASSERT_EQ(errors.size(), 1);
    // The only error is the one RegFileSizeError builds for that size.
    EXPECT_EQ(errors[0].message, RegFileSizeError(kMaxRegFileSize + 1).message);
    EXPECT_EQ(Create(QStringLiteral("New")), ERROR_BADDB);
    // The refused write leaves the file at its size.
    EXPECT_EQ(QFileInfo(store.FilePath()).size(), kMaxRegFileSize + 1);
}

TEST_F(StoreTest, AWriteRemovesTheTemporariesOfInterruptedWritesOnly) {
    ASSERT_EQ(Create(QStringLiteral("First")), ERROR_SUCCESS);
    // A leading dot, "registry.reg.", then exactly six characters marks the temporary of an
    // interrupted write. A longer suffix, no leading dot, or any other name is left alone.
    const QStringList stale = {QStringLiteral(".registry.reg.Ab12Cd"),
                               QStringLiteral(".registry.reg.zzzzzz")};
    const QStringList kept = {QStringLiteral(".registry.reg.toolong1"),
                              QStringLiteral("registry.reg.Ab12Cd"), QStringLiteral("notes.txt")};
    for (const QString& name : stale + kept) {
        QFile f(dir.filePath(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("partial");
    }
    // Reading leaves them: only a writer holds the lock that proves them stale.
    EXPECT_EQ(Open(QStringLiteral("First")), ERROR_SUCCESS);
    EXPECT_TRUE(QFile::exists(dir.filePath(stale[0])));
    // The next write removes exactly the stale names, and nothing else.
    ASSERT_EQ(Create(QStringLiteral("Second")), ERROR_SUCCESS);
    for (const QString& name : stale)
        EXPECT_FALSE(QFile::exists(dir.filePath(name))) << name.toStdString();
    for (const QString& name : kept)
        EXPECT_TRUE(QFile::exists(dir.filePath(name))) << name.toStdString();
    // The cleanup left the data file and its keys in place.
    EXPECT_EQ(Open(QStringLiteral("First")), ERROR_SUCCESS);
}

TEST_F(StoreTest, ANewFileTakesTheUmaskAndAnOldOneKeepsItsMode) {
    // Under umask 077 a new file gets mode 0600. The old umask is restored before any assertion,
    // so a failure can't leave it changed for later tests.
    const mode_t previous = ::umask(077);
    const qint32 created = Create(QStringLiteral("Private"));
    struct stat st {};
    const int statted = ::stat(QFile::encodeName(store.FilePath()).constData(), &st);
    ::umask(previous);
    ASSERT_EQ(created, ERROR_SUCCESS);
    ASSERT_EQ(statted, 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // A file made readable for others by hand stays so through a write.
    ASSERT_EQ(::chmod(QFile::encodeName(store.FilePath()).constData(), 0644), 0);
    ASSERT_EQ(Create(QStringLiteral("Shared")), ERROR_SUCCESS);
    ASSERT_EQ(::stat(QFile::encodeName(store.FilePath()).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0644u);
}
