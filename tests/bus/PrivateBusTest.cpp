// The run's own bus daemon: its routine goes to the log, its real errors to
// standard error.
#include "bus/PrivateBus.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QFile>
#include <QTemporaryDir>
#include <cstdio>
#include <gtest/gtest.h>
#include <unistd.h>

namespace {

// Standard error of this process, caught in a file while it lives.
class CaughtStderr {
public:
    explicit CaughtStderr(const QString& path) {
        std::fflush(stderr);
        saved = dup(2);
        FILE* f = std::fopen(path.toLocal8Bit().constData(), "w");
        dup2(fileno(f), 2);
        std::fclose(f);
    }
    ~CaughtStderr() {
        std::fflush(stderr);
        dup2(saved, 2);
        close(saved);
    }

private:
    int saved = -1;
};

// The file's bytes after `text` was written to it (empty text: as it is).
QByteArray fileText(const QString& path, const QByteArray& text = {}) {
    QFile f(path);
    if (!text.isEmpty() && f.open(QIODevice::WriteOnly))
        f.write(text), f.close();
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

TEST(PrivateBus, RoutineGoesToTheLogAndAFailedActivationToStandardError) {
    QTemporaryDir dir;
    // A service whose program is missing: its activation is routine, its failure is not.
    ASSERT_FALSE(fileText(dir.filePath(QStringLiteral("Morvane.Test.Missing.service")),
                          "[D-BUS Service]\nName=Morvane.Test.Missing\nExec=/nonexistent/x\n")
                     .isEmpty());
    const QString log = dir.filePath(QStringLiteral("bus.log"));
    const QString caught = dir.filePath(QStringLiteral("stderr.txt"));
    {
        CaughtStderr stderrToFile(caught);
        PrivateBus bus(dir.path(), QProcessEnvironment::systemEnvironment(), log);
        {
            QDBusConnection c = QDBusConnection::connectToBus(bus.Address(), QStringLiteral("privatebus-test"));
            ASSERT_TRUE(c.isConnected());
            c.interface()->startService(QStringLiteral("Morvane.Test.Missing"));
        }
        QDBusConnection::disconnectFromBus(QStringLiteral("privatebus-test"));
    }
    const QByteArray logText = fileText(log), errText = fileText(caught);
    EXPECT_TRUE(logText.contains("Activating service name='Morvane.Test.Missing'")) << logText.constData();
    EXPECT_FALSE(logText.contains("failed")) << logText.constData();
    EXPECT_TRUE(errText.contains("Activated service 'Morvane.Test.Missing' failed")) << errText.constData();
    EXPECT_FALSE(errText.contains("Activating service")) << errText.constData();
}
