#pragma once

// The agent in its own process under a private bus that this test binary
// starts (and ends): activation finds morvane-agent through the service file
// the build wrote, and the agents read this binary's registry folder.

#include "TestHost.h"
#include "bus/PrivateBus.h"
#include "host/Host.h"
#include "hostapp/HostRegistry.h"
#include "hostapp/ProcessRun.h"
#include "platform/EventWait.h"
#include "platform/RegistryStore.h"
#include "sim/PlanePart.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcessEnvironment>
#include <QTimer>
#include <functional>
#include <gtest/gtest.h>
#include <memory>

// Dispatches events until `done` or `ms` have passed; answers whether it is done.
inline bool WaitFor(const std::function<bool()>& done, int ms) {
    QElapsedTimer clock;
    clock.start();
    QTimer tick;
    tick.start(20); // only bounds the test's wait; the code under test waits on events
    bool now = done();
    while (!now && clock.elapsed() < ms) {
        DispatchPendingEvents();
        now = done();
    }
    return now;
}

class BusTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("MORVANE_AGENT_WINDOWS"), QStringLiteral("none"));
        bus = new PrivateBus(QStringLiteral(MORVANE_BIN_DIR "/../share/dbus-1/services"),
                             environment);
        connection = new QDBusConnection(
            QDBusConnection::connectToBus(bus->Address(), QStringLiteral("host")));
    }
    static void TearDownTestSuite() {
        delete connection;
        connection = nullptr;
        QDBusConnection::disconnectFromBus(QStringLiteral("host"));
        delete bus;
        bus = nullptr;
    }

    void SetUp() override {
        ASSERT_TRUE(connection->isConnected());
        HostRegistrySettings settings;
        settings.tempDirectory = QDir::tempPath();
        InstallHostRegistry(qEnvironmentVariable(Registry::kRegistryEnvironmentVariable), config,
                           settings);
    }

    std::shared_ptr<TestHost> makeHost() {
        auto part = std::make_shared<PlanePart>(Vec3{0, 0, 0}, Vec3{0, 0, 1});
        return std::make_shared<TestHost>(part, config);
    }

    static ScanRequest smallScan() {
        ScanRequest request;
        request.pattern.start = {0, 0, 0};
        request.pattern.direction = {10, 0, 0};
        request.pattern.end = {10, 6, 0};
        request.pattern.distance = 1;
        request.pattern.scans = 3;
        request.timeoutMs = 60000;
        return request;
    }

    // The process id behind a unique bus name, 0 when it has left.
    static uint pidOf(const QString& service) {
        auto reply = connection->interface()->servicePid(service);
        return reply.isValid() ? reply.value() : 0;
    }

    // Processes of morvane-agent serving this test binary's bus.
    static int agentProcesses() {
        int count = 0;
        const QByteArray address = bus->Address().toLocal8Bit();
        for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
            bool number = false;
            entry.toInt(&number);
            if (!number)
                continue;
            QFile cmd(QStringLiteral("/proc/%1/cmdline").arg(entry));
            if (!cmd.open(QIODevice::ReadOnly) || !cmd.readAll().contains("morvane-agent"))
                continue;
            QFile env(QStringLiteral("/proc/%1/environ").arg(entry));
            if (env.open(QIODevice::ReadOnly) && env.readAll().contains(address))
                ++count;
        }
        return count;
    }

    static bool processGone(uint pid) {
        if (pid == 0)
            return true;
        QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
        if (!stat.open(QIODevice::ReadOnly))
            return true;
        const QList<QByteArray> fields = stat.readAll().split(' ');
        return fields.size() > 2 && fields[2] == "Z";
    }

    SimConfig config;
    static inline PrivateBus* bus = nullptr;
    static inline QDBusConnection* connection = nullptr;
};
