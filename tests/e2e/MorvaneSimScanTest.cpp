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
    // The default scan of the wave runs in full, hence the 300 s limit.
    ASSERT_TRUE(sim.waitForFinished(300000));
    const QString out = QString::fromUtf8(sim.readAllStandardOutput());
    const QString err = QString::fromUtf8(sim.readAllStandardError());
    // Both streams are read before the exit code is checked, so a failure shows everything the
    // simulator printed.
    ASSERT_EQ(sim.exitCode(), 0) << out.toStdString() << err.toStdString();
    for (const char* line : {"Part:", "Pattern:", "Scans:", "Points:", "Touches:", "Time:",
                             "Deviation:", "Surface:", "the scan ran to its normal finish"})
        EXPECT_TRUE(out.contains(QString::fromLatin1(line))) << line << "\n" << out.toStdString();

    QFile csv(dir.filePath(QStringLiteral("points.csv")));
    ASSERT_TRUE(csv.open(QIODevice::ReadOnly));
    // Splitting on '\n' puts the header first and, after the file's final newline, leaves an empty
    // last item.
    const QList<QByteArray> rows = csv.readAll().split('\n');
    EXPECT_EQ(rows.first(), QByteArray("scan,x,y,z,i,j,k,compensated,surface_x,surface_y,"
                                       "surface_z,surface_i,surface_j,surface_k,normal_from"));
    EXPECT_GT(rows.size(), 1000);
    // So the point count is rows.size() - 2: a header, 1200 points and the trailing empty item
    // give 1202 items and "Points:     1200".
    EXPECT_TRUE(out.contains(QStringLiteral("Points:     %1").arg(rows.size() - 2)))
        << out.toStdString();
    EXPECT_TRUE(QFile::exists(dir.filePath(QStringLiteral("ball-centres.ncc"))));
    EXPECT_GT(QFile(dir.filePath(QStringLiteral("commands.jsonl"))).size(), 0);
    // A missing image loads as a null QImage, whose size is not 1200×900.
    EXPECT_EQ(QImage(dir.filePath(QStringLiteral("contour.png"))).size(), QSize(1200, 900));
    EXPECT_GT(QFile(dir.filePath(QStringLiteral("cloud.ply"))).size(), 1000 * 52);

    // The private bus daemon's routine stays off the console, in its log.
    EXPECT_FALSE(out.contains(QStringLiteral("dbus-daemon")) || err.contains(QStringLiteral("dbus-daemon")))
        << out.toStdString() << err.toStdString();
    QFile busLog(dir.filePath(QStringLiteral("bus.log")));
    ASSERT_TRUE(busLog.open(QIODevice::ReadOnly));
    // The bus log must show the agent's service being activated.
    EXPECT_TRUE(busLog.readAll().contains("Successfully activated service 'AgentMorvane.Measure'"));
}

namespace {
struct SimRun {
    // Stays -1 when the simulator does not finish within the wait.
    int exitCode = -1;
    QString out;
};

SimRun runSim(const QStringList& arguments) {
    QProcess sim;
    sim.start(QStringLiteral(MORVANE_BIN_DIR "/morvane-sim"), arguments);
    SimRun run;
    if (sim.waitForFinished(300000))
        run.exitCode = sim.exitCode();
    // Both streams go into one text, used only in failure messages.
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
    // The first run has no --debug, so the trace file must not exist yet.
    EXPECT_FALSE(QFile::exists(trace)); // without --debug nothing is traced

    run = runSim(small + QStringList{QStringLiteral("--debug")});
    ASSERT_EQ(run.exitCode, 0) << run.out.toStdString();
    const QByteArray first = readAll(trace);
    // Trace lines end in CRLF, which the expected prefixes include.
    EXPECT_TRUE(first.startsWith("*****     From MeasureNeighborPoints \r\n")) << first.left(80).toStdString();
    EXPECT_TRUE(first.contains("\r\n +++++     +++++"));

    run = runSim(small + QStringList{QStringLiteral("--debug"), QStringLiteral("--trace-answer"), QStringLiteral("no")});
    ASSERT_EQ(run.exitCode, 0) << run.out.toStdString();
    // With the file already there, "no" keeps it and appends a second identical run, doubling its
    // size.
    EXPECT_EQ(readAll(trace).size(), 2 * first.size()); // appended

    run = runSim(small + QStringList{QStringLiteral("--debug"), QStringLiteral("--trace-answer"), QStringLiteral("yes")});
    ASSERT_EQ(run.exitCode, 0) << run.out.toStdString();
    // "yes" empties the file first, so it is back to one run's size.
    EXPECT_EQ(readAll(trace).size(), first.size()); // emptied first

    run = runSim(small + QStringList{QStringLiteral("--debug"), QStringLiteral("--traced")});
    ASSERT_EQ(run.exitCode, 0) << run.out.toStdString();
    const QByteArray traced = readAll(trace);
    EXPECT_TRUE(traced.contains(" *****       Before the first point      *****"));
    EXPECT_TRUE(traced.contains("\r\n* P3   "));
    EXPECT_FALSE(traced.contains("P0: VT")); // the contour scan's lines are not in it
}
namespace {
// The point cloud as Open3D (Debian's python3-open3d, a reader we did not
// write) reads it: one line per point, x y z nx ny nz scan, each number as
// Python writes it back exactly. Empty with `why` set when it cannot run.
QStringList readWithOpen3d(const QString& path, QString& why) {
    const QString python = QStringLiteral("/usr/bin/python3");
    QProcess reader;
    // The script exits with 3 after printing "no open3d", so the caller can tell a missing module
    // from any other failure. repr(float) prints the shortest text that reads back as the same
    // double, which lets the comparisons below use exact equality.
    reader.start(python, {QStringLiteral("-c"), QStringLiteral(R"(
import sys
try:
    import open3d
except ImportError:
    print("no open3d"); sys.exit(3)
cloud = open3d.t.io.read_point_cloud(sys.argv[1])
points = cloud.point.positions.numpy()
normals = cloud.point.normals.numpy()
scans = cloud.point.scan.numpy()
for p, n, s in zip(points, normals, scans):
    print(" ".join(repr(float(v)) for v in list(p) + list(n)), int(s[0]))
)"),
                          path});
    // A timeout or a non-zero exit answers an empty list, with why holding the reader's output or,
    // when it printed nothing, a fallback text.
    if (!reader.waitForFinished(60000) || reader.exitCode() != 0) {
        why = QString::fromUtf8(reader.readAllStandardOutput() + reader.readAllStandardError());
        if (why.isEmpty())
            why = QStringLiteral("%1 did not run").arg(python);
        return {};
    }
    // SkipEmptyParts drops the empty item after the final newline.
    return QString::fromUtf8(reader.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
}
} // namespace

// The cloud holds the surface points and normals of points.csv, in its
// order, as an independent reader sees them.
TEST(MorvaneSimScan, TheCloudOpensInAnIndependentReaderWithTheSurfacePoints) {
    QTemporaryDir dir;
    const SimRun run =
        runSim({QStringLiteral("scan"), QStringLiteral("--part"), QStringLiteral("sphere"),
                QStringLiteral("--scans"), QStringLiteral("3"), QStringLiteral("--points"),
                dir.filePath(QStringLiteral("points.csv")), QStringLiteral("--cloud"),
                dir.filePath(QStringLiteral("cloud.ply"))});
    ASSERT_EQ(run.exitCode, 0) << run.out.toStdString();
    QString why;
    const QStringList cloud = readWithOpen3d(dir.filePath(QStringLiteral("cloud.ply")), why);
    // Only a missing open3d module skips the test; any other failure of the reader fails it at the
    // next assertion.
    if (cloud.isEmpty() && why.startsWith(QStringLiteral("no open3d")))
        GTEST_SKIP() << "python3-open3d is not installed (make deps)";
    ASSERT_FALSE(cloud.isEmpty()) << why.toStdString();

    QList<QByteArray> rows = readAll(dir.filePath(QStringLiteral("points.csv"))).split('\n');
    rows.removeFirst();
    // Removes the empty items, such as the one after the final newline, so the rows and the cloud
    // lines correspond one to one.
    rows.removeAll(QByteArray());
    ASSERT_EQ(cloud.size(), rows.size());
    for (qsizetype i = 0; i < rows.size(); ++i) {
        const QList<QByteArray> csv = rows[i].split(',');
        const QStringList ply = cloud[i].split(u' ');
        ASSERT_EQ(ply.size(), 7) << cloud[i].toStdString();
        // The CSV columns 0 to 7 are scan, x, y, z, i, j, k and compensated, so k = 0 reads
        // surface_x at index 8 and k = 5 reads surface_k at index 13.
        for (int k = 0; k < 6; ++k) // surface_x .. surface_k
            EXPECT_EQ(ply[k].toDouble(), csv[8 + k].toDouble()) << "point " << i << ", value " << k;
        // The seventh field of a cloud line is the scan number, which is the CSV's first column.
        EXPECT_EQ(ply[6].toInt(), csv[0].toInt()) << "point " << i;
    }
}
