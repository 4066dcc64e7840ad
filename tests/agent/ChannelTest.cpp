#include "support/modStringRes.h"
#include "AgentFixture.h"

#include "agent/WindowlessWindows.h"
#include "platform/AgentError.h"

// The command channel outside MainThread: the test plays the caller directly.
class Channel : public AgentFixture {
protected:
    void SetUp() override {
        AgentFixture::SetUp();
        ASSERT_TRUE(agent->Initialize(host, QString()));
    }
};

TEST_F(Channel, EveryCompletionModeEndsTheWait) {
    for (auto mode : {ScriptedHost::Completion::Queued, ScriptedHost::Completion::InsidePost,
                      ScriptedHost::Completion::Delayed}) {
        host->completion = mode;
        host->delayMs = 20;
        agent->InternalSendCommand(QStringLiteral("CL"));
        EXPECT_FALSE(agent->Waiting());
        EXPECT_FALSE(agent->Cancel());
    }
    EXPECT_EQ(host->commands.size(), 3);
    EXPECT_EQ(host->calls.filter(QStringLiteral("CommandPost CL 1 1")).size(), 3);
}

TEST_F(Channel, CompletionInsideCommandPostDispatchesNothing) {
    host->completion = ScriptedHost::Completion::InsidePost;
    bool dispatched = false;
    QObject pending; // the probe event dies with the test
    QTimer::singleShot(0, &pending, [&] { dispatched = true; });
    agent->InternalSendCommand(QStringLiteral("PR"));
    EXPECT_FALSE(dispatched);
    EXPECT_EQ(agent->CommandID(), host->lastId());
}

TEST_F(Channel, AnyIdentifierEndsTheCurrentWait) {
    host->completion = ScriptedHost::Completion::Never;
    Later(10, [&] { agent->CommandComplete(987654); });
    agent->InternalSendCommand(QStringLiteral("IM"));
    EXPECT_FALSE(agent->Waiting());
    agent->CommandComplete(1); // nothing waits: only clears the flag
    EXPECT_FALSE(agent->Waiting());
}

TEST_F(Channel, ErrorArgumentBecomesTheThirdArgument) {
    QVariant no(false);
    agent->InternalSendCommand(QStringLiteral("B1"), &no);
    EXPECT_EQ(host->calls.filter(QStringLiteral("CommandPost")).last(), QStringLiteral("CommandPost B1 1 0"));
    EXPECT_EQ(no, QVariant(false)); // never written back
}

TEST_F(Channel, CancelAbandonsTheCommandAndALateCompletionEndsTheNextWait) {
    host->completion = ScriptedHost::Completion::Never;
    Later(10, [&] { agent->setCancel(true); });
    agent->InternalSendCommand(QStringLiteral("TC XI0,YI0,ZI-5.0"));
    EXPECT_TRUE(agent->Cancel());
    EXPECT_TRUE(agent->Waiting()); // abandoned
    EXPECT_TRUE(host->aborts.isEmpty());

    // The late report of the abandoned command ends the wait of the next one.
    Later(10, [&] { agent->CommandComplete(host->lastId() - 1); });
    agent->InternalSendCommand(QStringLiteral("WM X0,Y0,Z5.0"));
    EXPECT_FALSE(agent->Waiting());
    EXPECT_FALSE(agent->Cancel());
}

TEST_F(Channel, ACancelSetBetweenCommandsIsClearedByTheNextCommand) {
    agent->setCancel(true);
    agent->InternalSendCommand(QStringLiteral("PB"));
    EXPECT_FALSE(agent->Cancel());
    EXPECT_EQ(host->commands, QStringList{QStringLiteral("PB")});
}

TEST_F(Channel, AFailingCommandPostPassesToTheCallerWithTheWaitLeftSet) {
    host->failing << QStringLiteral("CommandPost");
    try {
        agent->InternalSendCommand(QStringLiteral("PR"));
        FAIL() << "CommandPost's failure was swallowed";
    } catch (const AgentError& e) {
        EXPECT_EQ(e.source, QStringLiteral("ScriptedHost.CommandPost"));
    }
    EXPECT_TRUE(agent->Waiting());
}

TEST_F(Channel, TheCancelButtonNestsOneMnAndLeavesCancelSet) {
    auto window = std::make_shared<WindowlessCancelWindow>();
    window->Display(*agent, 1033);
    // The scan's command never completes by itself; the "MN" does, as a queued event.
    host->completionFor = [](const QString& cmd) {
        return cmd == u"MN" ? ScriptedHost::Completion::Queued : ScriptedHost::Completion::Never;
    };
    Later(10, [&] { window->Press(); });
    agent->InternalSendCommand(QStringLiteral("WM X1.0,Y1.0,Z1.0"));
    EXPECT_EQ(host->commands, (QStringList{QStringLiteral("WM X1.0,Y1.0,Z1.0"), QStringLiteral("MN")}));
    EXPECT_TRUE(agent->Cancel());
    EXPECT_FALSE(window->bShown);
    window->Terminate(); // harmless on an unloaded window
}

// As the real button: a failing "MN" still sets Cancel and unloads the
// window, and the operator is told; nothing escapes to the button's caller.
TEST_F(Channel, AFailingMnStillStopsTheScanAndSaysWhy) {
    auto window = std::make_shared<WindowlessCancelWindow>();
    window->Display(*agent, 1033);
    host->completion = ScriptedHost::Completion::Never;
    bool escaped = false;
    Later(10, [&] {
        host->failing << QStringLiteral("CommandPost"); // "MN" cannot be posted
        try {
            window->Press();
        } catch (...) {
            escaped = true;
            agent->setCancel(true); // so the wait below still ends
        }
    });
    agent->InternalSendCommand(QStringLiteral("WM X1.0,Y0,Z0")); // ends once Cancel is set
    EXPECT_FALSE(escaped);
    EXPECT_TRUE(agent->Cancel());
    EXPECT_FALSE(window->bShown);
    ASSERT_EQ(messages.size(), 1);
    EXPECT_TRUE(messages[0].startsWith(ResStringFormat(71041, {QString()}).left(20)))
        << messages[0].toStdString();
}

TEST_F(Channel, TerminateEndsEveryWaitOnTheStack) {
    auto window = std::make_shared<WindowlessCancelWindow>();
    window->Display(*agent, 1033);
    host->completion = ScriptedHost::Completion::Never;
    // The button nests "MN" inside the scan's wait; the host terminates during "MN".
    host->duringPost = [&](const QString& cmd) {
        if (cmd == u"MN")
            Later(10, [&] { agent->Terminate(); });
    };
    Later(10, [&] { window->Press(); });
    agent->InternalSendCommand(QStringLiteral("TC XI0,YI0,ZI-1.0"));
    EXPECT_TRUE(agent->Terminated());
    // Both were outstanding: the scan's command and the "MN".
    EXPECT_EQ(host->aborts, (QList<qint32>{host->lastId() - 1, host->lastId()}));
    EXPECT_EQ(host->commands.size(), 2);
}
