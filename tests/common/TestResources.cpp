/*
 * Test helpers: paths into the source fixtures and the build's executable folder, whole-file
 * reads, a registry store in a temporary folder that the process uses while a TemporaryRegistry
 * lives, and a builder of resource-only DLLs from .rc files. TemporaryRegistry fills the store's
 * file from a fixture before handing the store to Registry::UseRegistryStore, and hands it nullptr
 * on destruction. BuildLibrary runs windres and then ld, stops at the first tool that fails, and
 * deletes the intermediate object either way.
 */
#include "TestResources.h"

#include "platform/RegistryStore.h"

#include <QFile>
#include <QProcess>
#include <QStandardPaths>

// MORVANE_SOURCE_DIR is a string literal from the build, joined to the folder literal at compile
// time; relative is appended unchecked.
QString FixturePath(const QString& relative) {
    return QStringLiteral(MORVANE_SOURCE_DIR "/tests/fixtures/") + relative;
}

QString BinPath(const QString& name) {
    return QStringLiteral(MORVANE_BIN_DIR "/") + name;
}

QByteArray ReadFile(const QString& path) {
    QFile f(path);
    // A missing or unreadable file gives the same empty array as an empty file.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

TemporaryRegistry::TemporaryRegistry(const QString& fixture)
    : store(std::make_shared<Registry::FileRegistryStore>(dir.path())) {
    if (!fixture.isEmpty())
        Write(ReadFile(FixturePath(fixture)));
    Registry::UseRegistryStore(store);
}

TemporaryRegistry::~TemporaryRegistry() {
    // Runs before the members are destroyed, so the registry lets go of the store before dir
    // deletes its folder.
    Registry::UseRegistryStore(nullptr);
}

void TemporaryRegistry::Write(const QByteArray& regText) {
    QFile f(store->FilePath());
    // Truncate drops any earlier content; a failed open writes nothing and reports nothing.
    if (f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        f.write(regText);
}

QString BuildLibrary(const QString& rcFile, const QString& dllFile, bool pe32plus) {
    const QString prefix =
        pe32plus ? QStringLiteral("x86_64-w64-mingw32-") : QStringLiteral("i686-w64-mingw32-");
    const QString windres = QStandardPaths::findExecutable(prefix + QStringLiteral("windres"));
    const QString ld = QStandardPaths::findExecutable(prefix + QStringLiteral("ld"));
    // For example, "i686-w64-mingw32-windres or ld not found (...)" when the 32-bit tools are
    // absent.
    if (windres.isEmpty() || ld.isEmpty())
        return prefix + QStringLiteral("windres or ld not found (package binutils-mingw-w64)");
    const QString object = dllFile + QStringLiteral(".o");
    // Answers empty on success; otherwise the program path and its merged output. A run that takes
    // more than 60 s counts as a failure.
    auto run = [](const QString& program, const QStringList& args) -> QString {
        QProcess p;
        p.setProcessChannelMode(QProcess::MergedChannels);
        p.start(program, args);
        if (!p.waitForFinished(60000) || p.exitStatus() != QProcess::NormalExit ||
            p.exitCode() != 0)
            return program + QStringLiteral(": ") + QString::fromLocal8Bit(p.readAll());
        return QString();
    };
    // -c 65001 reads the .rc as UTF-8, and the COFF object it writes is what ld links.
    QString error = run(windres, {QStringLiteral("--preprocessor=cpp"), QStringLiteral("-c"),
                                  QStringLiteral("65001"), rcFile, QStringLiteral("-O"),
                                  QStringLiteral("coff"), QStringLiteral("-o"), object});
    if (error.isEmpty())
        error = run(ld, {QStringLiteral("-shared"), QStringLiteral("-e"), QStringLiteral("0"),
                         QStringLiteral("--dll"), QStringLiteral("-o"), dllFile, object});
    // Removed whether or not either step failed.
    QFile::remove(object);
    return error;
}
