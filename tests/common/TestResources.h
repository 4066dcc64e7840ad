#pragma once

// Helpers for tests of the registry store and the language libraries.

#include "platform/FileRegistryStore.h"

#include <QString>
#include <QTemporaryDir>
#include <memory>

// A file in tests/fixtures.
QString FixturePath(const QString& relative);

// A file in the build's executable folder (build/bin), e.g. a shipped library.
QString BinPath(const QString& name);

// A registry store in a temporary folder, used by the whole process while the
// object lives. When a fixture (.reg, relative to tests/fixtures) is given, the
// store starts with its content.
class TemporaryRegistry {
public:
    explicit TemporaryRegistry(const QString& fixture = QString());
    ~TemporaryRegistry();
    TemporaryRegistry(const TemporaryRegistry&) = delete;
    TemporaryRegistry& operator=(const TemporaryRegistry&) = delete;

    QString Folder() const { return dir.path(); }
    Registry::FileRegistryStore& Store() { return *store; }
    // Writes .reg text (UTF-8) as the store's file.
    void Write(const QByteArray& regText);

private:
    QTemporaryDir dir;
    std::shared_ptr<Registry::FileRegistryStore> store;
};

// Builds a resource-only library from an .rc file with Debian's MinGW tools,
// as PE32 or (pe32plus) PE32+. Answers an empty text on success, else what the
// tools reported.
QString BuildLibrary(const QString& rcFile, const QString& dllFile, bool pe32plus = false);

// Reads a whole file (empty when it cannot be read).
QByteArray ReadFile(const QString& path);
