/*
 * Checks the general utilities: the temporary directory read from the registry, file and directory
 * tests that accept either path separator, path splitting, pipe-separated fields, text
 * replacement, locale-independent number formatting, profile files, child processes and the error
 * report. Failures surface as AgentError, and the ErrorNumber helper turns a thrown error into its
 * number so that each case fits one expectation. Tests that pin the locale, set the executable
 * directory or replace the message box handler restore them at their end, since these settings
 * outlive a single test.
 */
#include "common/TestResources.h"

#include "platform/AgentError.h"
#include "platform/ExecutableDirectory.h"
#include "platform/Locale.h"
#include "support/ReplaceText.h"
#include "support/modMessageBox.h"
#include "support/modStringRes.h"
#include "support/modUtilities.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace {
// Runs f and returns the number of the AgentError it throws, or 0 when it returns normally; other
// exception types are not caught.
template <typename F> qint32 ErrorNumber(F f) {
    try {
        f();
    } catch (const AgentError& e) {
        return e.number;
    }
    return 0;
}

// Creates an empty file, or truncates an existing one, by opening it for writing; the file is
// closed when f leaves scope.
void Touch(const QString& path) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << path.toStdString();
}
} // namespace

// TempDirectory reads a Settings value from the registry loaded from the agent.reg fixture and
// trims its spaces; a Settings key lacking the value gives empty text.
TEST(TempDirectory, IsTheHostSettingWithoutSurroundingSpaces) {
    TemporaryRegistry registry(QStringLiteral("registry/agent.reg"));
    EXPECT_EQ(TempDirectory(), QStringLiteral("/tmp/morvane trace"));

    registry.Write(
        "Windows Registry Editor Version 5.00\n\n"
        "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Brennholt\\Velmarin\\Settings]\n\"Other\"=\"x\"\n");
    EXPECT_EQ(TempDirectory(), QString());

    registry.Write(
        "Windows Registry Editor Version 5.00\n\n"
        "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Brennholt\\Velmarin\\Settings]\n;@access=read\n");
    // A Settings key that refuses access and a registry with no keys both raise 5001, and neither
    // leaves a key open.
    EXPECT_EQ(ErrorNumber([] { TempDirectory(); }), 5001);
    registry.Write("Windows Registry Editor Version 5.00\n");
    EXPECT_EQ(ErrorNumber([] { TempDirectory(); }), 5001);
    EXPECT_EQ(registry.Store().OpenKeyCount(), 0);
}

// FileExists counts only regular, non-hidden files, reached directly or through a link, and allows
// a wildcard pattern in the final path part only.
TEST(FileExists, MatchesNormalFilesOnly) {
    QTemporaryDir dir;
    const QString d = dir.path();
    Touch(d + QStringLiteral("/debug.bug"));
    Touch(d + QStringLiteral("/.hidden.txt"));
    QDir(d).mkdir(QStringLiteral("folder.txt"));
    QDir(d).mkdir(QStringLiteral("sub"));
    Touch(d + QStringLiteral("/sub/inner.dat"));
    // The links cover a file target, a folder target and a missing target, which answer true,
    // false and false.
    QFile::link(d + QStringLiteral("/debug.bug"), d + QStringLiteral("/link.lnk"));
    QFile::link(d + QStringLiteral("/sub"), d + QStringLiteral("/dirlink.lnk2"));
    QFile::link(d + QStringLiteral("/gone"), d + QStringLiteral("/broken.lnk3"));
    ::mkfifo(QFile::encodeName(d + QStringLiteral("/pipe.fifo")).constData(), 0600);

    struct Case {
        QString path;
        bool exists;
    } cases[] = {
        {d + QStringLiteral("/debug.bug"), true},      {d + QStringLiteral("\\debug.bug"), true},
        {d + QStringLiteral("/missing.bug"), false},   {d + QStringLiteral("/.hidden.txt"), false},
        {d + QStringLiteral("/*.txt"), false}, // only a hidden file and a folder match
        {d + QStringLiteral("/folder.txt"), false},    {d + QStringLiteral("/sub"), false},
        {d + QStringLiteral("/*.bug"), true},          {d + QStringLiteral("/debug.???"), true},
        {d + QStringLiteral("/debug.??"), false},      {d + QStringLiteral("/*"), true},
        {d + QStringLiteral("/s*/inner.dat"), false}, // wildcards only in the last part
        {d + QStringLiteral("/sub/*.dat"), true},      {d + QStringLiteral("/link.lnk"), true},
        {d + QStringLiteral("/dirlink.lnk2"), false},  {d + QStringLiteral("/broken.lnk3"), false},
        {d + QStringLiteral("/*.lnk3"), false},        {d + QStringLiteral("/pipe.fifo"), false},
        {d + QStringLiteral("/nowhere/*.bug"), false}, {d + QStringLiteral("/"), false},
        {QStringLiteral("Q:\\debug.bug"), false},      {QString(), false},
    };
    // Folders, FIFOs, dot-files, the root, a path on another drive letter and an empty path all
    // answer false.
    for (const Case& c : cases)
        EXPECT_EQ(FileExists(c.path), c.exists) << c.path.toStdString();
}

// Both separators split paths, but BuildPath trims both parts and joins them with a backslash
// unless the directory already ends in a separator.
TEST(PathTexts, SplitAndJoinOnEitherSeparator) {
    EXPECT_EQ(GetDirectoryPart(QStringLiteral("C:\\a\\b.txt")), QStringLiteral("C:\\a"));
    EXPECT_EQ(GetDirectoryPart(QStringLiteral("/tmp/x/debug.bug")), QStringLiteral("/tmp/x"));
    EXPECT_EQ(GetDirectoryPart(QStringLiteral("b.txt")), QString());
    EXPECT_EQ(GetFileNamePart(QStringLiteral("C:\\a\\b.txt")), QStringLiteral("b.txt"));
    EXPECT_EQ(GetFileNamePart(QStringLiteral("b.txt")), QStringLiteral("b.txt"));
    // A trailing backslash is ignored when finding the parent.
    EXPECT_EQ(GetParentDirectory(QStringLiteral("C:\\a\\b\\")), QStringLiteral("C:\\a"));
    EXPECT_EQ(GetParentDirectory(QStringLiteral("C:\\a\\b")), QStringLiteral("C:\\a"));
    EXPECT_EQ(BuildPath(QStringLiteral(" /tmp/x "), QStringLiteral(" debug.bug ")),
              QStringLiteral("/tmp/x\\debug.bug"));
    EXPECT_EQ(BuildPath(QStringLiteral("/tmp/x/"), QStringLiteral("a")),
              QStringLiteral("/tmp/x/a"));
    EXPECT_EQ(AddBackslash(QStringLiteral("C:\\a")), QStringLiteral("C:\\a\\"));
    EXPECT_EQ(AddBackslash(QStringLiteral("C:\\a\\")), QStringLiteral("C:\\a\\"));
}

// Fields are numbered from 1 and split on the pipe; surrounding spaces are ignored, and an empty,
// non-numeric, zero-numbered or missing field yields the supplied default.
TEST(Texts, FieldsNullsAndReplacement) {
    const QString fields = QStringLiteral("12| 7.5 |TRUE|x||70000");
    EXPECT_EQ(GetFieldInteger(fields, 1, -1), 12);
    EXPECT_EQ(GetFieldInteger(fields, 2, -1), 8); // 7.5 rounds to even
    EXPECT_EQ(GetFieldInteger(fields, 4, -1), -1);
    EXPECT_EQ(GetFieldInteger(fields, 5, -1), -1);
    EXPECT_EQ(GetFieldInteger(fields, 6, -1), -1); // out of 16-bit range
    // GetFieldLong accepts 70000, which GetFieldInteger turns into its default.
    EXPECT_EQ(GetFieldLong(fields, 6, -1), 70000);
    EXPECT_EQ(GetFieldLong(fields, 7, -9), -9);
    EXPECT_EQ(GetFieldLong(fields, 0, -9), -9);
    EXPECT_TRUE(GetFieldBoolean(fields, 3, false));
    EXPECT_FALSE(GetFieldBoolean(fields, 4, true));
    EXPECT_TRUE(GetFieldBoolean(fields, 9, true));

    EXPECT_EQ(StripNull(QStringLiteral("ab") + QChar(u'\0') + QStringLiteral("cd")),
              QStringLiteral("ab"));
    // DecimalFormat builds a FormatNumber pattern with the given count of zero decimals; a count
    // of zero still keeps the point.
    EXPECT_EQ(DecimalFormat(3), QStringLiteral("0.000"));
    EXPECT_EQ(DecimalFormat(0), QStringLiteral("0."));

    // Null variants are false, numbers are true when nonzero, and texts must read as a boolean or
    // a number; any other text raises error 13.
    EXPECT_FALSE(NullToBoolean(QVariant()));
    EXPECT_FALSE(NullToBoolean(QVariant::fromValue(nullptr)));
    EXPECT_TRUE(NullToBoolean(true));
    EXPECT_TRUE(NullToBoolean(-1));
    EXPECT_FALSE(NullToBoolean(0.0));
    EXPECT_TRUE(NullToBoolean(QStringLiteral("true")));
    EXPECT_FALSE(NullToBoolean(QStringLiteral("0")));
    EXPECT_EQ(ErrorNumber([] { NullToBoolean(QStringLiteral("maybe")); }), 13);

    // ReplaceText is case-sensitive and scans left to right without overlap, so aa in aaa becomes
    // b once, giving ba.
    struct Case {
        const char *text, *find, *replacement, *result;
    } cases[] = {
        {"a%0%b%0%", "%0%", "X", "aXbX"},
        {"%0%", "%0%", "%0%%0%", "%0%%0%"}, // replacements are not searched again
        {"aaa", "aa", "b", "ba"},
        {"Case", "case", "x", "Case"},
        {"text", "", "x", "text"}, // nothing to find: unchanged
        {"", "a", "b", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ReplaceText(QString::fromUtf8(c.text), QString::fromUtf8(c.find),
                              QString::fromUtf8(c.replacement)),
                  QString::fromUtf8(c.result))
            << c.text;
}

// FormatNumber always writes a point and never groups thousands, whatever the pinned locale;
// optional and trailing decimal zeros are dropped, as 2.0 with 0.000 gives 2, while integer zeros
// pad, as 7 with 000 gives 007.
TEST(Texts, NumbersAlwaysUseAPoint) {
    AgentLocale::Pin(QLocale(QLocale::German, QLocale::Germany));
    struct Case {
        double value;
        const char* format;
        const char* text;
    } cases[] = {
        {1.5, "0.000", "1.5"},
        {2.0, "0.000", "2"},
        {1500, "0", "1500"},
        {0.25, "#.##", ".25"},
        {0.25, "0.##", "0.25"},
        {-0.25, "0.0", "-0.3"},
        {1.0000005, "0.000000", "1.000001"}, // rounded on the decimal value
        {2.675, "0.00", "2.68"},
        {0.004, "0.00", "0"},
        {-0.004, "0.00", "0"},
        {99.999, "0.00", "100"},
        {1234567.891, "#,##0.0", "1234567.9"},
        {0, "#.#", "0"},
        {7, "000", "007"},
        {1e-20, "0.000", "0"},
        {123456789012.5, "0", "123456789013"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FormatNumber(c.value, QLatin1String(c.format)), QLatin1String(c.text))
            << c.value << " " << c.format;
    // An exponent format raises error 5.
    EXPECT_EQ(ErrorNumber([] { FormatNumber(1, QStringLiteral("0.0E+0")); }), 5);
    // EXPECT failures do not end the test, so this unpin runs whatever the results above.
    AgentLocale::Unpin();
}

// ValidDirectory falls back to the system temp path for a missing folder, and GetSubdirectories
// lists names sorted, dot-folders included.
TEST(Directories, ExistListDeleteAndFallBack) {
    QTemporaryDir dir, outside;
    const QString d = dir.path();
    QDir(d).mkpath(QStringLiteral("tree/b/deep"));
    QDir(d).mkpath(QStringLiteral("tree/a"));
    QDir(d).mkpath(QStringLiteral("tree/.cache"));
    Touch(d + QStringLiteral("/tree/file"));
    Touch(outside.filePath(QStringLiteral("keep")));
    // The link from inside the tree to a folder outside it checks that DeleteDirectory removes the
    // link without emptying its target.
    QFile::link(outside.path(), d + QStringLiteral("/tree/b/out"));

    EXPECT_TRUE(DirectoryExists(d + QStringLiteral("\\tree")));
    EXPECT_FALSE(DirectoryExists(d + QStringLiteral("/tree/file")));
    EXPECT_FALSE(DirectoryExists(QString()));
    EXPECT_EQ(ValidDirectory(d), d);
    EXPECT_EQ(ValidDirectory(d + QStringLiteral("/none")), QDir::tempPath());
    EXPECT_EQ(GetSubdirectories(d + QStringLiteral("/tree")), (QStringList{".cache", "a", "b"}));
    EXPECT_TRUE(GetSubdirectories(d + QStringLiteral("/none")).isEmpty());

    EXPECT_TRUE(DeleteDirectory(d + QStringLiteral("/tree")));
    EXPECT_FALSE(QDir(d + QStringLiteral("/tree")).exists());
    EXPECT_TRUE(
        QFile::exists(outside.filePath(QStringLiteral("keep")))); // the link was not followed
    // DeleteDirectory refuses an empty path and the root written with either separator.
    EXPECT_FALSE(DeleteDirectory(QString()));
    EXPECT_FALSE(DeleteDirectory(QStringLiteral("/")));
    EXPECT_FALSE(DeleteDirectory(QStringLiteral("\\")));

    // GetShortPath raises error 53 here even though the folder exists.
    EXPECT_EQ(ErrorNumber([&] { GetShortPath(d); }), 53);
}

// The profile path uses a backslash separator; section and key names match regardless of case,
// values read back cut to 4095 characters, and sections and keys list in the order they were
// written.
TEST(Profiles, ReadWriteListAndClear) {
    QTemporaryDir dir;
    const QString file = dir.path() + QStringLiteral("\\agent.ini");
    EXPECT_EQ(GetProfileValue(QStringLiteral("Scan"), QStringLiteral("Distance"), file), QString());
    EXPECT_TRUE(SetProfileValue(QStringLiteral("Scan"), QStringLiteral("Distance"),
                                QStringLiteral("2.5"), file));
    EXPECT_TRUE(SetProfileValue(QStringLiteral("Scan"), QStringLiteral("Slices"),
                                QString(5000, u's'), file));
    EXPECT_TRUE(
        SetProfileValue(QStringLiteral("Other"), QStringLiteral("Key"), QStringLiteral("v"), file));
    EXPECT_EQ(GetProfileValue(QStringLiteral("scan"), QStringLiteral("distance"), file),
              QStringLiteral("2.5"));
    EXPECT_EQ(GetProfileValue(QStringLiteral("Scan"), QStringLiteral("Slices"), file),
              QString(4095, u's'));
    EXPECT_EQ(GetProfileSections(file), (QStringList{"Scan", "Other"}));
    EXPECT_EQ(GetProfileKeys(QStringLiteral("Scan"), file), (QStringList{"Distance", "Slices"}));
    // ClearProfile empties an existing file but keeps it, and creates no file for a missing path.
    ClearProfile(file);
    EXPECT_TRUE(GetProfileSections(file).isEmpty());
    EXPECT_TRUE(QFile::exists(dir.filePath(QStringLiteral("agent.ini"))));
    const QString missing = dir.filePath(QStringLiteral("missing.ini"));
    ClearProfile(missing);
    EXPECT_FALSE(QFile::exists(missing));
}

// ExecuteAndWait returns WAIT_OBJECT_0 when the process ends, whatever its exit code, with -1
// still waiting for the end; it returns WAIT_TIMEOUT after the limit in milliseconds, and
// WAIT_FAILED when nothing can be started.
TEST(Processes, WaitForTheEndOrTheTimeLimit) {
    EXPECT_EQ(ExecuteAndWait(QStringLiteral("true"), 10000), WAIT_OBJECT_0);
    EXPECT_EQ(ExecuteAndWait(QStringLiteral("sh -c \"exit 3\""), -1), WAIT_OBJECT_0);
    EXPECT_EQ(ExecuteAndWait(QStringLiteral("sleep 2"), 50), WAIT_TIMEOUT);
    EXPECT_EQ(ExecuteAndWait(QStringLiteral("/nonexistent/program"), 1000), WAIT_FAILED);
    EXPECT_EQ(ExecuteAndWait(QString(), 1000), WAIT_FAILED);
}

// The report's title is a string-resource text, so the English libraries are loaded from the
// build's bin directory, and a handler captures each message as text, options and title instead of
// showing it.
TEST(ErrorReport, ShowsTheDescriptionUnderTheAgentsTitle) {
    TemporaryRegistry registry(QStringLiteral("registry/agent.reg"));
    SetExecutableDirectory(QStringLiteral(MORVANE_BIN_DIR));
    CloseStringResources();
    ResetStringResources();
    qint32 language = 1033;
    SetResourceLanguage(language);
    QStringList shown;
    // The previous handler is restored at the end so later tests show messages the usual way.
    const MessageBoxHandler previous =
        SetMessageBoxHandler([&](const QString& text, qint16 options, const QString& title) {
            shown << QStringLiteral("%1|%2|%3").arg(text).arg(options).arg(title);
            return qint16(1);
        });
    const AgentError error(5000, QStringLiteral("ZARN"), QStringLiteral("It failed."));
    ShowErrorReport(error);
    ShowErrorReport(error, QStringLiteral("Scan"));
    // Options are 16 in both reports, and a given caption is placed before the title with a dash
    // between.
    EXPECT_EQ(shown, (QStringList{"It failed.|16|Measuring Agent",
                                  "It failed.|16|Scan - Measuring Agent"}));
    SetMessageBoxHandler(previous);
    CloseStringResources();
    SetExecutableDirectory(QString());
}
