#pragma once

#include "host/HostConfig.h"

#include <QString>

// The simulated installation's registry: Common\InstallDirectory when the
// simulator runs from an installation, the host's settings key, the machine
// key with a prompt monitor registered under "Monitors", and the user key with
// its touch mode, in a registry store kept in `folder`. The store is installed
// for the whole process, so the agent reads these keys and nothing outside
// the folder is touched.
struct HostRegistrySettings {
    QString tempDirectory;                             // "TempDirectory" of Velmarin\Settings
    QString touchMode = QStringLiteral("Non-Qualify"); // "TouchMode" of the user key
};

// Installs the store in `folder` and writes the keys. Raises AgentError when
// the store cannot be written.
void InstallHostRegistry(const QString& folder, const HostConfig& config,
                        const HostRegistrySettings& settings);
