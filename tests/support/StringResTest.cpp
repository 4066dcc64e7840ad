/*
 * Exercises the string-resource module, which maps message numbers to texts held in per-language
 * libraries named by a prefix and a range base, such as ENU71000.DLL. Each test copies chosen
 * prebuilt libraries into a temporary folder set as the executable's directory and points the
 * registry's install directory at a second, empty folder. It then calls Start to reset the module
 * and pick a language before reading texts. The fixture closes resources around every test and
 * afterwards checks that no registry key stays open, so each test relies on SetUp and TearDown
 * running around it.
 */
#include "common/TestResources.h"

#include "platform/AgentError.h"
#include "platform/ExecutableDirectory.h"
#include "platform/Locale.h"
#include "platform/ResourceLibraries.h"
#include "support/modStringRes.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {
// Text answered in place of a message when the library for its range cannot be found; tests
// compare against it to tell a missing library from a missing entry.
const QString kNotFound = QStringLiteral("Error: Resource File Not Found");

// Every message number the agent uses.
const qint32 kNumbers[] = {70000, 70001, 70002, 70003, 70005, 70008, 70013, 70018, 70019, 71000,
                           71001, 71002, 71003, 71004, 71005, 71006, 71007, 71008, 71010, 71011,
                           71012, 71013, 71014, 71015, 71016, 71017, 71018, 71019, 71020, 71021,
                           71022, 71023, 71024, 71025, 71026, 71027, 71028, 71029, 71030, 71031,
                           71032, 71033, 71034, 71035, 71036, 71037, 71038};

// The executable's folder is a temporary one holding the chosen libraries;
// the registry's install directory is another, empty one.
class StringResTest : public ::testing::Test {
protected:
    // Closing first discards any libraries or language left by an earlier test, so each test
    // begins in the inactive state where every text is empty.
    void SetUp() override {
        CloseStringResources();
        SetExecutableDirectory(exe.path());
        SetInstallDirectory(install.path());
    }
    // Restores the executable directory and the locale pin so later tests in the binary see
    // defaults; the open-key check catches any lookup that leaves a registry key open.
    void TearDown() override {
        CloseStringResources();
        SetExecutableDirectory(QString());
        AgentLocale::Unpin();
        EXPECT_EQ(registry.Store().OpenKeyCount(), 0);
    }
    // Copies each named prebuilt library from the build's bin folder into dir, and reports the
    // name of any file whose copy fails.
    void Ship(const QString& dir, std::initializer_list<const char*> names) {
        for (const char* name : names)
            ASSERT_TRUE(QFile::copy(BinPath(QLatin1String(name)), dir + u'/' + QLatin1String(name)))
                << name;
    }
    // Writes a registry holding the Common key with InstallDirectory set to dir; the module
    // searches that directory's Bin folder for libraries it cannot find beside the executable.
    void SetInstallDirectory(const QString& dir) {
        registry.Write("Windows Registry Editor Version "
                       "5.00\n\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Brennholt\\Common]\n"
                       "\"InstallDirectory\"=\"" +
                       dir.toUtf8() + "\"\n");
    }
    // ResetStringResources is what activates lookups: before it, or after CloseStringResources,
    // every text is empty, as the first test shows.
    static void Start(qint32 language) {
        ResetStringResources();
        SetResourceLanguage(language);
    }
    // Returns the AgentError thrown while reading number, or an error numbered 0 described as
    // nothing raised when the call returns normally, so a test can compare fields without its own
    // try block.
    static AgentError RaisedBy(qint32 number) {
        try {
            ResString(number);
        } catch (const AgentError& e) {
            return e;
        }
        return AgentError(0, QString(), QStringLiteral("nothing raised"));
    }

    // exe is the folder set as the executable's directory and install the one named in the
    // registry; QTemporaryDir deletes both when the fixture is destroyed.
    QTemporaryDir exe, install;
    TemporaryRegistry registry;
};
} // namespace

// Texts stay empty until Start activates the module, and again after CloseStringResources, even
// with the libraries present.
TEST_F(StringResTest, BeforeActivationEveryTextIsEmpty) {
    Ship(exe.path(), {"ENU70000.DLL", "ENU71000.DLL"});
    EXPECT_EQ(ResString(71001), QString());
    EXPECT_EQ(ResStringFormat(71020, {1, 2}), QString());
    Start(1033);
    EXPECT_EQ(ResString(71001), QStringLiteral("Contour Mapping"));
    CloseStringResources();
    EXPECT_EQ(ResString(71001), QString());
}

TEST_F(StringResTest, TheShippedLibrariesAnswerEveryNumberInEnglishAndGerman) {
    Ship(exe.path(), {"ENU70000.DLL", "ENU71000.DLL", "DEU70000.DLL", "DEU71000.DLL"});
    Start(1033);
    EXPECT_EQ(ResString(71001), QStringLiteral("Contour Mapping"));
    qint32 german = 1031;
    // SetResourceLanguage may rewrite its argument, as a later test shows by reading back the
    // adjusted value, so a named variable is passed rather than a literal.
    EXPECT_TRUE(SetResourceLanguage(german));
    EXPECT_EQ(ResString(71001), QStringLiteral("Konturaufnahme"));
    for (qint32 language : {1033, 1031}) {
        SetResourceLanguage(language);
        for (qint32 n : kNumbers) {
            const QString text = ResString(n);
            // Empty text, the not-found text, or text containing the number itself all fail here,
            // because the module's fallback for a missing entry contains the requested number.
            EXPECT_FALSE(text.isEmpty() || text == kNotFound || text.contains(QString::number(n)))
                << language << ": " << n;
        }
    }
    // A number between them that the agent does not use.
    SetResourceLanguage(german);
    // Numbers absent from a library get a fallback built from that library's own base entry, which
    // is why the 71000 and 70000 libraries word it differently.
    EXPECT_EQ(ResString(71009), QStringLiteral("Konturtext 71009 fehlt in der Sprachbibliothek."));
    EXPECT_EQ(ResString(70004), QStringLiteral("Text 70004 fehlt in der Sprachbibliothek."));
    // A language asked for by the caller, the current one unchanged.
    EXPECT_EQ(ResString(71001, 1033), QStringLiteral("Contour Mapping"));
    // The language can also be given as text holding the number; a text that is not a number, such
    // as English, raises error 13 instead of falling back.
    EXPECT_EQ(ResString(71001, QStringLiteral("1033")), QStringLiteral("Contour Mapping"));
    EXPECT_EQ(ResString(71001), QStringLiteral("Konturaufnahme"));
    try {
        ResString(71001, QStringLiteral("English"));
        ADD_FAILURE() << "no error";
    } catch (const AgentError& e) {
        EXPECT_EQ(e.number, 13);
    }
}

// Language 0 is rewritten to 1033 in the caller's variable, while the unknown 2048 is kept as
// given but still reads the English library.
TEST_F(StringResTest, LanguageZeroAndUnknownLanguagesAreEnglish) {
    Ship(exe.path(), {"ENU71000.DLL", "DEU71000.DLL"});
    ResetStringResources();
    qint32 language = 0;
    SetResourceLanguage(language);
    EXPECT_EQ(language, 1033);
    EXPECT_EQ(ResString(71001), QStringLiteral("Contour Mapping"));
    language = 2048;
    SetResourceLanguage(language);
    EXPECT_EQ(language, 2048);
    EXPECT_EQ(ResString(71001), QStringLiteral("Contour Mapping"));
}

// Texts are cached per language: once read, a library file may vanish, and reselecting the same
// language keeps the cache, while switching releases every loaded library.
TEST_F(StringResTest, TheSameLanguageKeepsItsLibrariesAnotherReleasesThem) {
    Ship(exe.path(), {"ENU70000.DLL", "ENU71000.DLL", "DEU71000.DLL"});
    const int before = ResourceLibraries::LoadedLibraryCount();
    Start(1033);
    EXPECT_EQ(ResString(71001), QStringLiteral("Contour Mapping"));
    EXPECT_EQ(ResString(70005), QStringLiteral("Cancel"));
    EXPECT_EQ(ResString(71002), QStringLiteral("Starting Point"));
    // Two libraries are loaded, one per range read; 71002 reuses the 71000 library that 71001
    // loaded.
    EXPECT_EQ(ResourceLibraries::LoadedLibraryCount(), before + 2);
    // Cached: the files are no longer needed.
    QFile::remove(exe.filePath(QStringLiteral("ENU71000.DLL")));
    qint32 english = 1033;
    SetResourceLanguage(english);
    EXPECT_EQ(ResString(71001), QStringLiteral("Contour Mapping"));
    qint32 german = 1031;
    SetResourceLanguage(german);
    // Switching to German has already released both English libraries; the German one is loaded
    // only on the next read.
    EXPECT_EQ(ResourceLibraries::LoadedLibraryCount(), before);
    EXPECT_EQ(ResString(71001), QStringLiteral("Konturaufnahme"));
    SetResourceLanguage(english);
    // Back in English the cache is gone and the deleted file cannot be reloaded, while the 70000
    // library still on disk loads again.
    EXPECT_EQ(ResString(71001), kNotFound);
    EXPECT_EQ(ResString(70005), QStringLiteral("Cancel"));
    ResetStringResources();
    EXPECT_EQ(ResourceLibraries::LoadedLibraryCount(), before);
}

// A missing library yields the not-found text for every number in its range, formatted requests
// included, and the failure is not remembered.
TEST_F(StringResTest, AbsentLibrariesAnswerTheFixedTextAndAreLookedForAgain) {
    Ship(exe.path(), {"ENU70000.DLL"});
    Start(1033);
    EXPECT_EQ(ResString(70005), QStringLiteral("Cancel"));
    EXPECT_EQ(ResString(71001), kNotFound);
    EXPECT_EQ(ResStringFormat(71020, {QStringLiteral("a"), QStringLiteral("b")}), kNotFound);
    qint32 german = 1031;
    SetResourceLanguage(german);
    EXPECT_EQ(ResString(70005), kNotFound);
    EXPECT_EQ(ResString(70000), kNotFound);
    // Nothing was remembered: a library that appears is found at the next request.
    Ship(exe.path(), {"DEU71000.DLL"});
    EXPECT_EQ(ResString(71001), QStringLiteral("Konturaufnahme"));
}

// With no library beside the executable, the Bin folder under the registry's install directory is
// searched; the lookup must close the registry key it opened.
TEST_F(StringResTest, LibrariesAreFoundInTheInstallDirectoryBinFolder) {
    ASSERT_TRUE(QDir(install.path()).mkdir(QStringLiteral("Bin")));
    Ship(install.filePath(QStringLiteral("Bin")), {"DEU71000.DLL"});
    Start(1031);
    EXPECT_EQ(ResString(71001), QStringLiteral("Konturaufnahme"));
    EXPECT_EQ(registry.Store().OpenKeyCount(), 0);
}

// With no Common key at all, looking up the install directory creates the key instead of failing;
// the text is still not found because no library exists anywhere.
TEST_F(StringResTest, TheCommonKeyIsCreatedWhenMissing) {
    registry.Write("Windows Registry Editor Version 5.00\n");
    Start(1033);
    EXPECT_EQ(ResString(71001), kNotFound);
    EXPECT_TRUE(
        registry.Store().Export().contains("[HKEY_LOCAL_MACHINE\\SOFTWARE\\Brennholt\\Common]"));
}

TEST_F(StringResTest, ARegistryFailureEndsWithItsOwnError) {
    // The libraries are nowhere and the key Common refuses write access: the
    // error's description needs a library that is missing too.
    registry.Write("Windows Registry Editor Version "
                   "5.00\n\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Brennholt\\Common]\n"
                   ";@access=read\n");
    Start(1033);
    AgentError e = RaisedBy(71001);
    // The registry failure keeps number 5000 and the source of the failing step, but its
    // description is itself a 70000-range text, so here it is the not-found text.
    EXPECT_EQ(e.number, 5000);
    EXPECT_EQ(e.source, QStringLiteral("RegEntry.CreateInternal"));
    EXPECT_EQ(e.description, kNotFound);
    // With the 70000 library beside the executable the description is its text.
    Ship(exe.path(), {"ENU70000.DLL"});
    e = RaisedBy(71001);
    EXPECT_EQ(e.number, 5000);
    EXPECT_EQ(e.description, QStringLiteral("Cannot open registry key Common."));
    // A refusing level on the way gives text 70002.
    registry.Write(
        "Windows Registry Editor Version 5.00\n\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Brennholt]\n"
        ";@access=read\n");
    e = RaisedBy(71001);
    EXPECT_EQ(e.number, 5000);
    EXPECT_EQ(e.description, QStringLiteral("Cannot open or create registry key Brennholt."));
}

// BuildLibrary compiles the fixture resource script into the English 71000 library and returns an
// empty string on success, so these checks probe encoding, length and fallback rules rather than
// the shipped texts.
TEST_F(StringResTest, ALibraryBuiltOnTheSpotReadsBackEveryEntry) {
    ASSERT_EQ(BuildLibrary(FixturePath(QStringLiteral("strings/Fixture.rc")),
                           exe.filePath(QStringLiteral("ENU71000.DLL"))),
              QString());
    Start(1033);
    EXPECT_EQ(ResString(71001), QStringLiteral("Grüße aus Köln – ß, Ελληνικά, 日本語"));
    // A longer entry comes back cut to its first 1023 characters.
    EXPECT_EQ(ResString(71002), QStringLiteral("0123456789").repeated(150).left(1023));
    EXPECT_EQ(ResString(71004), QStringLiteral("ab")); // ends at the first NUL
    // A character outside the 16-bit range survives as a surrogate pair inside the text.
    EXPECT_EQ(ResString(71005), QStringLiteral("ab😀c"));
    EXPECT_EQ(ResString(71006), QStringLiteral("Tab\there, \"quotes\" and a line\nbreak"));
    EXPECT_EQ(ResString(71016), QStringLiteral("second block"));
    // A missing entry falls back to the range's base entry, here 71000, with %0% replaced by the
    // requested number; reading the base entry itself shows the placeholder unfilled.
    EXPECT_EQ(ResString(71009), QStringLiteral("Fixture text 71009 is missing."));
    EXPECT_EQ(ResString(71000), QStringLiteral("Fixture text %0% is missing."));
    // The base text itself is missing in another block of the same library.
    EXPECT_EQ(ResString(71999), QStringLiteral("Fixture text 71999 is missing."));
}

// ResStringFormat replaces %0%, %1% and so on in entry 71020, one pass per argument, in argument
// order.
TEST_F(StringResTest, PlaceholdersAreFilledInOrder) {
    Ship(exe.path(), {"ENU71000.DLL"});
    Start(1033);
    const QString tail = QStringLiteral(" are the same point. Please enter different points.");
    EXPECT_EQ(ResStringFormat(71020, {QStringLiteral("a"), QStringLiteral("b")}),
              QStringLiteral("a and b") + tail);
    // An argument holding a later placeholder is filled by the later pass.
    EXPECT_EQ(ResStringFormat(71020, {QStringLiteral("%1%"), QStringLiteral("b")}),
              QStringLiteral("b and b") + tail);
    // With no arguments every placeholder remains as written.
    EXPECT_EQ(ResStringFormat(71020), QStringLiteral("%0% and %1%") + tail);
    // An omitted argument, or one without a text form, leaves its placeholder.
    EXPECT_EQ(ResStringFormat(71020, {QVariant(), QStringLiteral("b")}),
              QStringLiteral("%0% and b") + tail);
    EXPECT_EQ(ResStringFormat(71020, {QVariantList{1, 2}, true}),
              QStringLiteral("%0% and True") + tail);
    // Numbers are written in the pinned locale, so 1.5 becomes 1,5 in German; TearDown removes the
    // pin.
    AgentLocale::Pin(QLocale(QLocale::German, QLocale::Germany));
    EXPECT_EQ(ResStringFormat(71020, {1.5, 71009}), QStringLiteral("1,5 and 71009") + tail);
}

// Fixture entry 71003 holds %0% through %9%; an eleventh argument has nothing to fill, and
// arguments not given leave their placeholders.
TEST_F(StringResTest, TenPlaceholdersAtMost) {
    ASSERT_EQ(BuildLibrary(FixturePath(QStringLiteral("strings/Fixture.rc")),
                           exe.filePath(QStringLiteral("ENU71000.DLL"))),
              QString());
    Start(1033);
    QVariantList eleven;
    for (int i = 0; i < 11; ++i)
        eleven << QStringLiteral("<%1>").arg(i);
    EXPECT_EQ(ResStringFormat(71003, eleven),
              QStringLiteral("<0> <1> <2> <3> <4> <5> <6> <7> <8> <9>"));
    EXPECT_EQ(ResStringFormat(71003, {QStringLiteral("a"), QStringLiteral("b")}),
              QStringLiteral("a b %2% %3% %4% %5% %6% %7% %8% %9%"));
}

// ResourceRangeBase truncates toward zero to a multiple of 1000, so 71005 gives 71000, 999 gives 0
// and -1500 gives -1000.
TEST_F(StringResTest, RangeBasesAndReferences) {
    const std::pair<qint32, qint32> bases[] = {
        {71005, 71000}, {70018, 70000}, {71000, 71000}, {999, 0}, {-1500, -1000}};
    for (const auto& [n, base] : bases)
        EXPECT_EQ(ResourceRangeBase(n), base) << n;
    Ship(exe.path(), {"ENU71000.DLL"});
    Start(1033);
    // An @ followed by a number reads that message; of the other cases, the one-character texts
    // return unchanged, and the rest, the empty text included, return in square brackets.
    EXPECT_EQ(ResStringRef(QStringLiteral("@71001")), QStringLiteral("Contour Mapping"));
    EXPECT_EQ(ResStringRef(QStringLiteral("x")), QStringLiteral("x"));
    EXPECT_EQ(ResStringRef(QStringLiteral("@")), QStringLiteral("@"));
    EXPECT_EQ(ResStringRef(QStringLiteral("@abc")), QStringLiteral("[@abc]"));
    EXPECT_EQ(ResStringRef(QStringLiteral("plain")), QStringLiteral("[plain]"));
    EXPECT_EQ(ResStringRef(QString()), QStringLiteral("[]"));
}
