/*
 * Installs the simulated registry into a temporary folder, then checks through the agent's own
 * lookups that the prompt monitor, the temp directory with its spaces trimmed, and the user's
 * touch mode are found.
 */
#include "scan/RegistryAccess.h"
#include "sim/SimRegistry.h"
#include "platform/RegistryStore.h"
#include "support/RegEntry.h"
#include "support/modUtilities.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

TEST(SimRegistry, TheAgentFindsTheSimulatedInstallation) {
    QTemporaryDir folder;
    SimConfig config;
    SimRegistrySettings settings;
    settings.tempDirectory = QStringLiteral("  /tmp/trace  ");
    InstallSimRegistry(folder.path(), config, settings);

    EXPECT_EQ(FindSubkeyByProgID(config.machineKey + QStringLiteral("\\Monitors"),
                                 QStringLiteral("ventrisca.promptmonitor")),
              QStringLiteral("Prompt"));
    EXPECT_EQ(TempDirectory(), QStringLiteral("/tmp/trace"));
    RegEntry user;
    user.OpenKey(config.userKey);
    EXPECT_EQ(user.GetString(QStringLiteral("TouchMode")), QStringLiteral("Non-Qualify"));
    // Detaches the store the install put in place, so later tests in the process do not use the
    // temporary folder's registry.
    Registry::UseRegistryStore(nullptr);
}
