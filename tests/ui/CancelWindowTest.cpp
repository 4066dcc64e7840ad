// The cancel window against a scripted host.
#include "WindowsFixture.h"
#include "scan/ScanCommands.h"
#include "support/modStringRes.h"
#include "ui/frmCancel.h"

#include <QApplication>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTimer>

// Adds nothing to WindowsFixture; the tests use its windows, m, host and messages members.
class CancelWindow : public WindowsFixture {};

// Display shows the window on top, with its title, label and button text read from the string
// resources. Terminate hides it, and a second Terminate must neither fail nor show it again.
TEST_F(CancelWindow, ShowsItsTextsAboveAllWindows) {
    auto window = std::dynamic_pointer_cast<frmCancel>(windows.CreateCancelWindow());
    ASSERT_TRUE(window);
    // 1033 is the language identifier the tests also set for English in the resource language.
    window->Display(m, 1033);
    EXPECT_TRUE(window->isVisible());
    EXPECT_TRUE(window->windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_EQ(window->windowTitle(), ResString(71026));
    EXPECT_EQ(window->lblCancel->text(), ResString(71027));
    EXPECT_EQ(window->cmdCancel->text(), ResString(70005));
    window->Terminate();
    EXPECT_FALSE(window->isVisible());
    window->Terminate(); // a second time is harmless
}

// The scripted host queues a completion only for MN, so the WM command waits until the click 10 ms
// later has posted MN. The list of exactly two commands proves that the second click, made after
// the window closed, posted nothing.
TEST_F(CancelWindow, APressDuringACommandSendsOneMNAndLeavesCancelSet) {
    auto window = std::dynamic_pointer_cast<frmCancel>(windows.CreateCancelWindow());
    window->Display(m, 1033);
    // The running command never completes by itself; "MN" completes as a host's would.
    host->completionFor = [](const QString& command) {
        return command == QLatin1String("MN") ? ScriptedHost::Completion::Queued
                                              : ScriptedHost::Completion::Never;
    };
    // window.get() is the timer's context object, so the click runs only while the window exists.
    // It runs from the event loop while InternalSendCommand is still waiting.
    QTimer::singleShot(10, window.get(), [&] {
        window->cmdCancel->click();
        window->cmdCancel->click(); // the window is gone: nothing more is sent
    });
    m.InternalSendCommand(QStringLiteral("WM X1.0,Y0,Z0"));
    EXPECT_EQ(host->commands, (QStringList{"WM X1.0,Y0,Z0", Cmd::MN()}));
    EXPECT_TRUE(m.Cancel());
    EXPECT_FALSE(window->isVisible());
    // The window no longer holds objMeasure once it has cancelled.
    EXPECT_FALSE(window->objMeasure);
}

TEST_F(CancelWindow, TheAgentMayDropTheWindowWhileMNWaits) {
    auto window = std::dynamic_pointer_cast<frmCancel>(windows.CreateCancelWindow());
    window->Display(m, 1033);
    // QPointer follows the QObject's deletion, and weak_ptr follows the shared ownership. The two
    // part here: ownership ends inside the click handler, but the object lives on until the
    // deferred delete.
    QPointer<frmCancel> alive = window.get();
    std::weak_ptr<frmCancel> weak = window;
    host->completion = ScriptedHost::Completion::Never;
    host->duringPost = [&](const QString& command) {
        if (command == Cmd::MN()) {
            window.reset(); // the last owner lets go while the handler runs
            // CompleteNow is queued on a zero timer rather than called here, so MN completes from
            // the event loop after the post has returned.
            QTimer::singleShot(0, [&] { host->CompleteNow(); });
        }
    };
    alive->cmdCancel->click();
    EXPECT_TRUE(m.Cancel());
    EXPECT_EQ(host->commands, QStringList{Cmd::MN()});
    EXPECT_TRUE(weak.expired());
    // Deleted from the event loop once the handler has returned, not inside it.
    ASSERT_TRUE(alive);
    // Flushing DeferredDelete events runs any pending deleteLater, and that is what finally
    // destroys the window.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(alive);
}

TEST_F(CancelWindow, AFailingMNStillStopsTheScanClosesTheWindowAndSaysWhy) {
    auto window = std::dynamic_pointer_cast<frmCancel>(windows.CreateCancelWindow());
    window->Display(m, 1033);
    host->completion = ScriptedHost::Completion::Never;
    QTimer::singleShot(10, window.get(), [&] {
        // The failure is armed inside the timer, after WM has been posted, so only the later MN
        // post fails.
        host->failing << QStringLiteral("CommandPost"); // "MN" cannot be posted
        window->cmdCancel->click();
    });
    m.InternalSendCommand(QStringLiteral("WM X1.0,Y0,Z0")); // ends once Cancel is set
    EXPECT_TRUE(m.Cancel());
    EXPECT_FALSE(window->isVisible());
    ASSERT_EQ(messages.size(), 1);
    // Only the first 20 characters of the resource string, formatted with an empty argument, are
    // compared, because the rest of the message carries the error text.
    EXPECT_TRUE(messages[0].startsWith(ResStringFormat(71041, {QString()}).left(20)))
        << messages[0].toStdString();
}

TEST_F(CancelWindow, CannotBeMovedAndIsWideEnoughForItsCaption) {
    auto window = std::dynamic_pointer_cast<frmCancel>(windows.CreateCancelWindow());
    window->Display(m, 1033);
    // Waiting for exposure lets the window manager place the window before its position is read.
    // QTRY_COMPARE then polls until the attempted move has been undone.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    QCoreApplication::processEvents();
    const QPoint placed = window->pos();
    window->move(placed + QPoint(60, 40));
    QTRY_COMPARE(window->pos(), placed);

    // A caption longer than the design width widens the window; the controls
    // stay inside it, side by side as designed.
    const int designWidth = window->width();
    // The distance from label to button is recorded so the test can check that widening moves
    // neither control against the other.
    const int buttonOffset = window->cmdCancel->x() - window->lblCancel->x();
    window->setWindowTitle(QStringLiteral("A much longer caption of the cancel window"));
    window->FitCaption();
    // The caption is measured in the bold application font, and the widened window must be wider
    // than that.
    QFont bold = QApplication::font();
    bold.setBold(true);
    EXPECT_GT(window->width(), designWidth);
    EXPECT_GT(window->width(), QFontMetrics(bold).horizontalAdvance(window->windowTitle()));
    EXPECT_EQ(window->cmdCancel->x() - window->lblCancel->x(), buttonOffset);
    EXPECT_LE(window->cmdCancel->geometry().right(), window->width());
    window->Terminate();
}

TEST_F(CancelWindow, ShowsTheScanAndThePointsAsTheyArrive) {
    m.setActivePlane(QStringLiteral("XY"));
    enterPattern({"2", "0", "0"}, {"12", "0", "0"}, {"12", "4", "0"}, "4", "2");
    // Counts the events the host recorded whose number is 16 and whose first value is 2; the test
    // counts each of these as one reported point.
    auto pointsSoFar = [this] {
        int points = 0;
        for (const auto& e : host->events)
            if (e.first == 16 && e.second.value(0).toInt() == 2)
                ++points;
        return points;
    };
    // At every command of the scan, the window counts every point reported so far.
    QStringList scansShown;
    int checked = 0;
    // Runs at each command the host posts. Before the cancel window exists m.CancelWindow() gives
    // none, and the check is skipped.
    host->duringPost = [&](const QString&) {
        auto window = std::dynamic_pointer_cast<frmCancel>(m.CancelWindow());
        if (!window)
            return;
        const int points = pointsSoFar();
        // With no point yet the point label must be empty; otherwise it shows the count formatted
        // into the resource string.
        const QString expected = points ? ResStringFormat(71040, {points}) : QString();
        EXPECT_EQ(window->lblPointProgress->text(), expected);
        scansShown << window->lblScanProgress->text();
        ++checked;
    };
    dialog->cmdStart->click();
    EXPECT_GT(checked, 10);
    EXPECT_GT(pointsSoFar(), 4);
    // The pattern was entered with "2" slices, so the scan label must show 1 of 2 at some command
    // and 2 of 2 at the last one.
    EXPECT_TRUE(scansShown.contains(ResStringFormat(71039, {1, 2})));
    EXPECT_EQ(scansShown.last(), ResStringFormat(71039, {2, 2}));
}
