/*
 * Points Registry at a folder, then writes three string values under the settings key, the
 * machine's prompt monitor key and the user key. Each RegEntry lives in its own block, so it ends
 * before the next key is created.
 */
#include "sim/SimRegistry.h"

#include "platform/RegistryStore.h"
#include "support/RegEntry.h"

void InstallSimRegistry(const QString& folder, const SimConfig& config, const SimRegistrySettings& settings) {
    Registry::UseRegistryFolder(folder);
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
