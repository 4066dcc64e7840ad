/*
 * Tests that InstallHostRegistry, given a temporary folder, a HostConfig and HostRegistrySettings,
 * writes a registry that the scan side's readers then find. The first test reads the monitor
 * subkey by ProgID, the temp directory and the user key's TouchMode. The second test checks that
 * the InstallDirectory value under Common follows the executable directory. Both tests end by
 * calling Registry::UseRegistryStore(nullptr) after their checks.
 */
#include "hostapp/HostRegistry.h"
#include "platform/ExecutableDirectory.h"
#include "platform/RegistryStore.h"
#include "scan/RegistryAccess.h"
#include "support/RegEntry.h"
#include "support/modUtilities.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

TEST(SimRegistry, TheAgentFindsTheSimulatedInstallation) {
    QTemporaryDir folder;
    HostConfig config;
    HostRegistrySettings settings;
    // The surrounding spaces are deliberate: the check below expects TempDirectory to give the
    // value back without them.
    settings.tempDirectory = QStringLiteral("  /tmp/trace  ");
    InstallHostRegistry(folder.path(), config, settings);

    EXPECT_EQ(FindSubkeyByProgID(config.machineKey + QStringLiteral("\\Monitors"),
                                 QStringLiteral("ventrisca.promptmonitor")),
              QStringLiteral("Prompt"));
    EXPECT_EQ(TempDirectory(), QStringLiteral("/tmp/trace"));
    RegEntry user;
    user.OpenKey(config.userKey);
    EXPECT_EQ(user.GetString(QStringLiteral("TouchMode")), QStringLiteral("Non-Qualify"));
    Registry::UseRegistryStore(nullptr);
}

TEST(SimRegistry, AnInstalledSimulatorNamesItsInstallation) {
    const struct {
        const char* exeDir;
        const char* installDirectory; // empty: the value is absent
    } cases[] = {{"/usr/lib/morvane/Bin", "/usr/lib/morvane"}, {"/work/build/bin", ""}};
    // Each case installs into a fresh folder: "/usr/lib/morvane/Bin" must yield its parent
    // "/usr/lib/morvane", while "/work/build/bin" must leave InstallDirectory reading as an empty
    // string.
    for (const auto& c : cases) {
        QTemporaryDir folder;
        SetExecutableDirectory(QString::fromUtf8(c.exeDir));
        InstallHostRegistry(folder.path(), HostConfig(), HostRegistrySettings());
        RegEntry common;
        common.CreateKey(QStringLiteral("Common"));
        EXPECT_EQ(common.GetString(QStringLiteral("InstallDirectory")),
                  QString::fromUtf8(c.installDirectory))
            << c.exeDir;
    }
    // Clears the executable directory set in the loop so that the last case's "/work/build/bin"
    // does not carry into later tests.
    SetExecutableDirectory(QString());
    Registry::UseRegistryStore(nullptr);
}
