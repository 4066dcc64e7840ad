// The debug trace file through the task loop: MainThread opens "debug.bug" in
// the host's temporary directory when the DEBUG switch is given, asking before
// it empties an existing one, and Terminate closes it.
#include "AgentFixture.h"

#include "FakeScanHost.h"
#include "TestResources.h"
#include "agent/DebugTrace.h"
#include "platform/Clock.h"
#include "platform/Locale.h"
#include "platform/NativePath.h"
#include "scan/TracedRectangleScan.h"
#include "support/modStringRes.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

namespace {
QByteArray readAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

void writeFile(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

const QByteArray kOldTrace = "an earlier run\r\n";
} // namespace

class DebugTrace : public AgentFixture {
protected:
    void SetUp() override {
        startMainThread = true;
        AgentFixture::SetUp();
        ASSERT_TRUE(temp.isValid());
        setTempDirectory(QStringLiteral("\"TempDirectory\"=\"%1\"").arg(temp.path()));
        tracePath = temp.filePath(QStringLiteral("debug.bug"));
        AgentLocale::Pin(QLocale(QLocale::English, QLocale::UnitedStates));
        AgentClock::Pin(QDateTime(QDate(2025, 3, 7), QTime(14, 5, 9)));
        machine.surfacePoint = {0, 0, -1};
        host->onCommand = [this](const QString& command, MachineValues& values) {
            machine.Answer(command, values);
        };
    }
    void TearDown() override {
        AgentFixture::TearDown();
        AgentLocale::Unpin();
        AgentClock::Unpin();
    }

    // The host's settings key holding `values` (lines of a .reg file); no key at all
    // for a null text.
    void setTempDirectory(const QString& values) {
        QByteArray reg = "Windows Registry Editor Version 5.00\n\n";
        if (!values.isNull())
            reg += "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Brennholt\\Velmarin\\Settings]\n" +
                   values.toUtf8() + "\n";
        registry.Write(reg);
    }

    // Initializes the agent with sCmd; once the dialog's timer has started
    // MainThread, runs `during` inside its loop and completes the task.
    // Answers whether the host heard AgentComplete.
    bool runTask(const QString& sCmd, std::function<void()> during = {}) {
        if (!agent->Initialize(host, sCmd))
            return false;
        agent->LinearFormat(); // as the dialog's loading does
        QTimer::singleShot(150, &context, [this, during] {
            // A task that ended early (its trace refused) may be torn down first.
            if (!agent)
                return;
            if (during)
                during();
            agent->setComplete(true);
        });
        return RunUntil([this] { return !host->agentCompletes.isEmpty(); });
    }

    // A new host and agent for the next case of a table (the host that goes
    // first takes its machine-data registration with it).
    void freshAgent() {
        agent.reset();
        host.reset();
        host = std::make_shared<ScriptedHost>();
        host->onCommand = [this](const QString& command, MachineValues& values) {
            machine.Answer(command, values);
        };
        agent = std::make_unique<Measure>();
        host->agent = agent.get();
        messages.clear();
        messageOptions.clear();
        messageTitles.clear();
    }

    // The pattern of the small traced run (three points per scan, two scans).
    void setSmallPattern(Measure& m) {
        m.setActivePlane(QStringLiteral("XY"));
        m.SetStartVector(0, 0, 0);
        m.SetDirectionVector(10, 0, 0);
        m.SetEndVector(8, 4, 0);
        m.SetPointDistance(4);
        m.SetNumScans(2);
        m.SetProbeCompensation(QStringLiteral("NO"));
    }

    TemporaryRegistry registry;
    QTemporaryDir temp;
    QString tracePath;
    PlaneMachine machine;
    QObject context; // timers of this test die with it
};

TEST_F(DebugTrace, AMissingFileIsCreatedWithoutAQuestion) {
    ASSERT_TRUE(runTask(QStringLiteral("/DEBUG")));
    EXPECT_EQ(host->agentCompletes, QList<bool>{false});
    EXPECT_TRUE(messages.isEmpty());
    EXPECT_TRUE(agent->DebugTraceFile().IsOpen());
    EXPECT_EQ(readAll(tracePath), QByteArray());

    agent->Terminate();
    EXPECT_FALSE(agent->DebugTraceFile().IsOpen());
}

TEST_F(DebugTrace, AnExistingFileIsEmptiedUnlessTheOperatorAnswersNo) {
    struct Case {
        qint16 answer;
        QByteArray kept;
    };
    const Case cases[] = {
        {MessageBoxButtons::Yes, ""},
        {MessageBoxButtons::No, kOldTrace},
        {MessageBoxButtons::Cancel, ""}, // any answer but No
    };
    for (const Case& c : cases) {
        writeFile(tracePath, kOldTrace);
        freshAgent();
        answers = {c.answer};

        ASSERT_TRUE(runTask(QStringLiteral("/DEBUG")));
        // The question names the file as this system names it.
        const QString path = temp.path() + QStringLiteral("/debug.bug");
        ASSERT_EQ(messages.size(), 1) << c.answer;
        EXPECT_EQ(messages[0], ResStringFormat(71019, {path}));
        EXPECT_TRUE(messages[0].contains(path));
        EXPECT_EQ(messageOptions[0], 36);
        EXPECT_EQ(messageTitles[0], QStringLiteral("Measuring Agent"));
        EXPECT_EQ(readAll(tracePath), c.kept) << c.answer;
        EXPECT_EQ(host->agentCompletes, QList<bool>{false});
        agent->Terminate();
    }
}

TEST_F(DebugTrace, ATraceThatCannotBeOpenedEndsTheTaskAsCancelled) {
    struct Case {
        const char* what;
        QString values;  // the settings key's values; null: no key
        QString mention; // a text the error's description holds
    };
    const QString missingDir = temp.filePath(QStringLiteral("no such folder"));
    const Case cases[] = {
        {"a folder that does not exist", "\"TempDirectory\"=\"" + missingDir + "\"",
         missingDir + QStringLiteral("/debug.bug")},
        {"a drive this system does not have", "\"TempDirectory\"=\"Q:\\\\Temp\"",
         QStringLiteral("Q:\\Temp\\debug.bug")},
        {"no settings key", QString(), QString()},
    };
    for (const Case& c : cases) {
        setTempDirectory(c.values);
        freshAgent();

        ASSERT_TRUE(runTask(QStringLiteral("/DEBUG"))) << c.what;
        EXPECT_EQ(host->agentCompletes, QList<bool>{true}) << c.what;
        ASSERT_EQ(messages.size(), 1) << c.what;
        EXPECT_TRUE(messages[0].startsWith(QLatin1String("Error in MainThread (")) &&
                    messages[0].endsWith(u')'))
            << messages[0].toStdString();
        EXPECT_TRUE(messages[0].contains(c.mention)) << messages[0].toStdString();
        EXPECT_GT(messages[0].size(), 22) << c.what; // a description inside the brackets
        EXPECT_FALSE(agent->DebugTraceFile().IsOpen()) << c.what;
        auto dialog = DefaultWindowlessWindows().lastDialog.lock();
        ASSERT_TRUE(dialog);
        EXPECT_FALSE(dialog->bShown) << c.what; // the task ended before its dialog showed
        agent->Terminate();
    }
    EXPECT_FALSE(QFile::exists(missingDir));
}

TEST_F(DebugTrace, AnEmptyTemporaryDirectoryPutsTheTraceAtTheRoot) {
    for (const char* values : {"\"TempDirectory\"=\"   \"", "\"Other\"=\"x\""}) {
        setTempDirectory(QString::fromLatin1(values));
        EXPECT_EQ(DebugTracePath(), QStringLiteral("\\debug.bug")) << values;
        EXPECT_EQ(NativePath(DebugTracePath()),
                  std::optional<QString>(QStringLiteral("/debug.bug")));
    }
}

TEST_F(DebugTrace, WithoutTheSwitchNothingIsWritten) {
    writeFile(tracePath, kOldTrace);
    ASSERT_TRUE(runTask(QStringLiteral("job.cmm"), [this] {
        setSmallPattern(*agent);
        agent->MeasureRectangle();
        agent->NewMeasureRectangle();
    }));
    EXPECT_GT(host->commands.size(), 40); // both scans ran
    EXPECT_TRUE(messages.isEmpty());
    EXPECT_FALSE(agent->DebugTraceFile().IsOpen());
    EXPECT_EQ(readAll(tracePath), kOldTrace);
    EXPECT_EQ(QDir(temp.path()).entryList(QDir::Files | QDir::Hidden),
              QStringList{QStringLiteral("debug.bug")});
}

TEST_F(DebugTrace, AScanRunInsideTheTaskAppendsItsTraceUntilTerminate) {
    // The same run behind the scan routines' own fake host, for the trace
    // every line of which the scan tests check.
    QTemporaryDir referenceDir;
    const QString referencePath = referenceDir.filePath(QStringLiteral("reference.bug"));
    {
        TraceFile reference;
        reference.Open(referencePath, TraceOpenMode::Replace);
        FakeScanHost fake;
        fake.machine = machine;
        fake.bDebug = true;
        fake.traceTarget = &reference;
        PatternFields p;
        p.sActivePlane = QStringLiteral("XY");
        p.vStart = {0, 0, 0};
        p.vDirection = {10, 0, 0};
        p.vEnd = {8, 4, 0};
        p.dblPointDistance = 4;
        p.dblNumScans = 2;
        p.sProbeCompensation = QStringLiteral("NO");
        ScanState s;
        MeasureRectangle(fake, p, s);
    }
    const QByteArray referenceTrace = readAll(referencePath);
    ASSERT_TRUE(referenceTrace.startsWith(" *****"));

    writeFile(tracePath, kOldTrace);
    answers = {MessageBoxButtons::No};
    ASSERT_TRUE(runTask(QStringLiteral("/DEBUG"), [this] {
        setSmallPattern(*agent);
        EXPECT_FALSE(agent->MeasureRectangle());
    }));
    EXPECT_EQ(messages.size(), 1);
    EXPECT_EQ(readAll(tracePath), kOldTrace + referenceTrace);

    // After Terminate the file is closed and a late call writes nothing to it.
    agent->Terminate();
    EXPECT_FALSE(agent->DebugTraceFile().IsOpen());
    agent->MeasureRectangle();
    EXPECT_EQ(readAll(tracePath), kOldTrace + referenceTrace);
}

TEST_F(DebugTrace, TerminateWhileTheQuestionIsOpenLeavesTheFileUnopened) {
    writeFile(tracePath, kOldTrace);
    SetMessageBoxHandler([this](const QString& text, qint16, const QString&) -> qint16 {
        messages << text;
        agent->Terminate(); // the host ends the task while the operator reads
        return MessageBoxButtons::Yes;
    });
    ASSERT_TRUE(agent->Initialize(host, QStringLiteral("/DEBUG")));
    ASSERT_TRUE(RunUntil([this] { return !messages.isEmpty(); }));
    RunUntil([] { return false; }, 50);
    EXPECT_FALSE(agent->DebugTraceFile().IsOpen());
    EXPECT_EQ(readAll(tracePath), kOldTrace); // "Yes" would have emptied it
    EXPECT_TRUE(host->agentCompletes.isEmpty());
}
