/*
 * Tests RegEntry, the agent's access to keys below a default root, against a temporary file-backed
 * registry loaded from a fixture for each test. SetUp points the executable directory at the build
 * output and loads language 1033 string resources, so error descriptions have known texts.
 * TearDown checks that no store key was left open. The tests cover opening, creating, testing,
 * copying and deleting keys, paths refused before anything is written, length limits on values and
 * subkey names, typed value listing, booleans, per-language values and ProgID removal, each
 * failure raising a numbered AgentError.
 */
#include "common/TestResources.h"

#include "platform/AgentError.h"
#include "platform/ExecutableDirectory.h"
#include "platform/RegistryApi.h"
#include "scan/RegistryAccess.h"
#include "support/RegEntry.h"
#include "support/modStringRes.h"

#include <QDir>
#include <gtest/gtest.h>

using namespace Registry;

namespace {
// The agent's fixture registry, and the English texts for the error descriptions.
class RegEntryTest : public ::testing::Test {
protected:
    // Closing and resetting the string resources first means texts from another test cannot carry
    // over.
    void SetUp() override {
        SetExecutableDirectory(QStringLiteral(MORVANE_BIN_DIR));
        CloseStringResources();
        ResetStringResources();
        qint32 language = 1033;
        SetResourceLanguage(language);
    }
    void TearDown() override {
        // Each RegEntry must have released its store handle by the end of the test; a nonzero
        // count means a key stayed open.
        EXPECT_EQ(registry.Store().OpenKeyCount(), 0) << "a key was left open";
        CloseStringResources();
        // Clearing the executable directory keeps this setting from reaching later tests.
        SetExecutableDirectory(QString());
    }
    // Runs f and answers the error it raises.
    template <typename F> AgentError Raised(F f) {
        try {
            f();
        } catch (const AgentError& e) {
            return e;
        }
        return AgentError(0, QString(), QStringLiteral("nothing raised"));
    }
    // Writes one raw value under SOFTWARE\Brennholt\key through the store directly, bypassing
    // RegEntry, so tests can plant data of exact lengths. The handle is closed at once so
    // TearDown's count stays at zero.
    void Put(const QString& key, const QString& name, quint32 type, const QByteArray& data) {
        HKEY h = 0;
        ASSERT_EQ(registry.Store().CreateKey(HKEY_LOCAL_MACHINE,
                                             QStringLiteral("SOFTWARE\\Brennholt\\") + key,
                                             KEY_ALL_ACCESS, h),
                  ERROR_SUCCESS);
        registry.Store().SetValue(h, name, type, data);
        registry.Store().CloseKey(h);
    }
    // Encodes s as little-endian UTF-16, one two-byte pair per code unit, then appends nuls NUL
    // units. For example, "yes" with 1 gives 8 bytes.
    static QByteArray Utf16(const QString& s, int nuls) {
        QByteArray d;
        for (QChar c : s)
            d.append(char(c.unicode() & 0xFF)).append(char(c.unicode() >> 8));
        return d + QByteArray(2 * nuls, '\0');
    }

    // Folder() names the temporary folder that holds this registry's registry.reg.
    TemporaryRegistry registry{QStringLiteral("registry/agent.reg")};
};
} // namespace

TEST_F(RegEntryTest, ReadsTheAgentsRegistryPlaces) {
    RegEntry reg;
    // Relative paths are taken below DefaultRoot, and no key is open (Key() is 0) until an open or
    // create succeeds.
    EXPECT_EQ(reg.DefaultRoot, QStringLiteral("SOFTWARE\\Brennholt"));
    EXPECT_EQ(reg.Key(), 0u);
    reg.CreateKey(QStringLiteral("Common"));
    EXPECT_EQ(reg.GetString(QStringLiteral("InstallDirectory")),
              QStringLiteral("/nonexistent/brennholt"));
    reg.OpenKey(QStringLiteral("velmarin\\SETTINGS"));
    EXPECT_EQ(reg.GetString(QStringLiteral("tempdirectory")),
              QStringLiteral("  /tmp/morvane trace  "));
    reg.OpenKey(QStringLiteral("Users\\Operator"));
    EXPECT_EQ(reg.GetString(QStringLiteral("TouchMode")), QStringLiteral("Qualify"));
    // A missing value reads as an empty string rather than raising.
    EXPECT_EQ(reg.GetString(QStringLiteral("Missing")), QString());
}

TEST_F(RegEntryTest, FindsThePromptMonitorUnderTheMachineKey) {
    const QString monitors = QStringLiteral("Machines\\Sim\\Monitors");
    RegEntry reg;
    ASSERT_TRUE(reg.TestKey(monitors));
    reg.OpenKey(monitors);
    QStringList names{QStringLiteral("kept")};
    // Query appends subkey names without clearing the list and returns how many it added: 4 names
    // follow "kept".
    EXPECT_EQ(reg.Query(names), 4);
    EXPECT_EQ(names, (QStringList{"kept", "alpha", "Display", "Prompt"}));
    // The scan's lookup over the same store: "ventrisca.promptmonitor" matches.
    EXPECT_EQ(FindSubkeyByProgID(monitors, QStringLiteral("Ventrisca.PromptMonitor")),
              QStringLiteral("Prompt"));
    EXPECT_EQ(FindSubkeyByProgID(monitors, QStringLiteral("Ventrisca.Missing")), QString());
}

TEST_F(RegEntryTest, AKeyThatRefusesWriteAccessCannotBeTestedOrCreated) {
    RegEntry reg;
    reg.OpenKey(QStringLiteral("Users\\Operator"));
    const quint32 open = reg.Key();
    // Each of these answers false without raising, whether the key exists but refuses write access
    // or cannot be found.
    EXPECT_FALSE(reg.TestKey(QStringLiteral("Machines\\Locked\\Monitors")));
    EXPECT_FALSE(reg.TestKey(QStringLiteral("Hidden")));
    EXPECT_FALSE(reg.TestKey(QStringLiteral("Machines\\Nowhere")));
    EXPECT_EQ(reg.Key(), open); // TestKey leaves the open key alone

    // The last level refuses: text 70001 with that name.
    AgentError e = Raised([&] { reg.CreateKey(QStringLiteral("Machines\\Locked\\Monitors")); });
    EXPECT_EQ(e.number, 5000);
    EXPECT_EQ(e.source, QStringLiteral("RegEntry.CreateInternal"));
    EXPECT_EQ(e.description, QStringLiteral("Cannot open registry key Monitors."));
    // A failed CreateKey leaves no key open.
    EXPECT_EQ(reg.Key(), 0u);
    // A level on the way refuses: text 70002 with that name.
    e = Raised([&] { reg.CreateKey(QStringLiteral("Frozen\\New\\Deeper")); });
    EXPECT_EQ(e.number, 5000);
    EXPECT_EQ(e.description, QStringLiteral("Cannot open or create registry key Frozen."));
    // The refusal at Frozen created nothing below it.
    EXPECT_FALSE(reg.TestKey(QStringLiteral("Frozen\\New")));
}

TEST_F(RegEntryTest, OpenKeyFailsWithTheFullPathAndClosesTheKeyBefore) {
    RegEntry reg;
    reg.OpenKey(QStringLiteral("Common"));
    ASSERT_NE(reg.Key(), 0u);
    const AgentError e = Raised([&] { reg.OpenKey(QStringLiteral("Missing\\Key")); });
    EXPECT_EQ(e.number, 5001);
    EXPECT_EQ(e.source, QStringLiteral("RegEntry.OpenInternal"));
    // Unlike CreateKey, which names only the failing level, OpenKey's description carries the full
    // path including DefaultRoot.
    EXPECT_EQ(e.description,
              QStringLiteral("Cannot open registry key SOFTWARE\\Brennholt\\Missing\\Key."));
    EXPECT_EQ(reg.Key(), 0u);
    EXPECT_EQ(reg.GetString(QStringLiteral("InstallDirectory")), QString());
    EXPECT_EQ(Raised([&] { reg.OpenKey(QStringLiteral("Machines\\Locked\\Monitors")); }).number,
              5001);
}

TEST_F(RegEntryTest, HostKeyNamesCannotLeaveTheRoot) {
    RegEntry reg;
    // Parent references, absolute paths and a level starting with a slash are refused by all three
    // calls: TestKey answers false, OpenKey raises 5001 and CreateKey raises 5000.
    for (const QString& key :
         {QStringLiteral("..\\..\\SYSTEM"), QStringLiteral("Machines\\..\\Common"),
          QStringLiteral("/etc"), QStringLiteral("Machines\\/etc")}) {
        EXPECT_FALSE(reg.TestKey(key)) << key.toStdString();
        EXPECT_EQ(Raised([&] { reg.OpenKey(key); }).number, 5001);
        EXPECT_EQ(Raised([&] { reg.CreateKey(key); }).number, 5000);
    }
    // An empty level would name the key it is in: it is refused as a failed open.
    EXPECT_FALSE(reg.TestKey(QStringLiteral("\\Common")));
    EXPECT_EQ(Raised([&] { reg.CreateKey(QStringLiteral("\\Common")); }).number, 5000);
    EXPECT_EQ(reg.Key(), 0u);
    // Afterwards the store folder holds only the registry file and its lock, so no refused name
    // became a file or directory.
    for (const QString& name :
         QDir(registry.Folder()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden))
        EXPECT_TRUE(name == u"registry.reg" || name == u"registry.lock") << name.toStdString();
}

TEST_F(RegEntryTest, EmptyLevelsAndTooDeepPathsAreRefusedBeforeAnythingIsCreated) {
    // A snapshot of the store file, compared after the loop to show that no refused path wrote
    // anything.
    const QByteArray before = ReadFile(registry.Folder() + QStringLiteral("/registry.reg"));
    // 510 levels of d; appending \x makes one level too many, which must be refused.
    const QString deepest = QStringList(510, QStringLiteral("d")).join(u'\\');
    struct Case {
        QString key;
        const char* what;
    };
    const Case refused[] = {
        {QString(50000, u'\\'), "backslashes only"},
        {QStringLiteral("Machines\\\\Sim"), "an empty level inside"},
        {QStringLiteral("Machines\\Sim\\\\"), "an empty level at the end"},
        {deepest + QStringLiteral("\\x"), "one level deeper than a key may be"},
        {QStringList(40000, QStringLiteral("n")).join(u'\\'), "tens of thousands of levels"},
    };
    RegEntry reg;
    for (const Case& c : refused) {
        EXPECT_FALSE(reg.TestKey(c.key)) << c.what;
        const AgentError e = Raised([&] { reg.CreateKey(c.key); });
        EXPECT_EQ(e.number, 5000) << c.what;
        EXPECT_EQ(e.source, QStringLiteral("RegEntry.CreateInternal")) << c.what;
        EXPECT_EQ(reg.Key(), 0u) << c.what;
        // The prompt-monitor lookup creates a missing machine key: it finds nothing.
        EXPECT_EQ(FindSubkeyByProgID(c.key, QStringLiteral("Any.Monitor")), QString()) << c.what;
    }
    // The file is byte-for-byte unchanged, so every refusal came before any level was created.
    EXPECT_EQ(ReadFile(registry.Folder() + QStringLiteral("/registry.reg")), before);
    // The deepest key a path may name (with the root's two levels) opens, and
    // one trailing backslash names the key before it, as an open reads it. (The
    // store makes its levels in one write.)
    Put(deepest, QStringLiteral("Deepest"), REG_SZ, Utf16(QStringLiteral("yes"), 1));
    reg.CreateKey(deepest + u'\\');
    EXPECT_EQ(reg.GetString(QStringLiteral("Deepest")), QStringLiteral("yes"));
}

TEST_F(RegEntryTest, CreateKeyMakesEveryMissingLevelAndLeavesTheDeepestOpen) {
    RegEntry reg;
    reg.CreateKey(QStringLiteral("New\\Middle\\Deep"));
    // CreateKey leaves the deepest level open, so SetString writes there.
    reg.SetString(QStringLiteral("Here"), QStringLiteral("yes"));
    RegEntry check;
    for (const char* key : {"New", "New\\Middle", "New\\Middle\\Deep"})
        EXPECT_TRUE(check.TestKey(QLatin1String(key))) << key;
    check.OpenKey(QStringLiteral("New\\Middle\\Deep"));
    EXPECT_EQ(check.GetString(QStringLiteral("Here")), QStringLiteral("yes"));
    // Kept in the store's file.
    FileRegistryStore again(registry.Folder());
    HKEY h = 0;
    EXPECT_EQ(again.OpenKey(HKEY_LOCAL_MACHINE,
                            QStringLiteral("SOFTWARE\\Brennholt\\New\\Middle\\Deep"), KEY_READ, h),
              ERROR_SUCCESS);
    again.CloseKey(h);
}

TEST_F(RegEntryTest, GetStringTakesAtMost255BytesAndDropsOneNul) {
    Put(QStringLiteral("Values"), QStringLiteral("Fits"), REG_SZ,
        Utf16(QString(254, u'f'), 1)); // 255 bytes
    Put(QStringLiteral("Values"), QStringLiteral("TooLong"), REG_SZ,
        Utf16(QString(255, u't'), 1)); // 256 bytes
    Put(QStringLiteral("Values"), QStringLiteral("FitsBare"), REG_SZ,
        Utf16(QString(255, u'b'), 0)); // 255 bytes
    RegEntry reg;
    EXPECT_EQ(reg.GetString(QStringLiteral("Plain")), QString()); // no key open
    reg.OpenKey(QStringLiteral("Values"));
    EXPECT_EQ(reg.GetString(QStringLiteral("Plain")), QStringLiteral("text"));
    EXPECT_EQ(reg.GetString(QStringLiteral("WithoutNul")), QStringLiteral("abc"));
    // Only one trailing NUL is dropped, so a value ending in two keeps one.
    EXPECT_EQ(reg.GetString(QStringLiteral("TwoNuls")), QStringLiteral("a") + QChar(u'\0'));
    EXPECT_EQ(reg.GetString(QStringLiteral("Fits")), QString(254, u'f'));
    // A value over the limit is discarded whole, not cut short.
    EXPECT_EQ(reg.GetString(QStringLiteral("TooLong")), QString());
    EXPECT_EQ(reg.GetString(QStringLiteral("FitsBare")), QString(255, u'b'));
    // SetString stores no NUL: 255 characters still fit.
    reg.SetString(QStringLiteral("Written"), QString(255, u'w'));
    EXPECT_EQ(reg.GetString(QStringLiteral("Written")), QString(255, u'w'));
}

TEST_F(RegEntryTest, QueryStopsAtANameTooLongForItsBuffer) {
    RegEntry reg;
    QStringList names{QStringLiteral("untouched")};
    EXPECT_EQ(reg.Query(names), 0); // no key open
    EXPECT_EQ(names.size(), 1);
    reg.CreateKey(QStringLiteral("Names\\a"));
    reg.CreateKey(QStringLiteral("Names\\") + QString(255, u'm'));
    reg.CreateKey(QStringLiteral("Names\\") + QString(254, u'k'));
    reg.CreateKey(QStringLiteral("Names\\z"));
    reg.OpenKey(QStringLiteral("Names"));
    names.clear();
    // Subkeys come in the order a, k..., m..., z. The 255-character m name does not fit, and
    // enumeration stops there, so z is never reached and only 2 names are returned.
    EXPECT_EQ(reg.Query(names), 2);
    EXPECT_EQ(names, (QStringList{"a", QString(254, u'k')}));
}

TEST_F(RegEntryTest, TheLimitsCountCharactersNotUtf8Bytes) {
    // A long InstallDirectory or TempDirectory with umlauts reads back whole.
    const QString astral = QString::fromUtf16(u"\U0001F600"); // one character, 4 UTF-8 bytes
    Put(QStringLiteral("Wide"), QStringLiteral("Fits"), REG_SZ, Utf16(QString(254, u'ä'), 1));
    Put(QStringLiteral("Wide"), QStringLiteral("TooLong"), REG_SZ, Utf16(QString(255, u'ä'), 1));
    Put(QStringLiteral("Wide"), QStringLiteral("FitsBare"), REG_SZ, Utf16(QString(255, u'€'), 0));
    // Each of these characters takes two UTF-16 units, so 254 of them with a NUL make 509 units,
    // yet they read back whole: the limit counts characters, not code units either.
    Put(QStringLiteral("Wide"), QStringLiteral("Astral"), REG_SZ, Utf16(astral.repeated(254), 1));
    RegEntry reg;
    reg.OpenKey(QStringLiteral("Wide"));
    EXPECT_EQ(reg.GetString(QStringLiteral("Fits")), QString(254, u'ä'));
    EXPECT_EQ(reg.GetString(QStringLiteral("TooLong")), QString());
    EXPECT_EQ(reg.GetString(QStringLiteral("FitsBare")), QString(255, u'€'));
    EXPECT_EQ(reg.GetString(QStringLiteral("Astral")), astral.repeated(254));

    reg.CreateKey(QStringLiteral("WideNames\\a"));
    reg.CreateKey(QStringLiteral("WideNames\\") + QString(254, u'ä'));
    reg.CreateKey(QStringLiteral("WideNames\\") + QString(255, u'ö'));
    reg.CreateKey(QStringLiteral("WideNames\\ü"));
    reg.OpenKey(QStringLiteral("WideNames"));
    QStringList names;
    // As with ASCII names, enumeration stops at the 255-character ö name and never reaches ü.
    EXPECT_EQ(reg.Query(names), 2);
    EXPECT_EQ(names, (QStringList{"a", QString(254, u'ä')}));
}

TEST_F(RegEntryTest, WritesBooleansAndLanguageValues) {
    RegEntry reg;
    // With no key open, GetBoolean is false.
    EXPECT_FALSE(reg.GetBoolean(QStringLiteral("Plain")));
    reg.OpenKey(QStringLiteral("Values"));
    struct Case {
        const char* stored;
        bool expected;
    } cases[] = {{"", false},    {"0", false}, {"no", false}, {"False", false},
                 {"true", true}, {"1", true},  {"yes", true}, {"anything", true}};
    for (const Case& c : cases) {
        reg.SetString(QStringLiteral("Flag"), QLatin1String(c.stored));
        EXPECT_EQ(reg.GetBoolean(QStringLiteral("Flag")), c.expected) << c.stored;
    }
    EXPECT_EQ(reg.GetString(QStringLiteral("Flag")), QStringLiteral("anything"));
    reg.SetString(QStringLiteral("Flag"), QString()); // an empty text deletes the value
    // DeleteValue returns false because the empty SetString already removed the value.
    EXPECT_FALSE(reg.DeleteValue(QStringLiteral("Flag")));
    reg.SetBoolean(QStringLiteral("Flag"), true);
    // SetBoolean stores the words true and false as text.
    EXPECT_EQ(reg.GetString(QStringLiteral("Flag")), QStringLiteral("true"));
    reg.SetBoolean(QStringLiteral("Flag"), false);
    EXPECT_EQ(reg.GetString(QStringLiteral("Flag")), QStringLiteral("false"));
    EXPECT_TRUE(reg.DeleteValue(QStringLiteral("Flag")));

    // The same value name gives a different text for each language identifier.
    EXPECT_EQ(reg.GetStringInternational(QStringLiteral("Caption"), 1031),
              QStringLiteral("Deutsche Beschriftung"));
    EXPECT_EQ(reg.GetStringInternational(QStringLiteral("Caption"), 1033),
              QStringLiteral("Default caption"));
}

TEST_F(RegEntryTest, SetStringFailsWithItsOwnError) {
    RegEntry reg;
    // No key is open, so the write fails, and the error names the value rather than a key.
    AgentError e = Raised([&] { reg.SetString(QStringLiteral("Name"), QStringLiteral("v")); });
    EXPECT_EQ(e.number, 5002);
    EXPECT_EQ(e.source, QStringLiteral("RegEntry.SetValue"));
    EXPECT_EQ(e.description, QStringLiteral("Cannot write registry value Name."));
}

TEST_F(RegEntryTest, QueryValuesListsNamesAndData) {
    RegEntry reg;
    QList<QPair<QString, QVariant>> values{{QStringLiteral("old"), 1}};
    // Without an open key, QueryValues clears the list and returns 0, unlike Query, which leaves
    // its list alone.
    EXPECT_EQ(reg.QueryValues(values), 0);
    EXPECT_TRUE(values.isEmpty());
    reg.OpenKey(QStringLiteral("Values"));
    // Each entry pairs a name with data converted by its type: text, a 32-bit number, a list of
    // strings, or raw bytes.
    ASSERT_EQ(reg.QueryValues(values), 8);
    EXPECT_EQ(values[0], qMakePair(QStringLiteral("Plain"), QVariant(QStringLiteral("text"))));
    EXPECT_EQ(values[5], qMakePair(QStringLiteral("Count"), QVariant(quint32(42))));
    EXPECT_EQ(values[6].second.toStringList(), (QStringList{"a", "b"}));
    EXPECT_EQ(values[7].second.toByteArray(), QByteArray("\xde\xad\xbe\xef"));
}

TEST_F(RegEntryTest, CopyAndDeleteKeysWithTheirSubkeys) {
    RegEntry reg;
    reg.OpenKey(QStringLiteral("Machines\\Sim"));
    // Copy duplicates the open key with its subkeys and values at another path below the root.
    reg.Copy(QStringLiteral("Machines\\Copy"));
    RegEntry check;
    check.OpenKey(QStringLiteral("Machines\\Copy\\Monitors\\Prompt"));
    EXPECT_EQ(check.GetString(QStringLiteral("ProgID")), QStringLiteral("ventrisca.promptmonitor"));

    // Into its own subtree: the copy holds the key as it was, once.
    reg.Copy(QStringLiteral("Machines\\Sim\\Inner"));
    EXPECT_TRUE(check.TestKey(QStringLiteral("Machines\\Sim\\Inner\\Monitors\\alpha")));
    EXPECT_FALSE(check.TestKey(QStringLiteral("Machines\\Sim\\Inner\\Inner")));

    reg.OpenKey(QStringLiteral("Machines"));
    EXPECT_TRUE(reg.DeleteKey(QStringLiteral("Copy")));
    // Deleting the copy leaves the source key in place.
    EXPECT_FALSE(check.TestKey(QStringLiteral("Machines\\Copy")));
    EXPECT_TRUE(check.TestKey(QStringLiteral("Machines\\Sim\\Monitors")));
    // A subtree holding a key that refuses writing stays.
    EXPECT_FALSE(reg.DeleteKey(QStringLiteral("Locked")));
    EXPECT_TRUE(check.TestKey(QStringLiteral("Machines\\Locked")));
    // An empty name returns false.
    EXPECT_FALSE(reg.DeleteKey(QString()));
}

TEST_F(RegEntryTest, ClassIdentifiersAndProgIDRemoval) {
    RegEntry reg;
    // GetClassID reads the class identifier registered for a ProgID; an unknown ProgID gives an
    // empty string.
    EXPECT_EQ(reg.GetClassID(QStringLiteral("AgentMorvane.Measure")),
              QStringLiteral("{6D1F3A20-0000-4000-8000-00000000A001}"));
    EXPECT_EQ(reg.GetClassID(QStringLiteral("No.Such")), QString());
    // RemoveProgID raises nothing for an unknown ProgID. The checks below show that it also
    // removed the matching CLSID and TypeLib entries, while the TypeLib key itself and another
    // object's entry stay.
    reg.RemoveProgID(QStringLiteral("AgentMorvane.Measure"));
    reg.RemoveProgID(QStringLiteral("No.Such"));
    EXPECT_EQ(reg.GetClassID(QStringLiteral("AgentMorvane.Measure")), QString());
    RegEntry classes;
    // Reassigning DefaultRoot lets a second RegEntry look below SOFTWARE\Classes.
    classes.DefaultRoot = QStringLiteral("SOFTWARE\\Classes");
    EXPECT_FALSE(classes.TestKey(QStringLiteral("CLSID\\{6D1F3A20-0000-4000-8000-00000000A001}")));
    EXPECT_FALSE(
        classes.TestKey(QStringLiteral("TypeLib\\{6D1F3A20-0000-4000-8000-00000000B001}")));
    EXPECT_TRUE(classes.TestKey(QStringLiteral("TypeLib")));
    EXPECT_TRUE(classes.TestKey(QStringLiteral("Other.Object\\Clsid")));
}
