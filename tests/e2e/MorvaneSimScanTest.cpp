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
    if (sim.exitCode() == 1 && err.contains(QStringLiteral("(error 445 in ")))
        GTEST_SKIP() << "the scan is not in this build: " << err.toStdString();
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
}
