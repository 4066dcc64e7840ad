/*
 * Picks the registry store the whole process works with, keeping the choice in one function-local
 * static that the three public calls share. A store installed by UseRegistryStore or
 * UseRegistryFolder always wins. Without one, CurrentRegistryStore builds a file store in
 * RegistryFolder() on first use. It builds a new one whenever that folder differs from the cached
 * store's folder, and seeds each new store before handing it out.
 */
#include "platform/RegistryStore.h"

#include "platform/ExecutableDirectory.h"
#include "platform/FileRegistryStore.h"

#include <QDir>
#include <QFileInfo>

namespace Registry {

namespace {
// installed wins whenever it is set; fallback is kept only to be compared by folder, so a new file
// store is made only when the folder changes.
struct Selection {
    std::shared_ptr<RegistryStore> installed;
    std::shared_ptr<FileRegistryStore> fallback;
};

Selection& selection() {
    static Selection s;
    return s;
}

} // namespace

// The language libraries are then found there whichever program reads them.
// The import is one locked write, so a racing process loses nothing.
void SeedFreshStore(FileRegistryStore& store) {
    const QString install = InstallationDirectory();
    // An empty installation directory or an existing store file leaves the store untouched.
    if (install.isEmpty() || QFileInfo::exists(store.FilePath()))
        return;
    QString quoted = install;
    // Escapes backslashes before quotes, as the .reg string syntax needs: doing quotes first would
    // double the backslash just added. Example: C:\a"b becomes C:\\a\"b.
    quoted.replace(u'\\', QStringLiteral("\\\\")).replace(u'"', QStringLiteral("\\\""));
    const QString text = QStringLiteral("Windows Registry Editor Version 5.00\n\n"
                                        "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Brennholt\\Common]\n"
                                        "\"InstallDirectory\"=\"%1\"\n")
                             .arg(quoted);
    store.Import(text.toUtf8());
}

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
    // Example: when the environment variable changes between calls, the folder no longer matches
    // the cached store, so a fresh store is built and seeded.
    if (!s.fallback || s.fallback->Folder() != folder) {
        s.fallback = std::make_shared<FileRegistryStore>(folder);
        SeedFreshStore(*s.fallback);
    }
    return *s.fallback;
}

void UseRegistryStore(std::shared_ptr<RegistryStore> store) {
    selection().installed = std::move(store);
}

void UseRegistryFolder(const QString& folder) {
    UseRegistryStore(std::make_shared<FileRegistryStore>(folder));
}

} // namespace Registry
