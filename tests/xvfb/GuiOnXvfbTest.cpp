// `morvane-sim gui` on a private X server, driven as an operator drives it:
// real key presses and mouse clicks through XTEST, no window manager.
#include "XDisplay.h"
#include "common/TestResources.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>
#include <algorithm>
#include <gtest/gtest.h>

namespace {
// Places in the windows, in pixels at the server's 96 dpi (15 twips a pixel).
constexpr int kDistanceBoxX = (3600 + 750) / 15, kDistanceBoxY = (4700 + 150) / 15;
constexpr int kMeasureX = (1750 + 1850) / 15, kMeasureY = (1950 + 247) / 15;
constexpr int kStopY = (1000 + 247) / 15;
const char* const kDialog = "^Contour Mapping";
const char* const kCancelWindow = "^Contour Scan$";
// Titled after the program that shows it: the agent's process, or the
// simulator's with the agent in it.
const char* const kMessageBox = "^morvane-(agent|sim)$";
const char* const kLiveView = "^AgentMorvane live view";

class GuiOnXvfb : public ::testing::Test {
protected:
    void SetUp() override {
        if (!display.Problem().isEmpty())
            GTEST_SKIP() << display.Problem().toStdString();
    }
    void TearDown() override {
        // A run still going is stopped as an operator would stop it, so it
        // removes its temporary folders; killed only if it does not end.
        if (sim.state() != QProcess::NotRunning) {
            sim.terminate();
            if (!sim.waitForFinished(10000)) {
                sim.kill();
                sim.waitForFinished(5000);
            }
        }
    }

    // Starts `morvane-sim gui` on the plane part with the command log and the
    // picture in the test's folder; waits for the pattern dialog.
    QString startGui(const QStringList& more) {
        sim.setProcessEnvironment(display.Environment());
        sim.start(BinPath(QStringLiteral("morvane-sim")),
                  QStringList{QStringLiteral("gui"), QStringLiteral("--part"), QStringLiteral("plane"),
                              QStringLiteral("--start"), QStringLiteral("-20,-15,1"),
                              QStringLiteral("--direction"), QStringLiteral("20,-15,1"),
                              QStringLiteral("--end"), QStringLiteral("20,15,1"),
                              QStringLiteral("--log"), log(), QStringLiteral("--picture"), picture()} +
                      more);
        if (!sim.waitForStarted(10000))
            return QString();
        const QString dialog = display.WaitForWindow(QString::fromLatin1(kDialog));
        if (!dialog.isEmpty())
            display.Focus(dialog);
        return dialog;
    }
    // Waits for the simulator to end; answers its summary.
    QString finish(int timeoutMs = 60000) {
        EXPECT_TRUE(sim.waitForFinished(timeoutMs)) << "morvane-sim did not end";
        const QString err = QString::fromLocal8Bit(sim.readAllStandardError());
        EXPECT_FALSE(err.contains(QStringLiteral("XDG_RUNTIME_DIR"))) << err.toStdString();
        return QString::fromLocal8Bit(sim.readAllStandardOutput());
    }
    QStringList logLines() const {
        QFile f(log());
        if (!f.open(QIODevice::ReadOnly))
            return {};
        return QString::fromUtf8(f.readAll()).split(u'\n', Qt::SkipEmptyParts);
    }
    QString log() const { return dir.filePath(QStringLiteral("commands.jsonl")); }
    QString picture() const { return dir.filePath(QStringLiteral("contour.png")); }
    // Clicks into the distance box and types a value over its text (a click
    // into the box that has the focus already selects nothing: Ctrl+A does).
    void typeDistance(const QString& dialog, const QString& value) {
        display.Click(dialog, kDistanceBoxX, kDistanceBoxY);
        QThread::msleep(200);
        display.Keys({QStringLiteral("ctrl+a")});
        display.Type(value);
    }

    XDisplay display;
    QTemporaryDir dir;
    QProcess sim;
};
} // namespace

TEST_F(GuiOnXvfb, TypeAPatternPressEnterAndStopTheScanInTheCancelWindow) {
    const QString dialog = startGui({QStringLiteral("--speed"), QStringLiteral("20"),
                                     QStringLiteral("--scans"), QStringLiteral("6")});
    ASSERT_FALSE(dialog.isEmpty());
    // Tab runs down the three points to the distance, whose text Tab selects.
    display.Keys(QStringList(9, QStringLiteral("Tab")));
    display.Type(QStringLiteral("2"));
    display.Keys({QStringLiteral("Return")});

    const QString cancel = display.WaitForWindow(QString::fromLatin1(kCancelWindow));
    ASSERT_FALSE(cancel.isEmpty()) << "no cancel window";
    EXPECT_TRUE(display.VisibleWindows(QString::fromLatin1(kDialog)).isEmpty());
    QThread::msleep(1500); // some points are measured
    const QSize size = display.WindowSize(cancel);
    ASSERT_TRUE(size.isValid());
    display.Click(cancel, size.width() / 2, kStopY);

    const QString summary = finish();
    EXPECT_TRUE(summary.contains(QStringLiteral("distance 2 mm"))) << summary.toStdString();
    const QStringList lines = logLines();
    EXPECT_EQ(lines.filter(QStringLiteral("\"cmd\": \"MN\"")).size(), 1);
    EXPECT_EQ(lines.filter(QStringLiteral("\"agentComplete\"")).size(), 1);
    // The scan stopped: it never posted its end of scan with the closing "B1"
    // after all six lines.
    EXPECT_FALSE(summary.contains(QStringLiteral("Scans:      6"))) << summary.toStdString();
    EXPECT_TRUE(display.VisibleWindows(QStringLiteral(".")).isEmpty());
}

TEST_F(GuiOnXvfb, EscEndsTheTaskWithoutACommandWithTheAgentInTheSimulator) {
    const QString dialog = startGui({QStringLiteral("--agent"), QStringLiteral("inproc")});
    ASSERT_FALSE(dialog.isEmpty());
    display.Keys({QStringLiteral("Escape")});
    const QString summary = finish();
    EXPECT_TRUE(summary.contains(QStringLiteral("cancelled by the operator"))) << summary.toStdString();
    EXPECT_TRUE(logLines().filter(QStringLiteral("\"cmd\"")).isEmpty());
    EXPECT_TRUE(logLines().filter(QStringLiteral("\"agentComplete\"")).isEmpty());
    EXPECT_FALSE(QFile::exists(picture())); // nothing measured, nothing drawn
}

TEST_F(GuiOnXvfb, AValidationMessageLeavesTheDialogOpenForCorrection) {
    const QString dialog = startGui({QStringLiteral("--scans"), QStringLiteral("2")});
    ASSERT_FALSE(dialog.isEmpty());
    typeDistance(dialog, QStringLiteral("0"));
    display.Keys({QStringLiteral("Return")});
    const QString box = display.WaitForWindow(QString::fromLatin1(kMessageBox));
    ASSERT_FALSE(box.isEmpty()) << "no message";
    display.Focus(box);
    display.Keys({QStringLiteral("Return")}); // OK
    for (int i = 0; i < 50 && !display.VisibleWindows(QString::fromLatin1(kMessageBox)).isEmpty(); ++i)
        QThread::msleep(100);
    EXPECT_TRUE(display.VisibleWindows(QString::fromLatin1(kMessageBox)).isEmpty());
    ASSERT_FALSE(display.VisibleWindows(QString::fromLatin1(kDialog)).isEmpty());
    EXPECT_TRUE(logLines().filter(QStringLiteral("\"cmd\"")).isEmpty());

    // The correction with the editing keys: Delete (DEL on X11) removes the 0.
    display.Focus(dialog);
    display.Click(dialog, kDistanceBoxX, kDistanceBoxY);
    QThread::msleep(200);
    display.Keys({QStringLiteral("End"), QStringLiteral("Left"), QStringLiteral("Delete"),
                  QStringLiteral("Home"), QStringLiteral("Delete")});
    display.Type(QStringLiteral("4"));
    display.Keys({QStringLiteral("Return")});
    const QString summary = finish();
    EXPECT_TRUE(summary.contains(QStringLiteral("the scan ran to its normal finish")))
        << summary.toStdString();
    EXPECT_TRUE(summary.contains(QStringLiteral("distance 4 mm"))) << summary.toStdString();
    EXPECT_TRUE(summary.contains(QStringLiteral("greater than zero"))) << summary.toStdString();
}

TEST_F(GuiOnXvfb, MeasureTeachesThePointsIntoTheBoxes) {
    const QString dialog = startGui({QStringLiteral("--scans"), QStringLiteral("2")});
    ASSERT_FALSE(dialog.isEmpty());
    // The starting point's X has the focus, its text selected: typed over.
    display.Type(QStringLiteral("77"));
    display.Click(dialog, kMeasureX, kMeasureY); // the simulator touches the three points
    QThread::msleep(1000);
    typeDistance(dialog, QStringLiteral("4"));
    display.Keys({QStringLiteral("Return")});
    const QString summary = finish();
    // The taught starting point replaced the typed 77.
    EXPECT_TRUE(summary.contains(QStringLiteral("start (-20, -15, 1)"))) << summary.toStdString();
    EXPECT_TRUE(summary.contains(QStringLiteral("the scan ran to its normal finish")))
        << summary.toStdString();
    EXPECT_GT(logLines().filter(QStringLiteral("\"cmd\": \"QU")).size(), 2);
}

// The host's flag after an operator's stop: the task ends as cancelled.
TEST_F(GuiOnXvfb, WithTheAgentInItsOwnProcessEscEndsTheTaskAsCancelled) {
    // The dialog is the agent's, shown by morvane-agent on the same display
    // (the default).
    const QString dialog = startGui({});
    ASSERT_FALSE(dialog.isEmpty());
    display.Keys({QStringLiteral("Escape")});
    const QString summary = finish();
    EXPECT_EQ(sim.exitCode(), 1) << summary.toStdString(); // not a normal finish
    EXPECT_TRUE(summary.contains(QStringLiteral("cancelled by the operator"))) << summary.toStdString();
    EXPECT_TRUE(logLines().filter(QStringLiteral("\"cmd\"")).isEmpty());
    EXPECT_TRUE(logLines().filter(QStringLiteral("\"agentComplete\"")).isEmpty());
    EXPECT_FALSE(QFile::exists(picture()));
    EXPECT_TRUE(display.VisibleWindows(QStringLiteral(".")).isEmpty());
}

TEST_F(GuiOnXvfb, AnOperatorsStopEndsTheTaskAsCancelled) {
    const QString dialog = startGui({QStringLiteral("--speed"), QStringLiteral("20"),
                                     QStringLiteral("--scans"), QStringLiteral("6")});
    ASSERT_FALSE(dialog.isEmpty());
    display.Keys({QStringLiteral("Return")});
    const QString cancel = display.WaitForWindow(QString::fromLatin1(kCancelWindow));
    ASSERT_FALSE(cancel.isEmpty()) << "no cancel window";
    QThread::msleep(500);
    const QSize size = display.WindowSize(cancel);
    display.Click(cancel, size.width() / 2, kStopY);
    finish();
    EXPECT_EQ(logLines().filter(QStringLiteral("\"agentComplete\": true")).size(), 1);
}

// The host's live view beside the agent's windows: the points reach it while
// the machine scans (its title counts them), and it closes with the run.
TEST_F(GuiOnXvfb, TheLiveViewFillsWhileTheScanRunsAndClosesWithTheRun) {
    const QString dialog = startGui({QStringLiteral("--speed"), QStringLiteral("200"),
                                     QStringLiteral("--scans"), QStringLiteral("3")});
    ASSERT_FALSE(dialog.isEmpty());
    const QString live = display.WaitForWindow(QString::fromLatin1(kLiveView));
    ASSERT_FALSE(live.isEmpty()) << "no live view";
    display.Focus(dialog);
    display.Keys({QStringLiteral("Return")});
    ASSERT_FALSE(display.WaitForWindow(QString::fromLatin1(kCancelWindow)).isEmpty());

    // While the cancel window is up the scan runs: the counts the view shows.
    QList<int> counts;
    const QRegularExpression count(QStringLiteral("live view: (\\d+) points, scan"));
    while (!display.VisibleWindows(QString::fromLatin1(kCancelWindow)).isEmpty()) {
        const QRegularExpressionMatch m =
            count.match(display.Xdotool({QStringLiteral("getwindowname"), live}));
        if (m.hasMatch() && (counts.isEmpty() || counts.last() != m.captured(1).toInt()))
            counts << m.captured(1).toInt();
        QThread::msleep(200);
    }
    const QString summary = finish();
    EXPECT_TRUE(summary.contains(QStringLiteral("the scan ran to its normal finish")))
        << summary.toStdString();
    EXPECT_GE(counts.size(), 4);
    EXPECT_TRUE(std::is_sorted(counts.begin(), counts.end()));
    EXPECT_GT(counts.value(1), 0);
    EXPECT_TRUE(display.VisibleWindows(QStringLiteral(".")).isEmpty());
}
