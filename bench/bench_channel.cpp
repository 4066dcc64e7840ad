// Command round trip through InternalSendCommand against a host that completes
// each command as a queued event, beside the bare queued-event round trip that
// bounds it (the same post and the same event wait, without the agent).
#include "QueuedHost.h"

#include "platform/EventWait.h"

#include <QCoreApplication>
#include <benchmark/benchmark.h>

namespace {
void BM_BareQueuedRoundTrip(benchmark::State& state) {
    QObject context;
    bool done = false;
    for (auto _ : state) {
        done = false;
        QMetaObject::invokeMethod(&context, [&done] { done = true; }, Qt::QueuedConnection);
        while (!done)
            DispatchPendingEvents();
    }
    state.counters["round_trips_per_s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_BareQueuedRoundTrip)->MinTime(2.0);

Measure* runningAgent = nullptr;

void BM_CommandRoundTrip(benchmark::State& state) {
    const QVariant command(QStringLiteral("WM X10.5,Y-2.25,Z5.0"));
    for (auto _ : state)
        runningAgent->InternalSendCommand(command);
    state.counters["round_trips_per_s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_CommandRoundTrip)->MinTime(2.0);
} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    // The agent's commands run inside its task loop, as they do for a host.
    auto host = std::make_shared<QueuedHost>();
    Measure agent;
    runningAgent = &agent;
    RunInsideTask(host, agent, [] { benchmark::RunSpecifiedBenchmarks(); });
    benchmark::Shutdown();
    return 0;
}
