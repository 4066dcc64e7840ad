// The cancel window against a scripted host.
#include "WindowsFixture.h"
#include "scan/ScanCommands.h"
#include "support/modStringRes.h"
#include "ui/frmCancel.h"

#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTimer>

class CancelWindow : public WindowsFixture {};

TEST_F(CancelWindow, ShowsItsTextsAboveAllWindows) {
    auto window = std::dynamic_pointer_cast<frmCancel>(windows.CreateCancelWindow());
    ASSERT_TRUE(window);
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

TEST_F(CancelWindow, APressDuringACommandSendsOneMNAndLeavesCancelSet) {
    auto window = std::dynamic_pointer_cast<frmCancel>(windows.CreateCancelWindow());
    window->Display(m, 1033);
    // The running command never completes by itself; "MN" completes as a host's would.
    host->completionFor = [](const QString& command) {
        return command == QLatin1String("MN") ? ScriptedHost::Completion::Queued
                                              : ScriptedHost::Completion::Never;
    };
    QTimer::singleShot(10, window.get(), [&] {
        window->cmdCancel->click();
        window->cmdCancel->click(); // the window is gone: nothing more is sent
    });
    m.InternalSendCommand(QStringLiteral("WM X1.0,Y0,Z0"));
    EXPECT_EQ(host->commands, (QStringList{"WM X1.0,Y0,Z0", Cmd::MN()}));
    EXPECT_TRUE(m.Cancel());
    EXPECT_FALSE(window->isVisible());
    EXPECT_FALSE(window->objMeasure);
}

TEST_F(CancelWindow, TheAgentMayDropTheWindowWhileMNWaits) {
    auto window = std::dynamic_pointer_cast<frmCancel>(windows.CreateCancelWindow());
    window->Display(m, 1033);
    QPointer<frmCancel> alive = window.get();
    std::weak_ptr<frmCancel> weak = window;
    host->completion = ScriptedHost::Completion::Never;
    host->duringPost = [&](const QString& command) {
        if (command == Cmd::MN()) {
            window.reset(); // the last owner lets go while the handler runs
            QTimer::singleShot(0, [&] { host->CompleteNow(); });
        }
    };
    alive->cmdCancel->click();
    EXPECT_TRUE(m.Cancel());
    EXPECT_EQ(host->commands, QStringList{Cmd::MN()});
    EXPECT_TRUE(weak.expired());
    // Deleted from the event loop once the handler has returned, not inside it.
    ASSERT_TRUE(alive);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(alive);
}
