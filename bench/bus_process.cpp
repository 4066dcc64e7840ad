// The agent in its own process, over a private bus started by the benchmark:
//  - a command round trip against a plain call-and-callback between the same
//    two processes (goal: at most 1.5 times);
//  - the demo scan (the wave, 21 scans) over the bus against in process
//    (goal: at most 5 times), with the calls per command (the agent's on the
//    host, the host's CommandComplete) and the messages per command between
//    the two (two a call, one a CommandComplete or Values signal; on the
//    host's own connection to the agent, past the bus daemon). A command the
//    sim host completes in the answer to its post costs one call; each
//    reported point adds its MonitorEventPost;
//  - creation to Initialize answered, median of 20 new agent processes
//    (goal: at most 150 ms);
//  - the agent process's CPU while it waits 2 s for a command (goal: at most 1 %).
#include "TestHost.h"
#include "BenchHelpers.h"
#include "hostapp/ProcessRun.h"
#include "bus/AgentClient.h"
#include "bus/BusCall.h"
#include "bus/HostContextExport.h"
#include "bus/MachineDataExport.h"
#include "bus/MachineDataService.h"
#include "bus/PrivateBus.h"
#include "measureproxy.h"
#include "platform/EventWait.h"
#include "platform/RegistryStore.h"
#include "host/Host.h"
#include "hostapp/HostRegistry.h"

#include <QDBusConnectionInterface>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <unistd.h>

namespace {

struct Bus {
    QTemporaryDir registry;
    std::unique_ptr<PrivateBus> daemon;
    QDBusConnection connection{QString()};
    SimConfig config = SimConfig::forUnits(false);

    Bus() {
        qputenv(Registry::kRegistryEnvironmentVariable, registry.path().toLocal8Bit());
        HostRegistrySettings settings;
        settings.tempDirectory = QDir::tempPath();
        InstallHostRegistry(registry.path(), config, settings);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("MORVANE_AGENT_WINDOWS"), QStringLiteral("none"));
        daemon = std::make_unique<PrivateBus>(BuiltServiceDirectory(), env);
        connection = QDBusConnection::connectToBus(daemon->Address(), QStringLiteral("bench"));
    }
};

Bus& bus() {
    static Bus b;
    return b;
}

// A host with an agent initialised and its task loop running, driven by the
// benchmark through the members.
struct Session {
    std::shared_ptr<TestHost> host;
    std::unique_ptr<HostContextExport> context;
    std::unique_ptr<MachineDataService> data;
    std::unique_ptr<AgentClient> agent;

    explicit Session(const SimConfig& config) {
        host = std::make_shared<TestHost>(BenchWave(), config);
        context =
            std::make_unique<HostContextExport>(bus().connection, QStringLiteral("/Context"), host);
        data = std::make_unique<MachineDataService>(bus().connection, kMachineDataProgID);
        agent = std::make_unique<AgentClient>(bus().connection);
        if (agent->LinkPeer()) {
            context->RegisterOn(agent->Peer());
            data->RegisterOn(agent->Peer(), agent->Service());
        }
        context->setCompletionInAnswer(true);
        host->onCommandComplete = [this](qint32 id) {
            if (context->HoldsAnswerFor(id)) {
                context->AnswerHeld(true, data->SendValues(agent->Service()));
                return;
            }
            context->AnswerHeld();
            data->SendValues();
            agent->Measure().CommandComplete(id);
        };
        bool shown = false;
        agent->onDialogShown = [&shown] {
            shown = true;
            WakeEventWait();
        };
        WaitForReply(
            agent->Measure().Initialize(QDBusObjectPath(QStringLiteral("/Context")), QString()));
        // Members that send commands are driven once the task loop runs: one
        // arriving earlier would have MainThread start inside its wait.
        while (!shown)
            DispatchPendingEvents();
        agent->onDialogShown = nullptr;
    }
    ~Session() {
        WaitForReply(agent->Measure().Terminate());
        while (!agent->Vanished())
            DispatchPendingEvents();
    }
};

double processCpu(uint pid) {
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return 0;
    const QString text = QString::fromLatin1(stat.readAll());
    const QStringList f = text.mid(text.lastIndexOf(u')') + 2).split(u' ');
    return (f.value(11).toDouble() + f.value(12).toDouble()) / double(sysconf(_SC_CLK_TCK));
}

void BM_CommandRoundTripAgainstPlainCallback(benchmark::State& state) {
    Session s(bus().config);
    MeasureProxy& m = s.agent->Measure();
    WaitForReply(m.LinearFormat()); // creates the machine-data object
    const int n = 500;
    double command = 0, plain = 0;
    for (auto _ : state) {
        QElapsedTimer clock;
        clock.start();
        for (int i = 0; i < n; ++i) // the host calls the agent, the agent calls back
            WaitForReply(m.LinearFormat());
        plain += clock.nsecsElapsed() / 1e3 / n;
        clock.restart();
        for (int i = 0; i < n; ++i) // ... and the agent posts, the host completes
            WaitForReply(m.InternalSendCommand(ToWire(QStringLiteral("PR")), ToWire(QVariant())));
        command += clock.nsecsElapsed() / 1e3 / n;
    }
    state.counters["command_us"] = command / state.iterations();
    state.counters["plain_us"] = plain / state.iterations();
    state.counters["ratio"] = command / plain; // goal: at most 1.5
}
BENCHMARK(BM_CommandRoundTripAgainstPlainCallback)
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void BM_DemoScanOverTheBusAgainstInProcess(benchmark::State& state) {
    const auto wave = BenchWave();
    ScanRequest request;
    // The demo's pattern: the wave's own (21 scans at 1 mm).
    const Vec3 start{-39.5737, -30, 0.904592}, direction{40.4263, -30, 0.904592},
        end{40.4263, 30, 0.904592};
    request.pattern.start = start;
    request.pattern.direction = direction;
    request.pattern.end = end;
    request.pattern.distance = 1;
    request.pattern.scans = 21;
    double local = 0, remote = 0, perCommand = 0, messagesPerCommand = 0;
    for (auto _ : state) {
        {
            auto host = std::make_shared<TestHost>(wave, bus().config);
            local += RunScan(host, request).seconds;
        }
        auto host = std::make_shared<TestHost>(wave, bus().config);
        const qint64 calls0 = HostContextExport::CallsServed() + MachineDataExport::CallsServed();
        const qint64 inAnswer0 = HostContextExport::CompletionsInAnswer();
        const qint64 sent0 = MachineDataExport::SignalsSent();
        const ScanResult r = RunScanInProcess(host, request, bus().connection);
        remote += r.seconds;
        const qint64 calls =
            HostContextExport::CallsServed() + MachineDataExport::CallsServed() - calls0;
        // The host's calls on the agent: a CommandComplete for each command
        // not completed in the answer to its post.
        const qint64 completes =
            host->commands.size() - (HostContextExport::CompletionsInAnswer() - inAnswer0);
        const qint64 valueSignals = MachineDataExport::SignalsSent() - sent0;
        perCommand += double(calls + completes) / host->commands.size();
        // A call and its answer are two messages; CommandComplete (no reply)
        // and a Values signal one each.
        messagesPerCommand += double(2 * calls + completes + valueSignals) / host->commands.size();
        if (!r.finished)
            state.SkipWithError("the scan over the bus did not finish");
    }
    state.counters["inproc_s"] = local / state.iterations();
    state.counters["bus_s"] = remote / state.iterations();
    state.counters["ratio"] = remote / local; // goal: at most 5
    state.counters["calls_per_command"] = perCommand / state.iterations();
    state.counters["messages_per_command"] = messagesPerCommand / state.iterations();
}
BENCHMARK(BM_DemoScanOverTheBusAgainstInProcess)
    ->Iterations(2)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void BM_CreationToInitializeAnswered(benchmark::State& state) {
    auto host = std::make_shared<TestHost>(BenchWave(), bus().config);
    HostContextExport context(bus().connection, QStringLiteral("/Context"), host);
    MachineDataService data(bus().connection, kMachineDataProgID);
    std::vector<double> ms;
    for (auto _ : state) {
        for (int i = 0; i < 20; ++i) {
            QElapsedTimer clock;
            clock.start();
            AgentClient agent(bus().connection);
            WaitForReply(
                agent.Measure().Initialize(QDBusObjectPath(QStringLiteral("/Context")), QString()));
            ms.push_back(clock.nsecsElapsed() / 1e6);
            WaitForReply(agent.Measure().Terminate());
            while (!agent.Vanished())
                DispatchPendingEvents();
        }
    }
    std::sort(ms.begin(), ms.end());
    state.counters["median_ms"] = ms[ms.size() / 2]; // goal: at most 150
    state.counters["max_ms"] = ms.back();
}
BENCHMARK(BM_CreationToInitializeAnswered)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void BM_AgentWaitingTwoSeconds(benchmark::State& state) {
    double share = 0;
    for (auto _ : state) {
        Session s(bus().config);
        s.host->neverCompletes = [](const QString&) { return true; };
        const uint pid = bus().connection.interface()->servicePid(s.agent->Service()).value();
        auto call = s.agent->Measure().InternalSendCommand(ToWire(QStringLiteral("PR")),
                                                           ToWire(QVariant()));
        // Let the post arrive, then measure the wait alone.
        while (s.host->commands.isEmpty())
            DispatchPendingEvents();
        const double cpu0 = processCpu(pid);
        QElapsedTimer clock;
        clock.start();
        bool done = false;
        QTimer::singleShot(2000, [&] { done = true; });
        while (!done)
            DispatchPendingEvents();
        share += (processCpu(pid) - cpu0) / (clock.nsecsElapsed() / 1e9);
    }
    state.counters["agent_cpu_share"] = share / state.iterations(); // goal: at most 0.01
}
BENCHMARK(BM_AgentWaitingTwoSeconds)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
