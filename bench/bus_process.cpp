// The agent in its own process, over a private bus started by the benchmark,
// its host speaking to it over the creator's private link (sd-bus on a socket
// pair, in the event loop's own thread). Measured side by side in one run
// (the figures are medians: on a machine others share, the means carry their
// process switches, and are given as well):
//  - a bare round trip over a socket pair between two processes (64 bytes
//    each way, blocking read and write: the floor of any call);
//  - the same command shaped messages spoken by sd-bus alone between two
//    processes, without Qt and without this system's code (a blocking call
//    and a server that answers at once): the floor the library itself puts
//    under a command on the link;
//  - a call on the link: the host calls a member of the agent that answers
//    at once (Name), one round trip;
//  - a command round trip on the link: the agent posts a command, the host
//    answers it with its completion and the machine data (goal: at most 2
//    times the bare round trip). Measured as the host driving
//    InternalSendCommand("PR") less a call: what remains is the agent's post
//    and its answer;
//  - the link's own cost, both ends in one process (no process switch);
//  - the demo scan (the wave, 21 scans) linked against in process (goal: at
//    most 1.6 times; the mean of 5 runs each, and the best of each), with the
//    floor one bare round trip per command would give, the calls per command
//    (the agent's on the host, the host's CommandComplete) and the link's
//    messages per command. A command the sim host completes in the answer to
//    its post costs one call; each reported point adds its MonitorEventPost;
//  - creation to Initialize answered, median of 20 new agent processes
//    (goal: at most 150 ms);
//  - the agent process's CPU while it waits 2 s for a command (goal: at most 1 %).
#include "BenchHelpers.h"
#include "TestHost.h"
#include "bus/AgentClient.h"
#include "bus/HostContextExport.h"
#include "bus/LinkBus.h"
#include "bus/MachineDataExport.h"
#include "bus/MachineDataService.h"
#include "bus/PrivateBus.h"
#include "bus/Wire.h"
#include "host/Host.h"
#include "hostapp/HostRegistry.h"
#include "hostapp/ProcessRun.h"
#include "platform/EventWait.h"
#include "platform/RegistryStore.h"

#include <QDBusConnectionInterface>
#include <QDBusObjectPath>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <csignal>
#include <sys/socket.h>
#include <systemd/sd-bus.h>
#include <sys/wait.h>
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

// A host with an agent initialised and its task loop running, linked, driven
// by the benchmark through the members.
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
        context->setPeer(agent->Service());
        data->setPeer(agent->Service());
        if (agent->LinkPeer()) {
            context->RegisterOn(agent->Link());
            data->RegisterOn(agent->Link(), agent->Service());
        }
        context->setCompletionInAnswer(true);
        host->onCommandComplete = [this](qint32 id) {
            if (context->HoldsAnswerFor(id)) {
                context->AnswerHeld(true, data->SendValues(agent->Service()));
                return;
            }
            context->AnswerHeld();
            data->SendValues();
            agent->Measure().Send(QStringLiteral("CommandComplete"), {id});
        };
        bool shown = false;
        agent->onDialogShown = [&shown] {
            shown = true;
            WakeEventWait();
        };
        agent->Measure()
            .Call(QStringLiteral("Initialize"),
                  {QVariant::fromValue(QDBusObjectPath(QStringLiteral("/Context"))), QString()})
            .Wait();
        // Members that send commands are driven once the task loop runs: one
        // arriving earlier would have MainThread start inside its wait.
        while (!shown)
            DispatchPendingEvents();
        agent->onDialogShown = nullptr;
    }
    ~Session() {
        agent->Measure().Call(QStringLiteral("Terminate")).Wait();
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

// The middle of `values` (microseconds): on a machine others share, the
// means carry their process switches; the median is the link's own.
double median(std::vector<double> values) {
    if (values.empty())
        return 0;
    std::nth_element(values.begin(), values.begin() + values.size() / 2, values.end());
    return values[values.size() / 2];
}

// Microseconds of each of `n` round trips of 64 bytes over a socket pair
// between this process and a child that sends every message back. The child
// only reads, writes and exits (all it may do after a fork of a process with
// threads).
// Forks a child that runs `serve` on its end of a new socket pair and exits.
// Answers the child's pid, -1 when there is none; `own` is this process's end.
template <typename Serve> pid_t forkPeer(int& own, Serve serve) {
    int pair[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0)
        return -1;
    const pid_t child = fork();
    if (child == 0) {
        ::close(pair[0]);
        serve(pair[1]);
        _exit(0);
    }
    ::close(pair[1]);
    own = pair[0];
    return child;
}

std::vector<double> bareRoundTrips(int n) {
    std::vector<double> each;
    int own = -1;
    const pid_t child = forkPeer(own, [](int end) {
        char buffer[64];
        for (;;) {
            ssize_t got = 0;
            while (got < ssize_t(sizeof buffer)) {
                const ssize_t r = ::read(end, buffer + got, sizeof buffer - size_t(got));
                if (r <= 0)
                    return;
                got += r;
            }
            if (::write(end, buffer, sizeof buffer) != ssize_t(sizeof buffer))
                return;
        }
    });
    if (child < 0)
        return each;
    char buffer[64] = {};
    for (int i = 0; i < n; ++i) {
        QElapsedTimer clock;
        clock.start();
        if (::write(own, buffer, sizeof buffer) != ssize_t(sizeof buffer))
            break;
        ssize_t got = 0;
        while (got < ssize_t(sizeof buffer)) {
            const ssize_t r = ::read(own, buffer + got, sizeof buffer - size_t(got));
            if (r <= 0)
                break;
            got += r;
        }
        each.push_back(clock.nsecsElapsed() / 1e3);
    }
    ::close(own);
    waitpid(child, nullptr, 0);
    return each;
}

// Microseconds of each of `n` calls shaped as a command and its answer with
// the machine data (CommandPostCompleting: "sbb" in, "vbbav" out, the values
// one object's path, 17 doubles and three texts), spoken by sd-bus alone
// between this process and a child that serves them with a blocking loop.
std::vector<double> sdBusCommandRoundTrips(int n) {
    std::vector<double> each;
    int own = -1;
    const pid_t child = forkPeer(own, [](int end) {
        sd_bus* server = nullptr;
        sd_id128_t id;
        if (sd_bus_new(&server) < 0 || sd_id128_randomize(&id) < 0 ||
            sd_bus_set_server(server, 1, id) < 0 || sd_bus_set_fd(server, end, end) < 0 ||
            sd_bus_start(server) < 0)
            return;
        const double s[17] = {1, 2, 3, 0, 0, 1, 0.5, 0.5, 0.5};
        for (;;) {
            sd_bus_message* m = nullptr;
            const int r = sd_bus_process(server, &m);
            if (r < 0)
                return;
            if (r == 0) {
                if (sd_bus_wait(server, UINT64_MAX) < 0)
                    return;
                continue;
            }
            if (m && sd_bus_message_is_method_call(m, nullptr, nullptr) > 0) {
                const char* command = nullptr;
                int post = 0, flag = 0;
                sd_bus_message* answer = nullptr;
                if (sd_bus_message_read(m, "sbb", &command, &post, &flag) < 0 ||
                    sd_bus_message_new_method_return(m, &answer) < 0 ||
                    sd_bus_message_append(answer, "vbb", "i", 7, flag, 1) < 0 ||
                    sd_bus_message_open_container(answer, 'a', "v") < 0 ||
                    sd_bus_message_append(answer, "v", "o", "/ZarnCoreData/1") < 0 ||
                    sd_bus_message_open_container(answer, 'v', "ad") < 0 ||
                    sd_bus_message_append_array(answer, 'd', s, sizeof s) < 0 ||
                    sd_bus_message_close_container(answer) < 0 ||
                    sd_bus_message_append(answer, "vvv", "s", "MM", "s", "0", "s", "1") < 0 ||
                    sd_bus_message_close_container(answer) < 0 ||
                    sd_bus_send(server, answer, nullptr) < 0)
                    return;
                sd_bus_message_unref(answer);
            }
            sd_bus_message_unref(m);
        }
    });
    if (child < 0)
        return each;
    sd_bus* client = nullptr;
    // Once set, the socket is the connection's to close.
    const bool taken = sd_bus_new(&client) >= 0 && sd_bus_set_fd(client, own, own) >= 0;
    if (!taken)
        ::close(own);
    if (taken && sd_bus_start(client) >= 0) {
        for (int i = 0; i < n; ++i) {
            QElapsedTimer clock;
            clock.start();
            sd_bus_message* answer = nullptr;
            sd_bus_error error = SD_BUS_ERROR_NULL;
            const int r = sd_bus_call_method(client, nullptr, "/Context", "AgentMorvane.HostContext",
                                             "CommandPostCompleting", &error, &answer, "sbb", "PR",
                                             1, 0);
            sd_bus_error_free(&error);
            const bool read = r >= 0 && sd_bus_message_skip(answer, "vbbav") >= 0;
            sd_bus_message_unref(answer);
            if (!read) {
                each.clear();
                break;
            }
            each.push_back(clock.nsecsElapsed() / 1e3);
        }
    }
    sd_bus_flush_close_unref(client);
    waitpid(child, nullptr, 0);
    return each;
}

// Microseconds of each of `n` calls of `member` with `arguments` on `m`.
std::vector<double> timedCalls(const RemoteObject& m, const QString& member,
                               const QVariantList& arguments, int n) {
    std::vector<double> each;
    each.reserve(size_t(n));
    for (int i = 0; i < n; ++i) {
        QElapsedTimer clock;
        clock.start();
        m.Call(member, arguments).Wait();
        each.push_back(clock.nsecsElapsed() / 1e3);
    }
    return each;
}

double mean(const std::vector<double>& values) {
    double sum = 0;
    for (double v : values)
        sum += v;
    return values.empty() ? 0 : sum / double(values.size());
}

void BM_RoundTripsSideBySide(benchmark::State& state) {
    Session s(bus().config);
    const RemoteObject& m = s.agent->Measure();
    if (!s.agent->Linked())
        state.SkipWithError("the agent did not link");
    m.Call(QStringLiteral("LinearFormat")).Wait(); // creates the machine-data object
    const int n = 2000;
    const QVariantList pr{QVariant::fromValue(ToWire(QStringLiteral("PR"))),
                          QVariant::fromValue(ToWire(QVariant()))};
    std::vector<double> bare, library, call, command;
    for (auto _ : state) {
        const std::vector<double> b = bareRoundTrips(n);
        const std::vector<double> l = sdBusCommandRoundTrips(n);
        // The host calls the agent, which answers at once ...
        const std::vector<double> c = timedCalls(m, QStringLiteral("Name"), {}, n);
        // ... and has it post a command, which the host completes in its answer.
        const std::vector<double> p = timedCalls(m, QStringLiteral("InternalSendCommand"), pr, n);
        bare.insert(bare.end(), b.begin(), b.end());
        library.insert(library.end(), l.begin(), l.end());
        call.insert(call.end(), c.begin(), c.end());
        command.insert(command.end(), p.begin(), p.end());
    }
    const double bareUs = median(bare), callUs = median(call);
    // A command is its post and the answer: the host's call less a call.
    const double commandUs = median(command) - callUs;
    if (library.empty())
        state.SkipWithError("sd-bus alone did not answer");
    state.counters["bare_us"] = bareUs;
    // sd-bus alone, the same messages as a command: the library's own floor.
    state.counters["sdbus_command_us"] = median(library);
    state.counters["sdbus_command_ratio"] = median(library) / bareUs;
    state.counters["call_us"] = callUs;
    state.counters["command_us"] = commandUs;
    state.counters["call_ratio"] = callUs / bareUs;
    state.counters["command_ratio"] = commandUs / bareUs; // goal: at most 2
    // The means, with the process switches that other work on the machine caused.
    state.counters["bare_mean_us"] = mean(bare);
    state.counters["call_mean_us"] = mean(call);
    state.counters["command_mean_us"] = mean(command) - mean(call);
}
BENCHMARK(BM_RoundTripsSideBySide)->Iterations(5)->Unit(benchmark::kMillisecond)->UseRealTime();

// The link's own cost, without a second process: both ends in this one, a
// call on the host's context object and its answer (two passes of the event
// loop, the marshalling and the dispatch; no process switch).
void BM_LinkCallWithinOneProcess(benchmark::State& state) {
    int pair[2];
    socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair);
    LinkBus task(pair[0], LinkBus::Side::Task);
    LinkBus creator(pair[1], LinkBus::Side::Creator);
    auto host = std::make_shared<TestHost>(BenchWave(), bus().config);
    HostContextExport context(bus().connection, QStringLiteral("/WithinOneProcess"), host);
    context.RegisterOn(&creator);
    const RemoteObject remote(&task, QStringLiteral("/WithinOneProcess"),
                              QStringLiteral("AgentMorvane.HostContext"));
    remote.Call(QStringLiteral("Language")).Wait();
    const int n = 5000;
    double us = 0;
    for (auto _ : state) {
        QElapsedTimer clock;
        clock.start();
        for (int i = 0; i < n; ++i)
            remote.Call(QStringLiteral("Language")).Wait();
        us += clock.nsecsElapsed() / 1e3 / n;
    }
    state.counters["call_us"] = us / state.iterations();
}
BENCHMARK(BM_LinkCallWithinOneProcess)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_DemoScanLinkedAgainstInProcess(benchmark::State& state) {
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
    const double bare = median(bareRoundTrips(5000));
    double local = 0, remote = 0, floor = 0, perCommand = 0, messagesPerCommand = 0;
    double bestLocal = 1e9, bestRemote = 1e9;
    for (auto _ : state) {
        double seconds = 0;
        {
            auto host = std::make_shared<TestHost>(wave, bus().config);
            seconds = RunScan(host, request).seconds;
            local += seconds;
            bestLocal = std::min(bestLocal, seconds);
        }
        auto host = std::make_shared<TestHost>(wave, bus().config);
        const qint64 calls0 = HostContextExport::CallsServed() + MachineDataExport::CallsServed();
        const qint64 inAnswer0 = HostContextExport::CompletionsInAnswer();
        ProcessRunInfo info;
        const ScanResult r = RunScanInProcess(host, request, bus().connection, &info);
        remote += r.seconds;
        bestRemote = std::min(bestRemote, r.seconds);
        const qint64 commands = host->commands.size();
        floor += seconds + commands * bare / 1e6;
        const qint64 calls =
            HostContextExport::CallsServed() + MachineDataExport::CallsServed() - calls0;
        // The host's calls on the agent: a CommandComplete for each command
        // not completed in the answer to its post.
        const qint64 completes = commands - (HostContextExport::CompletionsInAnswer() - inAnswer0);
        perCommand += double(calls + completes) / commands;
        messagesPerCommand += double(info.linkMessages) / commands;
        if (!r.finished || !info.linked)
            state.SkipWithError("the linked scan did not finish");
    }
    state.counters["inproc_s"] = local / state.iterations();
    state.counters["linked_s"] = remote / state.iterations();
    state.counters["ratio"] = remote / local; // goal: at most 1.6
    // The best run of each: the least disturbed by other work on the machine.
    state.counters["best_ratio"] = bestRemote / bestLocal;
    state.counters["floor_ratio"] = floor / local;
    state.counters["bare_us"] = bare;
    state.counters["calls_per_command"] = perCommand / state.iterations();
    state.counters["messages_per_command"] = messagesPerCommand / state.iterations();
}
BENCHMARK(BM_DemoScanLinkedAgainstInProcess)
    ->Iterations(5)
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
            context.setPeer(agent.Service());
            data.setPeer(agent.Service());
            agent.Measure()
                .Call(QStringLiteral("Initialize"),
                      {QVariant::fromValue(QDBusObjectPath(QStringLiteral("/Context"))), QString()})
                .Wait();
            ms.push_back(clock.nsecsElapsed() / 1e6);
            agent.Measure().Call(QStringLiteral("Terminate")).Wait();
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
        const RemoteCall call =
            s.agent->Measure().Call(QStringLiteral("InternalSendCommand"),
                                    {QVariant::fromValue(ToWire(QStringLiteral("PR"))),
                                     QVariant::fromValue(ToWire(QVariant()))});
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
