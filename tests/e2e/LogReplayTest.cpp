// The command log of a demo run replays: the agent, answered from the log
// alone, sends the same commands again and reports the same points.
#include "TestHost.h"
#include "E2E.h"

#include "host/LogReplayHost.h"
#include "sim/PartFile.h"

#include <QTemporaryDir>

TEST(LogReplay, ADemoRunsLogRebuildsTheSameCommandSequence) {
    QTemporaryDir dir;
    const QString logFile = dir.filePath(QStringLiteral("commands.jsonl"));
    // The demo: the built-in wave with every default.
    const SimConfig config = SimConfig::forUnits(false);
    auto part = std::shared_ptr<Part>(
        PartFromJson(BuiltinPartText(QStringLiteral("wave")), QStringLiteral("wave")));
    // The probe radius is half the diameter; config.mm() supplies the unit factor.
    const PartPattern suggested = part->defaultPattern(0.5 * config.probeDiameter, config.mm());
    ScanRequest request;
    request.pattern = {suggested.start,    suggested.direction, suggested.end,
                       suggested.distance, suggested.scans,     true,
                       QString()};
    request.timeoutMs = 120000;

    QList<ReportedPoint> simulated;
    {
        auto host = std::make_shared<TestHost>(part, config);
        host->setLog(std::make_shared<CommandLogWriter>(logFile));
        const ScanResult result = RunScan(host, request);
        ASSERT_TRUE(result.finished) << Explain(result);
        simulated = host->points;
        // The log must hold exactly the commands the simulated host received, in the same order,
        // or comparing the replay against it proves nothing.
        ASSERT_EQ(LoggedCommands(ReadCommandLog(logFile)), host->commands);
    }

    const QList<LogEntry> log = ReadCommandLog(logFile);
    auto replay = std::make_shared<LogReplayHost>(log);
    const ScanResult again = RunScan(replay, request);
    ASSERT_TRUE(again.finished) << Explain(again);
    EXPECT_EQ(replay->mismatches, 0);
    // Every logged command must be posted again, and zero mismatches means none of them differed
    // from the log.
    EXPECT_EQ(replay->posted, replay->logged());
    ASSERT_EQ(replay->points.size(), simulated.size());
    for (qsizetype i = 0; i < simulated.size(); ++i) {
        // Exact equality, with no tolerance: the replay must produce the very same numbers, not
        // just nearby ones.
        EXPECT_EQ(replay->points[i].point, simulated[i].point) << i;
        EXPECT_EQ(replay->points[i].scan, simulated[i].scan) << i;
    }
}
