/*
 * Drives the morvane-reg tool against a registry store in a temporary folder, through add, query,
 * export, import and delete and through its refusals. Reg() points every run at the same folder
 * through MORVANE_REGISTRY, so the runs of one test share the file store/registry.reg. Write() can
 * fill that file beforehand. Tests compare it byte for byte with ReadFile to prove that a refused
 * command left it unchanged.
 */
#include "common/TestResources.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {
struct RegRun {
    // Stays -1 if the tool does not finish within 30 seconds or does not exit normally.
    int exitCode = -1;
    QByteArray out, err;
};

// morvane-reg on a store of its own in a temporary folder.
class MorvaneRegTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    QString StoreFile() const { return dir.filePath(QStringLiteral("store/registry.reg")); }
    QString Path(const char* name) const { return dir.filePath(QLatin1String(name)); }

    RegRun Reg(const QStringList& args) {
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // Only MORVANE_REGISTRY is changed; the rest of the environment is inherited, so the tool
        // reads and writes this test's own store.
        env.insert(QStringLiteral("MORVANE_REGISTRY"), dir.filePath(QStringLiteral("store")));
        p.setProcessEnvironment(env);
        p.start(BinPath(QStringLiteral("morvane-reg")), args);
        RegRun r;
        if (p.waitForFinished(30000) && p.exitStatus() == QProcess::NormalExit)
            r.exitCode = p.exitCode();
        r.out = p.readAllStandardOutput();
        r.err = p.readAllStandardError();
        return r;
    }
    void Write(const QString& path, const QByteArray& bytes) {
        // Creates missing parent folders first, such as "store" before registry.reg is written.
        QDir().mkpath(QFileInfo(path).path());
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(bytes);
    }
};
} // namespace

TEST_F(MorvaneRegTest, AddsQueriesExportsImportsAndDeletes) {
    // Keys may be relative, as in "Common" or "Machines\\Sim", or full with an HKLM prefix. Both
    // land under HKEY_LOCAL_MACHINE\SOFTWARE\Brennholt, as the query below shows. A DWORD is given
    // as "0x3" and binary data as hex digits.
    for (const QStringList& add :
         {QStringList{"add", "Common", "/v", "InstallDirectory", "/d", "/opt/brennholt"},
          QStringList{"add", "HKLM\\SOFTWARE\\Brennholt\\Machines\\Sim", "/v", "Axes", "/t",
                      "REG_DWORD", "/d", "0x3"},
          QStringList{"add", "Machines\\Sim\\Monitors\\1", "/v", "ProgID", "/d", "Sim.Prompt"},
          QStringList{"add", "Machines\\Sim", "/v", "Blob", "/t", "REG_BINARY", "/d", "00ff10"}}) {
        const RegRun r = Reg(add);
        ASSERT_EQ(r.exitCode, 0) << add.join(u' ').toStdString() << ": " << r.err.toStdString();
    }
    // Keys match regardless of case, and the path is echoed as typed. Values are listed with their
    // types, with binary data in upper-case hex. After a blank line comes the direct subkey
    // Monitors, but not Monitors\1 below it.
    RegRun r = Reg({"query", "machines\\sim"});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_EQ(r.out, QByteArray("HKEY_LOCAL_MACHINE\\SOFTWARE\\Brennholt\\machines\\sim\n"
                                "    Axes    REG_DWORD    0x3\n"
                                "    Blob    REG_BINARY    00FF10\n"
                                "\n"
                                "HKEY_LOCAL_MACHINE\\SOFTWARE\\Brennholt\\machines\\sim\\Monitors\n"));
    // A value added without /t is stored as REG_SZ.
    r = Reg({"query", "Common", "/v", "InstallDirectory"});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_TRUE(r.out.endsWith("    InstallDirectory    REG_SZ    /opt/brennholt\n")) << r.out.toStdString();

    // Exports the Machines branch, deletes it and imports it again. Only that branch goes while
    // Common stays, and the import restores the nested Monitors\1 value. The export begins with
    // the UTF-16 little-endian byte order mark.
    ASSERT_EQ(Reg({"export", "Machines", Path("machines.reg")}).exitCode, 0);
    const QByteArray exported = ReadFile(Path("machines.reg"));
    EXPECT_TRUE(exported.startsWith("\xFF\xFE")); // as a Windows export
    ASSERT_EQ(Reg({"delete", "Machines"}).exitCode, 0);
    EXPECT_EQ(Reg({"query", "Machines\\Sim"}).exitCode, 1);
    EXPECT_EQ(Reg({"query", "Common"}).exitCode, 0); // the rest stays
    ASSERT_EQ(Reg({"import", Path("machines.reg")}).exitCode, 0);
    r = Reg({"query", "Machines\\Sim\\Monitors\\1", "/v", "ProgID"});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_TRUE(r.out.endsWith("    ProgID    REG_SZ    Sim.Prompt\n"));
    // With /v, delete removes one value only, and a query for that value then exits with 1.
    ASSERT_EQ(Reg({"delete", "Machines\\Sim", "/v", "Blob"}).exitCode, 0);
    EXPECT_EQ(Reg({"query", "Machines\\Sim", "/v", "Blob"}).exitCode, 1);
    // An export never replaces a file unasked.
    r = Reg({"export", "Common", Path("machines.reg")});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(ReadFile(Path("machines.reg")), exported);
}

TEST_F(MorvaneRegTest, RefusalsAreClearAndChangeNothing) {
    // Locked is marked read-only: reads succeed, but adding values, adding a subkey below it and
    // deleting it are refused. Hidden is marked with no access, so even a query is refused.
    const QByteArray store = "Windows Registry Editor Version 5.00\n\n"
                             "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Brennholt\\Locked]\n;@access=read\n"
                             "\"Kept\"=\"1\"\n\n"
                             "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Brennholt\\Hidden]\n;@access=none\n\n";
    Write(StoreFile(), store);
    // The bad data sits on the file's fourth line, which the error message names as
    // "faulty.reg:4".
    Write(Path("faulty.reg"), "Windows Registry Editor Version 5.00\n\n[HKLM\\New]\n\"a\"=nonsense\n");
    Write(Path("huge.reg"), QByteArray());
    // Resized to one byte past 16 MiB, just beyond the import limit.
    QFile(Path("huge.reg")).resize(16 * 1024 * 1024 + 1);
    struct Case {
        QStringList args;
        int exitCode;
        const char* message;
    };
    // Each case gives the arguments, the exit code and a part of the expected error text. Refused
    // operations exit with 1, while an unknown option or command exits with 2. 4294967296 is 2^32,
    // one more than any 32-bit value. Both "a\\..\\..\\b" and a path of 3000 backslashes are
    // invalid key paths.
    const Case cases[] = {
        {{"query", "Missing"}, 1, "HKEY_LOCAL_MACHINE\\SOFTWARE\\Brennholt\\Missing: not found"},
        {{"query", "Locked", "/v", "Gone"}, 1, "value \"Gone\" not found"},
        {{"query", "Hidden"}, 1, "Hidden: access denied"},
        {{"add", "Locked", "/v", "New", "/d", "x"}, 1, "Locked: access denied"},
        {{"add", "Locked\\Below"}, 1, "access denied"},
        {{"delete", "Locked"}, 1, "access denied"},
        {{"add", "a\\..\\..\\b"}, 1, "not a valid key path"},
        {{"add", QString(3000, u'\\') + "x"}, 1, "not a valid key path"},
        {{"add", "New", "/v", "n", "/t", "REG_DWORD", "/d", "4294967296"}, 1, "is not a REG_DWORD"},
        {{"import", Path("faulty.reg")}, 1, "faulty.reg:4: unrecognised value data"},
        {{"import", Path("huge.reg")}, 1, "more than the 16 MiB"},
        {{"import", Path("missing.reg")}, 1, "cannot open"},
        {{"import", dir.path()}, 1, "not a regular file"},
        {{"add", "New", "/x"}, 2, "unknown option \"/x\""},
        {{"frobnicate", "New"}, 2, "unknown command \"frobnicate\""},
    };
    for (const Case& c : cases) {
        const RegRun r = Reg(c.args);
        EXPECT_EQ(r.exitCode, c.exitCode) << c.args.join(u' ').toStdString();
        EXPECT_TRUE(r.err.contains(c.message)) << r.err.toStdString();
        // After every refusal the store file must still hold exactly the prefilled bytes.
        EXPECT_EQ(ReadFile(StoreFile()), store) << c.args.join(u' ').toStdString();
    }
    // A faulty store file is read as far as it goes and never overwritten.
    const QByteArray faulty = store + "\"broken\n";
    Write(StoreFile(), faulty);
    // The value Kept, which comes before the unfinished line, can still be queried. An add exits
    // with 1, reports "faulty lines" and leaves the file unchanged.
    EXPECT_EQ(Reg({"query", "Locked", "/v", "Kept"}).exitCode, 0);
    const RegRun r = Reg({"add", "Other", "/v", "x", "/d", "y"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(r.err.contains("faulty lines")) << r.err.toStdString();
    EXPECT_EQ(ReadFile(StoreFile()), faulty);
}
