// What a stop and a crash look like from the host, from the command line:
// `morvane-sim scan --cancel-after N` presses the cancel window's button after
// N points, and a pattern typed below the surface drives the probe into the
// part, which the simulated machine stops (or, told so, only logs).
#include "E2E.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

namespace {
struct SimRun {
    int exitCode = -1;
    QString out;
    QString err;
};

SimRun runSim(const QStringList& arguments) {
    QProcess sim;
    sim.start(QStringLiteral(MORVANE_BIN_DIR "/morvane-sim"), arguments);
    SimRun run;
    if (sim.waitForFinished(300000) && sim.exitStatus() == QProcess::NormalExit)
        run.exitCode = sim.exitCode();
    run.out = QString::fromUtf8(sim.readAllStandardOutput());
    run.err = QString::fromUtf8(sim.readAllStandardError());
    return run;
}

QString readAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}
} // namespace

TEST(SimStops, CancelAfterStopsTheScanAndTheTaskEndsAsCancelled) {
    QTemporaryDir dir;
    const QString log = dir.filePath(QStringLiteral("log.jsonl"));
    const SimRun run = runSim({QStringLiteral("scan"), QStringLiteral("--part"),
                               QStringLiteral("plane"), QStringLiteral("--cancel-after"),
                               QStringLiteral("30"), QStringLiteral("--log"), log,
                               // in process: the operator's click on the cancel window
                               QStringLiteral("--agent"), QStringLiteral("inproc")});
    EXPECT_EQ(run.exitCode, 1) << run.out.toStdString() << run.err.toStdString();
    EXPECT_TRUE(run.out.contains(QStringLiteral("Points:     30\n"))) << run.out.toStdString();
    EXPECT_TRUE(run.out.contains(QStringLiteral("the agent ended the task as cancelled")))
        << run.out.toStdString();
    const QString text = readAll(log);
    EXPECT_TRUE(text.contains(QStringLiteral("{\"cmd\": \"MN\""))) << text.right(400).toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("{\"agentComplete\": true}")));
}

TEST(SimStops, ACollisionStopsTheMachineOrIsLoggedAndTheRunFails) {
    // The built-in plane is z = 0; the pattern lies 10 mm inside it, so the
    // first neighbour touch approaches through the material.
    const QStringList below = {
        QStringLiteral("scan"),       QStringLiteral("--part"),      QStringLiteral("plane"),
        QStringLiteral("--start"),    QStringLiteral("-20,-15,-10"), QStringLiteral("--direction"),
        QStringLiteral("20,-15,-10"), QStringLiteral("--end"),       QStringLiteral("20,15,-10"),
        QStringLiteral("--plane"),    QStringLiteral("XY"),          QStringLiteral("--scans"),
        QStringLiteral("2")};
    for (const char* mode : {"stop", "warn"}) {
        SCOPED_TRACE(mode);
        QTemporaryDir dir;
        const QString log = dir.filePath(QStringLiteral("log.jsonl"));
        const SimRun run =
            runSim(below + QStringList{QStringLiteral("--collisions"), QString::fromLatin1(mode),
                                       QStringLiteral("--log"), log});
        EXPECT_EQ(run.exitCode, 1) << run.out.toStdString() << run.err.toStdString();
        EXPECT_TRUE(run.out.contains(QStringLiteral("Result:     collision at (")))
            << run.out.toStdString();
        EXPECT_TRUE(run.err.contains(QStringLiteral("collision at ("))) << run.err.toStdString();
        const QString text = readAll(log);
        if (QLatin1String(mode) == QLatin1String("stop")) {
            // The host's own error event, then nothing but the tear-down's end event.
            EXPECT_TRUE(text.contains(QStringLiteral("\"MorvaneHost\", \"collision at (")) ||
                        text.contains(QStringLiteral("\"MorvaneHost\",\"collision at (")))
                << text.right(600).toStdString();
            EXPECT_TRUE(run.out.contains(QStringLiteral("Collisions: 1 (")));
            EXPECT_FALSE(text.contains(QStringLiteral("agentComplete")));
        } else {
            // The machine goes on and the agent ends the task itself.
            EXPECT_TRUE(text.contains(QStringLiteral("{\"warning\": \"collision at (")));
            EXPECT_TRUE(run.out.contains(QStringLiteral("the machine went on")));
            EXPECT_TRUE(text.contains(QStringLiteral("{\"agentComplete\": ")));
        }
    }
    const SimRun bad =
        runSim({QStringLiteral("scan"), QStringLiteral("--collisions"), QStringLiteral("ignore")});
    EXPECT_EQ(bad.exitCode, 2);
    EXPECT_TRUE(bad.err.contains(QStringLiteral("--collisions")));
    const SimRun badCount =
        runSim({QStringLiteral("scan"), QStringLiteral("--cancel-after"), QStringLiteral("-3")});
    EXPECT_EQ(badCount.exitCode, 2);
    EXPECT_TRUE(badCount.err.contains(QStringLiteral("--cancel-after")));
}
