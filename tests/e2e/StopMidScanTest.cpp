// The operator stops a scan with the cancel window: the data file then holds
// exactly the points reported before the stop.
#include "TestHost.h"
#include "E2E.h"

#include "platform/Locale.h"
#include "sim/PartFile.h"

#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <cmath>

TEST(StopMidScan, TheDataFileHoldsExactlyThePointsReportedBeforeTheStop) {
    AgentLocale::Pin(QLocale::c());
    QTemporaryDir dir;
    const QString dataFile = dir.filePath(QStringLiteral("centres.ncc"));
    const SimConfig config = SimConfig::forUnits(false);
    auto part = std::shared_ptr<Part>(
        PartFromJson(BuiltinPartText(QStringLiteral("wave")), QStringLiteral("wave")));
    auto host = std::make_shared<TestHost>(part, config);
    const PartPattern suggested = part->defaultPattern(0.5 * config.probeDiameter, config.mm());
    ScanRequest request;
    // Compensation is off, so both the reported points and the written lines are ball centres.
    request.pattern = {suggested.start,      suggested.direction,
                       suggested.end,        suggested.distance,
                       suggested.scans,
                       /*compensate*/ false, QString()};
    request.dataFile = dataFile;
    request.cancelAfterPoints = 75; // in the second scan line
    request.timeoutMs = 120000;
    const ScanResult result = RunScan(host, request);
    AgentLocale::Unpin();

    // A stopped scan is not finished and never reaches the host's scan end; the command list must
    // include MN and end with B1.
    EXPECT_FALSE(result.finished) << Explain(result);
    EXPECT_FALSE(host->scanEnded);
    ASSERT_EQ(host->points.size(), 75);
    EXPECT_TRUE(host->commands.contains(QStringLiteral("MN")));
    EXPECT_EQ(host->commands.last(), QStringLiteral("B1"));

    QFile file(dataFile);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QStringList lines =
        QString::fromLatin1(file.readAll()).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
    // The file holds one line per reported point, in order, so line i pairs with point i.
    ASSERT_EQ(lines.size(), host->points.size());
    const QRegularExpression line(
        QStringLiteral("^X(-?\\d+\\.\\d*)Y(-?\\d+\\.\\d*)Z(-?\\d+\\.\\d*)$"));
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const auto m = line.match(lines[i]);
        ASSERT_TRUE(m.hasMatch()) << lines[i].toStdString();
        // Each coordinate may differ by half a unit in the fourth decimal plus 1e-12 for the
        // parsed double: 1.23456 written as 1.2346 differs by 0.00004.
        const Vec3& p = host->points[i].point;
        // Four decimals, rounded.
        EXPECT_LE(std::fabs(m.captured(1).toDouble() - p.x), 0.5e-4 + 1e-12) << i;
        EXPECT_LE(std::fabs(m.captured(2).toDouble() - p.y), 0.5e-4 + 1e-12) << i;
        EXPECT_LE(std::fabs(m.captured(3).toDouble() - p.z), 0.5e-4 + 1e-12) << i;
    }
}
