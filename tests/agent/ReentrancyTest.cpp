// A host call may serve incoming calls while it runs, so Terminate (or the
// host vanishing) can arrive inside any of them. Whatever arrives, the agent
// stays consistent: no call on a released context, nothing sent afterwards,
// nothing raised out of an event handler.
#include "AgentFixture.h"

#include "platform/AgentError.h"

namespace {
// A scripted host that terminates the agent from inside one of its members.
class TerminatingHost : public ScriptedHost {
public:
    QString terminateIn; // the member that terminates the agent
    qsizetype callsAtTerminate = -1;

    void maybeTerminate(const char* member) {
        if (terminateIn == QLatin1String(member) && agent && !agent->Terminated()) {
            callsAtTerminate = calls.size();
            agent->Terminate();
        }
    }
    QVariant Language() override {
        const QVariant v = ScriptedHost::Language();
        maybeTerminate("Language");
        return v;
    }
    QVariant CommandPost(const QString& command, bool post, bool& flag) override {
        const QVariant v = ScriptedHost::CommandPost(command, post, flag);
        maybeTerminate("CommandPost");
        return v;
    }
    void AgentComplete(bool& cancelled) override {
        ScriptedHost::AgentComplete(cancelled);
        maybeTerminate("AgentComplete");
    }
    void MonitorEventPost(qint16 code, QVariantList& data) override {
        ScriptedHost::MonitorEventPost(code, data);
        maybeTerminate("MonitorEventPost");
    }
    QVariant CommonDataProcess() override {
        const QVariant v = ScriptedHost::CommonDataProcess();
        maybeTerminate("CommonDataProcess");
        return v;
    }
    QVariant CommonDataHandle() override {
        const QVariant v = ScriptedHost::CommonDataHandle();
        maybeTerminate("CommonDataHandle");
        return v;
    }
};
} // namespace

class Reentrancy : public AgentFixture {};

TEST_F(Reentrancy, MembersNeedingTheContextRaise91BeforeInitializeAndAfterAFailedOne) {
    const std::function<void(Measure&)> members[] = {
        [](Measure& m) { m.InternalSendCommand(QStringLiteral("PR")); },
        [](Measure& m) { m.SoftProbeActive(); },
        [](Measure& m) { m.Units(); },
    };
    for (int failed = 0; failed < 2; ++failed) {
        Measure m;
        if (failed) {
            host->failing << QStringLiteral("Language");
            EXPECT_FALSE(m.Initialize(host, QString()));
        }
        for (const auto& call : members) {
            try {
                call(m);
                ADD_FAILURE() << "no error raised";
            } catch (const AgentError& e) {
                EXPECT_EQ(e.number, 91);
                EXPECT_FALSE(e.description.isEmpty());
            }
        }
        m.Terminate();
    }
}

TEST_F(Reentrancy, TerminateInsideAHostCallSendsNothingAfterwards) {
    // Each case: the member that terminates, and what the agent does then.
    struct Case {
        const char* member;
        std::function<void(Measure&, TerminatingHost&)> run;
    };
    const Case cases[] = {
        {"Language",
         [](Measure& m, TerminatingHost& h) {
             EXPECT_FALSE(
                 m.Initialize(std::shared_ptr<IHostContext>(&h, [](IHostContext*) {}), QString()));
         }},
        {"CommonDataProcess", [](Measure& m, TerminatingHost&) { EXPECT_EQ(m.ZARN(), nullptr); }},
        {"CommonDataHandle", [](Measure& m, TerminatingHost&) { EXPECT_EQ(m.ZARN(), nullptr); }},
        {"CommandPost",
         [](Measure& m, TerminatingHost& h) {
             h.completion = ScriptedHost::Completion::Never;
             m.InternalSendCommand(QStringLiteral("AM 1,2,3"));
             EXPECT_FALSE(m.Waiting());
         }},
        {"MonitorEventPost",
         [](Measure& m, TerminatingHost& h) {
             h.machineData->initializeAnswer = false; // ZARN reports error event 9
             EXPECT_EQ(m.ZARN(), nullptr);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.member);
        auto h = std::make_shared<TerminatingHost>();
        auto m = std::make_unique<Measure>();
        h->agent = m.get();
        // Initialize first (except in the case that terminates inside it).
        if (QByteArray(c.member) != "Language") {
            ASSERT_TRUE(m->Initialize(h, QString()));
        }
        h->terminateIn = QString::fromLatin1(c.member);
        c.run(*m, *h);
        EXPECT_TRUE(m->Terminated());
        ASSERT_GE(h->callsAtTerminate, 0);
        EXPECT_EQ(h->calls.size(), h->callsAtTerminate) << h->calls.join(u';').toStdString();
        EXPECT_EQ(m->Context(), nullptr);
        m.reset();
    }
}

TEST_F(Reentrancy, MainThreadSurvivesAFailingAgentComplete) {
    class FailingHost : public ScriptedHost {
    public:
        void AgentComplete(bool& cancelled) override {
            ScriptedHost::AgentComplete(cancelled);
            throw AgentError(1000, QStringLiteral("ScriptedHost.AgentComplete"),
                             QStringLiteral("failed"));
        }
    };
    SetOperatorWindows(nullptr); // the dialog's timer starts MainThread
    host.reset();
    host = std::make_shared<FailingHost>();
    host->agent = agent.get();
    ASSERT_TRUE(agent->Initialize(host, QString()));
    Later(150, [this] { agent->setComplete(true); });
    // The timer event runs MainThread; an exception leaving it would end the test binary.
    ASSERT_TRUE(RunUntil([this] { return host->agentCompletes.size() >= 2; }));
    // AgentComplete(False) failed: the error is shown, then AgentComplete(True) fails quietly.
    EXPECT_EQ(host->agentCompletes, (QList<bool>{false, true}));
    ASSERT_EQ(messages.size(), 1);
    EXPECT_EQ(messages[0], QStringLiteral("Error in MainThread (failed)"));
}

TEST_F(Reentrancy, TerminateDuringTheNestedCancelWaitAbortsBothCommands) {
    ASSERT_TRUE(agent->Initialize(host, QString()));
    host->completion = ScriptedHost::Completion::Never;
    qint32 scanId = 0, cancelId = 0;
    // The cancel window's "MN" nests inside the scan command's wait; the host
    // terminates the agent while "MN" waits.
    Later(10, [&] {
        scanId = host->lastId();
        Later(10, [&] {
            cancelId = host->lastId();
            agent->Terminate();
        });
        agent->InternalSendCommand(QStringLiteral("MN"));
    });
    agent->InternalSendCommand(QStringLiteral("TC 1,2,3,0,0,1"));
    ASSERT_NE(scanId, 0);
    ASSERT_NE(cancelId, scanId);
    EXPECT_TRUE(host->aborts.contains(scanId));
    EXPECT_TRUE(host->aborts.contains(cancelId));
    EXPECT_EQ(host->aborts.size(), 2);
    EXPECT_FALSE(agent->Waiting());
}
