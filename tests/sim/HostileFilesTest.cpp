// Part files, STL meshes and command logs named on the command line are read
// only when they are regular files: a FIFO nobody writes to, a device or a
// link to one is refused at once instead of blocking or filling the memory.
#include "host/CommandLog.h"
#include "sim/MeshPart.h"
#include "sim/PartFile.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <stdexcept>
#include <sys/stat.h>

TEST(HostileFiles, PartsMeshesAndLogsMustBeRegularFiles) {
    QTemporaryDir dir;
    const QString fifo = dir.filePath(QStringLiteral("part.json"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    ASSERT_EQ(::mkfifo(QFile::encodeName(dir.filePath(QStringLiteral("mesh.stl"))).constData(), 0600), 0);
    ASSERT_TRUE(QFile::link(QStringLiteral("/dev/zero"), dir.filePath(QStringLiteral("zero.stl"))));
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("folder.stl")));
    for (const char* name : {"mesh.stl", "zero.stl", "folder.stl"}) {
        const QString json = dir.filePath(QStringLiteral("names-%1.json").arg(QLatin1String(name)));
        QFile f(json);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray("{\"type\": \"stl\", \"file\": \"") + name + "\"}");
    }
    const QString paths[] = {
        fifo,
        dir.filePath(QStringLiteral("mesh.stl")),
        dir.filePath(QStringLiteral("zero.stl")),
        dir.filePath(QStringLiteral("names-mesh.stl.json")),
        dir.filePath(QStringLiteral("names-zero.stl.json")),
        dir.filePath(QStringLiteral("names-folder.stl.json")),
    };
    for (const QString& path : paths) {
        try {
            ReadPartFile(path);
            ADD_FAILURE() << "read " << path.toStdString();
        } catch (const PartFileError& e) {
            EXPECT_TRUE(e.text.contains(QStringLiteral("cannot be read (not a regular file)")))
                << e.text.toStdString();
        }
    }
    EXPECT_THROW(ReadCommandLog(fifo), std::runtime_error);
    EXPECT_THROW(ReadCommandLog(dir.filePath(QStringLiteral("zero.stl"))), std::runtime_error);
}
