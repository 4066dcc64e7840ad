// How a scan run ends the task: a normal finish completes it, a stop during
// the scan (the cancel window's button or the host's Cancel) ends it as
// cancelled, the host's Terminate reports nothing; and a stopped run leaves
// the agent ready for the next one.
#include "ScanFixture.h"

#include <QCoreApplication>
#include <vector>

namespace {
// Start (2, 0, 0), direction (12, 0, 0), end (12, 4, 0) on the plane z = -1,
// point distance 4, two scans: its fourth "TC" is in the second scan.
const Vector kStart{2, 0, 0}, kDirection{12, 0, 0}, kEnd{12, 4, 0};
} // namespace

class ScanEnding : public ScanFixture {
protected:
    // The dialog's Start inside the task loop: the scan, then Complete.
    void runTask() {
        QMetaObject::invokeMethod(
            qApp,
            [this] {
                startScan(kStart, kDirection, kEnd, 4, 2, false);
                if (!m.Terminated())
                    m.setComplete(true);
            },
            Qt::QueuedConnection);
        m.MainThread();
    }
    // Runs `stop` while the n-th "TC" of the run waits.
    void stopAtTouch(int n, std::function<void()> stop) {
        host->duringPost = [this, n, stop](const QString& command) {
            if (command.startsWith(QLatin1String("TC ")) &&
                host->commands.filter(QStringLiteral("TC ")).size() == n)
                QMetaObject::invokeMethod(qApp, stop, Qt::QueuedConnection);
        };
    }
    std::shared_ptr<WindowlessCancelWindow> cancelWindow() const {
        return windows.cancelWindows.isEmpty() ? nullptr : windows.cancelWindows.back();
    }
};

enum class Stop { None, Button, HostCancel, Terminate };

class ScanEndingStop : public ScanEnding, public ::testing::WithParamInterface<Stop> {};

TEST_P(ScanEndingStop, OnlyANormalFinishCompletesTheTask) {
    m.setActivePlane(QStringLiteral("XY"));
    QList<bool> agentCompletes{true};
    switch (GetParam()) {
    case Stop::None:
        agentCompletes = {false};
        break;
    case Stop::Button:
        stopAtTouch(4, [this] { cancelWindow()->Press(); });
        break;
    case Stop::HostCancel:
        stopAtTouch(4, [this] { m.setCancel(true); });
        break;
    case Stop::Terminate:
        stopAtTouch(4, [this] { m.Terminate(); });
        agentCompletes.clear();
        break;
    }
    runTask();
    // As standard vectors: Qt's list comparison hands two empty lists' null
    // data to memcmp, which the sanitizer refuses.
    EXPECT_EQ(std::vector<bool>(host->agentCompletes.begin(), host->agentCompletes.end()),
              std::vector<bool>(agentCompletes.begin(), agentCompletes.end()));
    // The cancel window never outlives the run.
    ASSERT_TRUE(cancelWindow());
    EXPECT_FALSE(cancelWindow()->bShown);
    EXPECT_FALSE(m.CancelWindow());
    if (GetParam() == Stop::Button || GetParam() == Stop::HostCancel) {
        EXPECT_EQ(host->commands.back(), QStringLiteral("B1"));
        EXPECT_EQ(host->commands.filter(QStringLiteral("TC ")).size(), 4);
    }
}

std::string stopName(const ::testing::TestParamInfo<Stop>& info) {
    static const char* const names[] = {"NormalFinish", "CancelButton", "HostCancel",
                                        "HostTerminate"};
    return names[int(info.param)];
}

INSTANTIATE_TEST_SUITE_P(Stops, ScanEndingStop,
                         ::testing::Values(Stop::None, Stop::Button, Stop::HostCancel,
                                           Stop::Terminate),
                         stopName);

TEST_F(ScanEnding, ASecondRunAfterAStoppedRunScansTheWholePattern) {
    m.setActivePlane(QStringLiteral("XY"));
    stopAtTouch(2, [this] { cancelWindow()->Press(); });
    startScan(kStart, kDirection, kEnd, 4, 2, false);
    ASSERT_TRUE(m.Scan().bRunStopped);
    ASSERT_EQ(m.Scan().vLastVector, (Vector{0, 0, 1}));
    const qsizetype firstRun = host->commands.size();

    host->duringPost = nullptr;
    startScan(kStart, kDirection, kEnd, 4, 2, false);
    EXPECT_FALSE(m.Scan().bRunStopped);
    const QStringList second = host->commands.mid(firstRun);
    // The normal the first run ended with: no pattern plane, straight to the scans.
    EXPECT_TRUE(second.filter(QStringLiteral("BM INTERNAL")).isEmpty());
    EXPECT_EQ(second.filter(QStringLiteral("TC ")).size(), 5);
    EXPECT_EQ(second.back(), QStringLiteral("B1"));
    int points = 0;
    for (const QVariantList& e : eventsOf(16))
        points += e.size() > 1 && e[0].toInt() == 2;
    EXPECT_EQ(points, 2 + 5);   // the first run reports the point before its stopped touch
    EXPECT_FALSE(m.Scanning()); // the second run posted its end event
    EXPECT_EQ(windows.cancelWindows.size(), 2);
    EXPECT_FALSE(m.CancelWindow());
}
