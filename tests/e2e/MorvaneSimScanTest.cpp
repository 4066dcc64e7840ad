// `morvane-sim scan` as `make demo` runs it: the summary and every output.
#include "E2E.h"

#include <QFile>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>

TEST(MorvaneSimScan, TheBareCommandScansTheWaveAndWritesEveryOutput) {
    QTemporaryDir dir;
    QProcess sim;
    sim.start(QStringLiteral(MORVANE_BIN_DIR "/morvane-sim"),
              {QStringLiteral("scan"), QStringLiteral("--out"), dir.path()});
    ASSERT_TRUE(sim.waitForFinished(300000));
    const QString out = QString::fromUtf8(sim.readAllStandardOutput());
    const QString err = QString::fromUtf8(sim.readAllStandardError());
    ASSERT_EQ(sim.exitCode(), 0) << out.toStdString() << err.toStdString();
    for (const char* line : {"Part:", "Pattern:", "Scans:", "Points:", "Touches:", "Time:",
                             "Deviation:", "the scan ran to its normal finish"})
        EXPECT_TRUE(out.contains(QString::fromLatin1(line))) << line << "\n" << out.toStdString();

    QFile csv(dir.filePath(QStringLiteral("points.csv")));
    ASSERT_TRUE(csv.open(QIODevice::ReadOnly));
    const QList<QByteArray> rows = csv.readAll().split('\n');
    EXPECT_EQ(rows.first(), QByteArray("scan,x,y,z,i,j,k,compensated"));
    EXPECT_GT(rows.size(), 1000);
    EXPECT_TRUE(out.contains(QStringLiteral("Points:     %1").arg(rows.size() - 2)))
        << out.toStdString();
    EXPECT_TRUE(QFile::exists(dir.filePath(QStringLiteral("ball-centres.ncc"))));
    EXPECT_GT(QFile(dir.filePath(QStringLiteral("commands.jsonl"))).size(), 0);
    EXPECT_EQ(QImage(dir.filePath(QStringLiteral("contour.png"))).size(), QSize(1200, 900));

    // The private bus daemon's routine stays off the console, in its log.
    EXPECT_FALSE(out.contains(QStringLiteral("dbus-daemon")) || err.contains(QStringLiteral("dbus-daemon")))
        << out.toStdString() << err.toStdString();
    QFile busLog(dir.filePath(QStringLiteral("bus.log")));
    ASSERT_TRUE(busLog.open(QIODevice::ReadOnly));
    EXPECT_TRUE(busLog.readAll().contains("Successfully activated service 'AgentMorvane.Measure'"));
}

namespace {
struct SimRun {
    int exitCode = -1;
    QString out;
};

SimRun runSim(const QStringList& arguments) {
    QProcess sim;
    sim.start(QStringLiteral(MORVANE_BIN_DIR "/morvane-sim"), arguments);
    SimRun run;
    if (sim.waitForFinished(300000))
        run.exitCode = sim.exitCode();
    run.out = QString::fromUtf8(sim.readAllStandardOutput() + sim.readAllStandardError());
    return run;
}

QByteArray readAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}
} // namespace

TEST(MorvaneSimScan, DebugWritesTheTraceAndTheOperatorDecidesAboutAnExistingOne) {
    QTemporaryDir dir;
    const QString trace = dir.filePath(QStringLiteral("debug.bug"));
    const QStringList small = {QStringLiteral("scan"), QStringLiteral("--part"), QStringLiteral("plane"),
                               QStringLiteral("--scans"), QStringLiteral("2"), QStringLiteral("--trace-dir"),
                               dir.path()};

    SimRun run = runSim(small);
    ASSERT_EQ(run.exitCode, 0) << run.out.toStdString();
    EXPECT_FALSE(QFile::exists(trace)); // without --debug nothing is traced

    run = runSim(small + QStringList{QStringLiteral("--debug")});
    ASSERT_EQ(run.exitCode, 0) << run.out.toStdString();
    const QByteArray first = readAll(trace);
    EXPECT_TRUE(first.startsWith("*****     From MeasureNeighborPoints \r\n")) << first.left(80).toStdString();
    EXPECT_TRUE(first.contains("\r\n +++++     +++++"));

    run = runSim(small + QStringList{QStringLiteral("--debug"), QStringLiteral("--trace-answer"), QStringLiteral("no")});
    ASSERT_EQ(run.exitCode, 0) << run.out.toStdString();
    EXPECT_EQ(readAll(trace).size(), 2 * first.size()); // appended

    run = runSim(small + QStringList{QStringLiteral("--debug"), QStringLiteral("--trace-answer"), QStringLiteral("yes")});
    ASSERT_EQ(run.exitCode, 0) << run.out.toStdString();
    EXPECT_EQ(readAll(trace).size(), first.size()); // emptied first

    run = runSim(small + QStringList{QStringLiteral("--debug"), QStringLiteral("--traced")});
    ASSERT_EQ(run.exitCode, 0) << run.out.toStdString();
    const QByteArray traced = readAll(trace);
    EXPECT_TRUE(traced.contains(" *****       Before the first point      *****"));
    EXPECT_TRUE(traced.contains("\r\n* P3   "));
    EXPECT_FALSE(traced.contains("P0: VT")); // the contour scan's lines are not in it
}
