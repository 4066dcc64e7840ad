// morvane-sim with the agent in its own process: the same outputs as in
// process, and neither side hangs or leaves a process when the other is killed.
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <csignal>
#include <gtest/gtest.h>

namespace {
const QString kSim = QStringLiteral(MORVANE_BIN_DIR "/morvane-sim");
const QStringList kSmallPlane = {
    QStringLiteral("--part"),  QStringLiteral("plane"),       QStringLiteral("--start"),
    QStringLiteral("0,0,0"),   QStringLiteral("--direction"), QStringLiteral("10,0,0"),
    QStringLiteral("--end"),   QStringLiteral("10,6,0"),      QStringLiteral("--distance"),
    QStringLiteral("1"),       QStringLiteral("--scans"),     QStringLiteral("4"),
    QStringLiteral("--plane"), QStringLiteral("XY")};

QByteArray readAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// The summary without the lines that name the run's time and folder.
QStringList summary(const QByteArray& out) {
    QStringList lines;
    for (const QString& line : QString::fromUtf8(out).split(u'\n'))
        if (!line.startsWith(QStringLiteral("Time:")) && !line.contains(QStringLiteral("  (")))
            lines << line;
    return lines;
}

qint64 parentOf(qint64 pid) {
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray text = stat.readAll();
    const QList<QByteArray> f = text.mid(text.lastIndexOf(')') + 2).split(' ');
    return f.value(1).toLongLong();
}

bool alive(qint64 pid) {
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return false;
    const QByteArray text = stat.readAll();
    return text.mid(text.lastIndexOf(')') + 2, 1) != "Z";
}

// The agent task process of the run `root`: served by the private bus that
// root started (found by the bus's folder in the agent's environment).
// `chain` gets the bus daemon and the agent factory. 0 when none runs yet.
qint64 agentTaskOf(qint64 root, QList<qint64>* chain) {
    QByteArray folder;
    qint64 daemon = 0;
    QList<qint64> agents;
    for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        const qint64 pid = entry.toLongLong();
        if (pid <= 0)
            continue;
        const QByteArray cmd = readAll(QStringLiteral("/proc/%1/cmdline").arg(pid));
        if (cmd.contains("dbus-daemon") && parentOf(pid) == root) {
            const qsizetype at = cmd.indexOf("--config-file=");
            const qsizetype slash = cmd.lastIndexOf('/', cmd.indexOf('\0', at));
            folder = cmd.mid(at + 14, slash - at - 14);
            daemon = pid;
        } else if (cmd.contains("morvane-agent")) {
            agents << pid;
        }
    }
    if (folder.isEmpty())
        return 0;
    qint64 task = 0, factory = 0;
    for (qint64 pid : agents) {
        if (!readAll(QStringLiteral("/proc/%1/environ").arg(pid)).contains(folder))
            continue;
        if (readAll(QStringLiteral("/proc/%1/cmdline").arg(pid)).contains("--task"))
            task = pid;
        else
            factory = pid;
    }
    if (chain)
        *chain = {daemon, factory};
    return task;
}

bool waitUntil(const std::function<bool()>& done, int ms) {
    QElapsedTimer clock;
    clock.start();
    while (!done() && clock.elapsed() < ms)
        QThread::msleep(20); // polls another process's state; nothing of ours waits on it
    return done();
}

// Starts a scan of the small plane at 20 mm/s (slow enough to be caught in
// the middle) with its outputs in `out`; answers its agent task process once
// it runs (0 when none came within 20 s), `chain` the bus and the factory.
// With `tmp`, the run makes its temporary folders there.
qint64 startSlowScan(QProcess& sim, const QString& out, QList<qint64>* chain,
                     const QString& tmp = QString()) {
    if (!tmp.isEmpty()) {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("TMPDIR"), tmp);
        sim.setProcessEnvironment(environment);
    }
    sim.start(kSim,
              QStringList{QStringLiteral("scan"), QStringLiteral("--speed"), QStringLiteral("20")} +
                  kSmallPlane + QStringList{QStringLiteral("--out"), out});
    qint64 agent = 0;
    if (sim.waitForStarted())
        waitUntil([&] { return (agent = agentTaskOf(sim.processId(), chain)) != 0; }, 20000);
    return agent;
}
} // namespace

TEST(MorvaneSimProcess, GivesTheSameOutputsAsInProcess) {
    struct Case {
        QStringList options;
        int exitCode;
    };
    QStringList refused = kSmallPlane;
    refused[5] = QStringLiteral("0,0,0"); // the direction point on the start: the agent says no
    const Case cases[] = {{kSmallPlane, 0}, {refused, 1}};
    for (const Case& c : cases) {
        QTemporaryDir a, b;
        QProcess process, inproc;
        process.start(kSim, QStringList{QStringLiteral("scan")} + c.options +
                                QStringList{QStringLiteral("--out"), a.path()});
        inproc.start(kSim, QStringList{QStringLiteral("scan"), QStringLiteral("--agent"),
                                       QStringLiteral("inproc")} +
                               c.options + QStringList{QStringLiteral("--out"), b.path()});
        ASSERT_TRUE(process.waitForFinished(60000));
        ASSERT_TRUE(inproc.waitForFinished(60000));
        EXPECT_EQ(process.exitCode(), c.exitCode) << process.readAllStandardError().toStdString();
        EXPECT_EQ(inproc.exitCode(), c.exitCode);
        EXPECT_EQ(summary(process.readAllStandardOutput()),
                  summary(inproc.readAllStandardOutput()));
        for (const char* name :
             {"ball-centres.ncc", "points.csv", "commands.jsonl", "contour.png", "cloud.ply"}) {
            const QString file = QString::fromLatin1(name);
            EXPECT_EQ(readAll(a.filePath(file)), readAll(b.filePath(file))) << name;
        }
    }
}

TEST(MorvaneSimProcess, AKilledAgentEndsTheRunWithAFailureAndNoProcessLeft) {
    QTemporaryDir out;
    QProcess sim;
    QList<qint64> chain;
    const qint64 agent = startSlowScan(sim, out.path(), &chain);
    ASSERT_NE(agent, 0);
    QThread::msleep(300); // into the scan
    ::kill(pid_t(agent), SIGKILL);
    QElapsedTimer clock;
    clock.start();
    ASSERT_TRUE(sim.waitForFinished(10000)) << "morvane-sim hangs";
    EXPECT_NE(sim.exitCode(), 0);
    EXPECT_TRUE(sim.readAllStandardError().contains("left the bus"));
    // The factory and the bus end with the run.
    ASSERT_EQ(chain.size(), 2);
    EXPECT_NE(chain[0], 0);
    EXPECT_NE(chain[1], 0);
    for (qint64 pid : chain)
        EXPECT_TRUE(waitUntil([pid] { return !alive(pid); }, 3000)) << pid;
}

TEST(MorvaneSimProcess, AKilledHostEndsItsAgentWithinASecondAndLeavesTheDataFileWhole) {
    // A killed host cannot remove its temporary folders: they go with this one.
    QTemporaryDir tmp, out;
    QProcess sim;
    QList<qint64> chain;
    const qint64 agent = startSlowScan(sim, out.path(), &chain, tmp.path());
    ASSERT_NE(agent, 0);
    const QString data = out.filePath(QStringLiteral("ball-centres.ncc"));
    ASSERT_TRUE(waitUntil([&] { return readAll(data).count('\n') >= 3; }, 20000));
    ::kill(pid_t(sim.processId()), SIGKILL);
    sim.waitForFinished(5000);
    EXPECT_TRUE(waitUntil([agent] { return !alive(agent); }, 1500))
        << "the agent outlived its host";
    const QByteArray text = readAll(data);
    EXPECT_TRUE(text.endsWith('\n'));
    EXPECT_GE(text.count('\n'), 3);
    // The bus (it ends with its owner) and the factory follow.
    ASSERT_EQ(chain.size(), 2);
    EXPECT_NE(chain[1], 0);
    for (qint64 pid : chain)
        EXPECT_TRUE(waitUntil([pid] { return !alive(pid); }, 3000)) << pid;
}

// Stopped by SIGINT or SIGTERM, the run ends in order: it says so, its agent
// and its bus go, and its temporary folders (the registry's, the services',
// the bus's) are removed.
TEST(MorvaneSimProcess, StoppedBySignalItEndsInOrderAndLeavesNoTemporaryFolder) {
    for (const int signal : {SIGINT, SIGTERM}) {
        SCOPED_TRACE(signal == SIGINT ? "SIGINT" : "SIGTERM");
        QTemporaryDir tmp, out;
        QProcess sim;
        QList<qint64> chain;
        const qint64 agent = startSlowScan(sim, out.path(), &chain, tmp.path());
        ASSERT_NE(agent, 0);
        EXPECT_FALSE(QDir(tmp.path()).entryList({QStringLiteral("morvane-sim-*")}).isEmpty());
        ::kill(pid_t(sim.processId()), signal);
        ASSERT_TRUE(sim.waitForFinished(10000)) << "morvane-sim hangs";
        EXPECT_EQ(sim.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(sim.exitCode(), 128 + signal);
        EXPECT_TRUE(sim.readAllStandardError().contains("stopped by"));
        for (qint64 pid : chain + QList<qint64>{agent})
            EXPECT_TRUE(waitUntil([pid] { return !alive(pid); }, 3000)) << pid;
        // Qt's runtime folder of the user (runtime-USER) is not the run's.
        QStringList left = QDir(tmp.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
        left.removeIf([](const QString& name) { return name.startsWith(u"runtime-"); });
        EXPECT_TRUE(left.isEmpty()) << left.join(u' ').toStdString();
    }
}
