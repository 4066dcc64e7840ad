#include "platform/RegistryStore.h"

#include "platform/FileRegistryStore.h"

#include <QDir>

namespace Registry {

namespace {
struct Selection {
    std::shared_ptr<RegistryStore> installed;
    std::shared_ptr<FileRegistryStore> fallback;
};

Selection& selection() {
    static Selection s;
    return s;
}
} // namespace

QString RegistryFolder() {
    const QString chosen = qEnvironmentVariable(kRegistryEnvironmentVariable);
    if (!chosen.isEmpty())
        return chosen;
    QString config = qEnvironmentVariable("XDG_CONFIG_HOME");
    if (config.isEmpty())
        config = QDir::homePath() + QStringLiteral("/.config");
    return config + QStringLiteral("/morvane/registry");
}

RegistryStore& CurrentRegistryStore() {
    Selection& s = selection();
    if (s.installed)
        return *s.installed;
    const QString folder = RegistryFolder();
    if (!s.fallback || s.fallback->Folder() != folder)
        s.fallback = std::make_shared<FileRegistryStore>(folder);
    return *s.fallback;
}

void UseRegistryStore(std::shared_ptr<RegistryStore> store) {
    selection().installed = std::move(store);
}

void UseRegistryFolder(const QString& folder) {
    UseRegistryStore(std::make_shared<FileRegistryStore>(folder));
}

} // namespace Registry
