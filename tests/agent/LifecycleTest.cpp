/*
 * Tests the agent's task lifecycle against a scripted host. Initialize binds the agent to the host
 * and loads the pattern dialog hidden, and the dialog's timer then starts MainThread. Callbacks
 * queued with Later act inside that running loop, and RunUntil pumps events until a condition
 * holds. setComplete and setCancel end the task with one AgentComplete carrying the cancelled
 * flag, while Terminate releases the host and the dialog without reporting. Window factories
 * swapped in with SetOperatorWindows make the dialog fail on Show or on Initialize.
 */
#include "AgentFixture.h"

#include "agent/WindowlessWindows.h"
#include "platform/AgentError.h"

namespace {
// Windows whose pattern dialog fails when it is shown (an error inside MainThread).
class FailingShowWindows : public IOperatorWindows {
public:
    // Show throws an AgentError; the error test expects only its description, "out of memory",
    // inside the "Error in MainThread (...)" message.
    class Dialog : public WindowlessPatternDialog {
    public:
        void Show() override { throw AgentError(7, QStringLiteral("Dialog"), QStringLiteral("out of memory")); }
    };
    std::shared_ptr<IPatternDialog> CreatePatternDialog() override { return std::make_shared<Dialog>(); }
    // The cancel window stays windowless, so only the dialog's Show fails.
    std::shared_ptr<ICancelWindow> CreateCancelWindow() override {
        return std::make_shared<WindowlessCancelWindow>();
    }
};

// A dialog whose Initialize answers False.
class RefusingWindows : public FailingShowWindows {
public:
    // Inherits the working cancel window; only the dialog's Initialize answers false, which makes
    // the agent's Initialize fail.
    class Dialog : public WindowlessPatternDialog {
    public:
        bool Initialize(Measure&, qint32) override { return false; }
    };
    std::shared_ptr<IPatternDialog> CreatePatternDialog() override { return std::make_shared<Dialog>(); }
};
} // namespace

// The whole task loop: the dialog's timer starts MainThread.
class Lifecycle : public AgentFixture {
protected:
    void SetUp() override {
        // Set before the base SetUp runs, so the fixture is configured before it starts.
        startMainThread = true;
        AgentFixture::SetUp();
    }
};

TEST_F(Lifecycle, RunsEndToEndThroughComplete) {
    EXPECT_EQ(agent->Name(), QStringLiteral("AgentMorvane"));
    EXPECT_EQ(agent->Context(), nullptr);
    ASSERT_TRUE(agent->Initialize(host, QString()));
    EXPECT_EQ(agent->Context(), host);
    EXPECT_FALSE(agent->Debug());

    // The fixture's default windowless factory keeps a weak reference to the last dialog it made.
    auto dialog = DefaultWindowlessWindows().lastDialog.lock();
    ASSERT_TRUE(dialog);
    EXPECT_FALSE(dialog->bShown); // loaded hidden until the timer starts the task

    bool posted = false;
    Later(150, [&] {
        EXPECT_TRUE(dialog->bShown);
        agent->InternalSendCommand(QStringLiteral("B0"));
        posted = true;
        agent->setComplete(true);
    });
    ASSERT_TRUE(RunUntil([&] { return !host->agentCompletes.isEmpty(); }));
    EXPECT_TRUE(posted);
    EXPECT_EQ(host->agentCompletes, QList<bool>{false});
    EXPECT_EQ(host->commands, QStringList{QStringLiteral("B0")});

    agent->Terminate();
    EXPECT_TRUE(agent->Terminated());
    EXPECT_EQ(agent->Context(), nullptr);
    EXPECT_TRUE(dialog->bClosed);
    // Terminate adds no second AgentComplete to the one the completed task sent.
    EXPECT_EQ(host->calls.filter(QStringLiteral("AgentComplete")).size(), 1);
}

TEST_F(Lifecycle, CancelEndsTheTaskAsCancelled) {
    // "/other" is not the debug switch; the cancel path alone decides the outcome.
    ASSERT_TRUE(agent->Initialize(host, QStringLiteral("/other")));
    Later(150, [&] { agent->setCancel(true); });
    ASSERT_TRUE(RunUntil([&] { return !host->agentCompletes.isEmpty(); }));
    EXPECT_EQ(host->agentCompletes, QList<bool>{true});
}

TEST_F(Lifecycle, CompleteWinsOverCancelInTheSameDispatch) {
    ASSERT_TRUE(agent->Initialize(host, QString()));
    // Both flags are set in one callback, and the task reports as completed, not cancelled.
    Later(150, [&] {
        agent->setCancel(true);
        agent->setComplete(true);
    });
    ASSERT_TRUE(RunUntil([&] { return !host->agentCompletes.isEmpty(); }));
    EXPECT_EQ(host->agentCompletes, QList<bool>{false});
}

TEST_F(Lifecycle, AnErrorInMainThreadIsShownAndReportedAsCancelled) {
    FailingShowWindows windows;
    SetOperatorWindows(&windows);
    ASSERT_TRUE(agent->Initialize(host, QString()));
    const bool ended = RunUntil([&] { return !host->agentCompletes.isEmpty(); });
    // Restored before any ASSERT can return, so the factory never outlives the local windows
    // object.
    SetOperatorWindows(nullptr);
    ASSERT_TRUE(ended);
    EXPECT_EQ(host->agentCompletes, QList<bool>{true});
    EXPECT_EQ(messages, QStringList{QStringLiteral("Error in MainThread (out of memory)")});
    // The error box is shown with option value 0.
    EXPECT_EQ(messageOptions, QList<qint16>{0});
}

TEST_F(Lifecycle, TerminateWhileRunningEndsWithoutAgentComplete) {
    ASSERT_TRUE(agent->Initialize(host, QString()));
    auto dialog = DefaultWindowlessWindows().lastDialog.lock();
    Later(150, [&] { agent->Terminate(); });
    ASSERT_TRUE(RunUntil([&] { return agent->Terminated(); }));
    // Give a still-running MainThread every chance to report.
    RunUntil([] { return false; }, 200);
    EXPECT_TRUE(host->agentCompletes.isEmpty());
    EXPECT_TRUE(dialog->bClosed);
    EXPECT_EQ(agent->PatternDialog(), nullptr);

    // A snapshot of the host's calls: after Terminate, none of the members below may reach the
    // host.
    const QStringList before = host->calls;
    agent->Terminate(); // a second Terminate finds nothing to release
    agent->PostEnable();
    agent->PostDisable();
    agent->InternalSendCommand(QStringLiteral("PB"));
    EXPECT_EQ(host->calls, before);
}

TEST_F(Lifecycle, TerminateBeforeTheTimerMeansMainThreadNeverRuns) {
    ASSERT_TRUE(agent->Initialize(host, QString()));
    auto dialog = DefaultWindowlessWindows().lastDialog.lock();
    agent->Terminate();
    // No timer fires after Terminate, so the dialog is never shown.
    RunUntil([] { return false; }, 250);
    EXPECT_FALSE(dialog->bShown);
    EXPECT_TRUE(host->agentCompletes.isEmpty());
}

TEST_F(Lifecycle, TerminateInsideANestedWaitAbortsTheCommandFirst) {
    ASSERT_TRUE(agent->Initialize(host, QString()));
    // The host never completes a command, so InternalSendCommand stays waiting until the nested
    // Terminate aborts it by its id.
    host->completion = ScriptedHost::Completion::Never;
    bool returned = false;
    Later(150, [&] {
        Later(50, [&] { agent->Terminate(); });
        agent->InternalSendCommand(QStringLiteral("WM X1.0,Y2.0,Z3.0"));
        returned = true;
        // Terminated: nothing more reaches the host.
        agent->InternalSendCommand(QStringLiteral("B1"));
    });
    ASSERT_TRUE(RunUntil([&] { return returned; }));
    EXPECT_EQ(host->aborts, QList<qint32>{host->lastId()});
    const qsizetype abortAt = host->calls.indexOf(QStringLiteral("CommandAbort %1").arg(host->lastId()));
    ASSERT_GE(abortAt, 0);
    EXPECT_EQ(abortAt, host->calls.size() - 1); // the abort is the last call the host saw
    EXPECT_EQ(host->commands, QStringList{QStringLiteral("WM X1.0,Y2.0,Z3.0")});
    EXPECT_TRUE(host->agentCompletes.isEmpty());
    // The aborted wait leaves the agent no longer waiting.
    EXPECT_FALSE(agent->Waiting());
}

TEST_F(Lifecycle, MembersBeforeInitialize) {
    // Without a host, these calls reach nothing and must not fail.
    agent->PostEnable();
    agent->PostDisable();
    EXPECT_EQ(agent->Name(), QStringLiteral("AgentMorvane"));
    EXPECT_TRUE(host->calls.isEmpty());
}

TEST_F(Lifecycle, PostEnableAndPostDisableReachTheDialog) {
    ASSERT_TRUE(agent->Initialize(host, QString()));
    auto dialog = DefaultWindowlessWindows().lastDialog.lock();
    agent->PostDisable();
    EXPECT_FALSE(dialog->bEnabled);
    agent->PostEnable();
    EXPECT_TRUE(dialog->bEnabled);
}

TEST_F(Lifecycle, DebugSwitchIsReadFromTheCommandLine) {
    // The switch is "/debug", found after another argument and in lower case.
    ASSERT_TRUE(agent->Initialize(host, QStringLiteral("job.cmm /debug")));
    EXPECT_TRUE(agent->Debug());
    agent->Terminate();

    Measure second;
    // The host is pointed at the second agent so its callbacks reach it.
    host->agent = &second;
    ASSERT_TRUE(second.Initialize(host, QStringLiteral("DEBUG")));
    EXPECT_FALSE(second.Debug()); // an argument, not the switch
    second.Terminate();
}

TEST_F(Lifecycle, InitializeReportsItsOwnFailureAndLetsGo) {
    // The host's Language member is made to fail during Initialize.
    host->failing << QStringLiteral("Language");
    EXPECT_FALSE(agent->Initialize(host, QString()));
    ASSERT_EQ(host->events.size(), 1);
    // The failure is reported as one event of kind 9 with code 1000, its source naming the failing
    // host member, its description, and an empty fourth element.
    EXPECT_EQ(host->events[0].first, 9);
    const QVariantList& data = host->events[0].second;
    ASSERT_EQ(data.size(), 4);
    EXPECT_EQ(data[0].toInt(), 1000);
    EXPECT_EQ(data[1].toString(), QStringLiteral("Measure (ScriptedHost.Language)"));
    EXPECT_EQ(data[2].toString(), QStringLiteral("Language failed"));
    EXPECT_FALSE(data[3].isValid());
    EXPECT_EQ(agent->Context(), nullptr);
}

TEST_F(Lifecycle, ADialogThatRefusesToLoadFailsInitialize) {
    RefusingWindows windows;
    SetOperatorWindows(&windows);
    const bool ok = agent->Initialize(host, QString());
    SetOperatorWindows(nullptr);
    EXPECT_FALSE(ok);
    // A refused load keeps no dialog.
    EXPECT_EQ(agent->PatternDialog(), nullptr);
}

TEST_F(Lifecycle, ASecondInitializeKeepsTheDialog) {
    ASSERT_TRUE(agent->Initialize(host, QString()));
    auto first = agent->PatternDialog();
    ASSERT_TRUE(agent->Initialize(host, QString()));
    EXPECT_EQ(agent->PatternDialog(), first);
}

// Whoever ends the task, its observer hears of it once, after the agent let
// go of everything (a host waiting for the operator's Cancel needs no timer).
TEST_F(Lifecycle, TheTerminationIsToldOnceAfterTheRelease) {
    ASSERT_TRUE(agent->Initialize(host, QString()));
    int told = 0;
    bool releasedFirst = false;
    agent->onTerminated = [&] {
        ++told;
        // Checks the release at the moment of the call: the context must already be cleared.
        releasedFirst = agent->Context() == nullptr;
    };
    Later(150, [&] { agent->Terminate(); }); // as the dialog's Cancel does, from within
    ASSERT_TRUE(RunUntil([&] { return told > 0; }));
    // A second Terminate must not tell the observer again.
    agent->Terminate(); // the host's, later
    EXPECT_EQ(told, 1);
    EXPECT_TRUE(releasedFirst);
    EXPECT_TRUE(host->agentCompletes.isEmpty());
}
