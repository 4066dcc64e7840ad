// Teaching stopped by the operator or ended by the host: what was taught
// stays, nothing further is asked, and the plane and the first surface normal
// change only once the probe direction has been read.
#include "ScanFixture.h"

#include <QCoreApplication>

class TeachingStop : public ScanFixture {
protected:
    void SetUp() override {
        ScanFixture::SetUp();
        resetMachine();
        m.setActivePlane(QStringLiteral("YZ"));
    }
    // The operator's three touches, from the first again.
    void resetMachine() {
        machine = PlaneMachine();
        machine.surfacePoint = {0, 0, -1};
        machine.taught = {{1, 2, 3}, {11, 2, 3}, {11, 7, 3.5}};
        machine.probeDirection = QStringLiteral("0,0,NPR");
    }
    // Runs `stop` while command n (from 1) waits.
    void stopAt(int n, std::function<void()> stop) {
        host->duringPost = [this, n, stop](const QString&) {
            if (host->commands.size() == n)
                QMetaObject::invokeMethod(qApp, stop, Qt::QueuedConnection);
        };
    }
};

TEST_F(TeachingStop, ACancelAtTheFirstPromptOrAtCPChangesNothingYet) {
    for (int n : {1, 2}) { // the starting point's prompt, then "CP"
        SCOPED_TRACE(n);
        host->commands.clear();
        windows.dialog->points.clear();
        resetMachine();
        stopAt(n, [this] { m.setCancel(true); });
        m.GetStartingPoints();
        EXPECT_EQ(host->commands.size(), n);
        EXPECT_EQ(host->commands.back(), n == 1 ? host->commands.front() : QStringLiteral("CP"));
        EXPECT_EQ(windows.dialog->points, n == 1 ? QStringList() : QStringList{"Starting 1 2 3"});
        EXPECT_EQ(m.ActivePlane(), QStringLiteral("YZ"));
        EXPECT_EQ(m.Scan().vLastVector, Vector());
    }
}

TEST_F(TeachingStop, TerminateDuringTeachingAbortsThePromptAndAsksNothingMore) {
    stopAt(3, [this] { m.Terminate(); }); // the direction point's prompt
    host->completionFor = [this](const QString&) {
        return host->commands.size() == 3 ? ScriptedHost::Completion::Never
                                          : ScriptedHost::Completion::Queued;
    };
    m.GetStartingPoints();
    EXPECT_TRUE(m.Terminated());
    EXPECT_EQ(host->commands.size(), 3);
    EXPECT_EQ(host->aborts, QList<qint32>{3});
    EXPECT_EQ(windows.dialog->points, QStringList{"Starting 1 2 3"});
    // The probe direction was read before the stop.
    EXPECT_EQ(m.ActivePlane(), QStringLiteral("XY"));
    EXPECT_EQ(m.Scan().vLastVector, (Vector{0, 0, 1}));
    EXPECT_TRUE(windows.dialog->bClosed);
}
