// Where an installed program finds its installation, and the store a fresh
// installation starts with.
#include "platform/ExecutableDirectory.h"
#include "platform/FileRegistryStore.h"
#include "platform/RegistryStore.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtEndian>
#include <gtest/gtest.h>

using namespace Registry;

namespace {
// Points the default store at a folder and the executable at a directory for
// the test's life.
class InstalledProgram {
public:
    // Saves the variable before overwriting it so the destructor can put it back.
    // UseRegistryStore(nullptr) makes the next CurrentRegistryStore() open the folder given here.
    InstalledProgram(const QString& exeDir, const QString& storeFolder)
        : saved(qgetenv(kRegistryEnvironmentVariable)) {
        SetExecutableDirectory(exeDir);
        UseRegistryStore(nullptr);
        qputenv(kRegistryEnvironmentVariable, QFile::encodeName(storeFolder));
    }
    // Clears the executable directory, then restores the variable, or removes it if it was unset
    // before.
    ~InstalledProgram() {
        SetExecutableDirectory(QString());
        if (saved.isNull())
            qunsetenv(kRegistryEnvironmentVariable);
        else
            qputenv(kRegistryEnvironmentVariable, saved);
    }

private:
    QByteArray saved;
};

// Common\InstallDirectory of the default store, or nothing when absent.
std::optional<QString> installDirectory() {
    RegistryStore& store = CurrentRegistryStore();
    HKEY key = 0;
    if (store.OpenKey(HKEY_LOCAL_MACHINE, QStringLiteral("SOFTWARE\\Brennholt\\Common"), KEY_READ,
                      key) != ERROR_SUCCESS)
        return std::nullopt;
    quint32 type = 0;
    QByteArray data;
    const qint32 status = store.QueryValue(key, QStringLiteral("InstallDirectory"), type, data);
    store.CloseKey(key);
    // A value of any other type counts as absent too.
    if (status != ERROR_SUCCESS || type != REG_SZ)
        return std::nullopt;
    QString text;
    // Reads little-endian UTF-16 two bytes at a time and ignores an odd last byte. Trailing NUL
    // units are then dropped, so the terminator doesn't end up in the text.
    for (qsizetype i = 0; i + 1 < data.size(); i += 2)
        text += QChar(qFromLittleEndian<quint16>(data.constData() + i));
    while (text.endsWith(QChar(0)))
        text.chop(1);
    return text;
}
} // namespace

TEST(Installation, IsTheFolderWhoseBinHoldsTheProgram) {
    // The installation is the parent of a directory named exactly Bin. A lowercase bin, a longer
    // name or a deeper directory gives an empty string. Quotes and backslashes in the path pass
    // through unchanged.
    const struct {
        const char* exeDir;
        const char* installation;
    } cases[] = {
        {"/usr/lib/morvane/Bin", "/usr/lib/morvane"},
        {"/opt/with \"quote\\/Bin", "/opt/with \"quote\\"},
        {"/Bin", "/"},
        {"/work/build/bin", ""}, // a build tree: no installation
        {"/usr/lib/morvane/Binaries", ""},
        {"/usr/lib/morvane/Bin/x", ""},
    };
    for (const auto& c : cases) {
        SetExecutableDirectory(QString::fromUtf8(c.exeDir));
        EXPECT_EQ(InstallationDirectory(), QString::fromUtf8(c.installation)) << c.exeDir;
    }
    // Cleared so later tests don't see this directory.
    SetExecutableDirectory(QString());
}

TEST(Installation, AFreshStoreNamesTheInstallationOfTheProgramThatOpensIt) {
    QTemporaryDir root;
    // The folder name holds a quote and a backslash, both characters the .reg text form escapes,
    // so the value must come back unchanged.
    const QString installation = root.filePath(QStringLiteral("inst \"x\"\\y"));
    const QString store = root.filePath(QStringLiteral("store"));
    InstalledProgram program(installation + QStringLiteral("/Bin"), store);
    // The first use of a store whose file doesn't exist yet writes InstallDirectory, taken from
    // the executable's directory, and creates the file.
    EXPECT_EQ(installDirectory(), installation);
    EXPECT_TRUE(QFileInfo::exists(store + QStringLiteral("/registry.reg")));
}

TEST(Installation, NeitherABuildTreeNorAnExistingStoreIsSeeded) {
    QTemporaryDir root;
    {
        const QString store = root.filePath(QStringLiteral("built"));
        InstalledProgram program(root.filePath(QStringLiteral("build/bin")), store);
        // A build tree has no installation, so the store is neither seeded nor written.
        EXPECT_EQ(installDirectory(), std::nullopt);
        EXPECT_FALSE(QFileInfo::exists(store + QStringLiteral("/registry.reg")));
    }
    {
        // A user who removed the value keeps it removed.
        const QString store = root.filePath(QStringLiteral("existing"));
        ASSERT_TRUE(QDir().mkpath(store));
        const QByteArray text = "Windows Registry Editor Version 5.00\n\n"
                                "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Brennholt\\Common]\n";
        QFile file(store + QStringLiteral("/registry.reg"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text);
        file.close();
        // The file exists before the store opens, so nothing is added even though it lacks the
        // value, and its bytes stay exactly as written.
        InstalledProgram program(root.filePath(QStringLiteral("inst/Bin")), store);
        EXPECT_EQ(installDirectory(), std::nullopt);
        QFile again(store + QStringLiteral("/registry.reg"));
        ASSERT_TRUE(again.open(QIODevice::ReadOnly));
        EXPECT_EQ(again.readAll(), text);
    }
}
