#include "hostapp/HostRegistry.h"

#include "platform/ExecutableDirectory.h"
#include "platform/RegistryStore.h"
#include "support/RegEntry.h"

void InstallHostRegistry(const QString& folder, const HostConfig& config,
                        const HostRegistrySettings& settings) {
    Registry::UseRegistryFolder(folder);
    // An installed simulator names its installation, as the agent's own store
    // does; a build tree has none and keeps the libraries beside the executable.
    if (const QString install = InstallationDirectory(); !install.isEmpty()) {
        RegEntry entry;
        entry.CreateKey(QStringLiteral("Common"));
        entry.SetString(QStringLiteral("InstallDirectory"), install);
    }
    {
        RegEntry entry;
        entry.CreateKey(QStringLiteral("Velmarin\\Settings"));
        entry.SetString(QStringLiteral("TempDirectory"), settings.tempDirectory);
    }
    {
        RegEntry entry;
        entry.CreateKey(config.machineKey + QStringLiteral("\\Monitors\\Prompt"));
        entry.SetString(QStringLiteral("ProgID"), QStringLiteral("Ventrisca.PromptMonitor"));
    }
    {
        RegEntry entry;
        entry.CreateKey(config.userKey);
        entry.SetString(QStringLiteral("TouchMode"), settings.touchMode);
    }
}
