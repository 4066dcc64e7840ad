// CPU use while the simulated machine moves at a set speed: the agent's wait
// and the simulator's timers should leave the processor idle. Goal: the whole
// process uses at most 5 % of a core while the machine moves.
#include "BenchHelpers.h"

#include <QElapsedTimer>
#include <benchmark/benchmark.h>

namespace {

void report(benchmark::State& state, double cpu, double wall) {
    state.counters["cpu_share"] = cpu / wall; // goal: at most 0.05
    state.counters["wall_s"] = wall;
}

// The agent's command channel on its own: 20 moves of 10 mm at 100 mm/s,
// each waited for by the agent as during a scan.
void BM_AgentWaitsForMovesAtSpeed(benchmark::State& state) {
    const auto wave = BenchWave();
    HostDrivenWindows windows;
    SetOperatorWindows(&windows);
    SimConfig config = SimConfig::forUnits(false);
    config.speed = 100;
    double cpu = 0, wall = 0;
    for (auto _ : state) {
        auto host = SimulatedHost(wave, config);
        Measure measure;
        host->setAgent(&measure);
        measure.Initialize(host, QString());
        measure.InternalSendCommand(QStringLiteral("WM X0,Y0,Z20.0"));
        const double cpu0 = ProcessCpuSeconds();
        QElapsedTimer clock;
        clock.start();
        for (int i = 1; i <= 20; ++i)
            measure.InternalSendCommand(
                QStringLiteral("WM X%1,Y0,Z20.0").arg(CommandNumber(10.0 * i)));
        wall += clock.nsecsElapsed() / 1e9;
        cpu += ProcessCpuSeconds() - cpu0;
        measure.Terminate();
        host->setAgent(nullptr);
    }
    SetOperatorWindows(nullptr);
    report(state, cpu, wall);
}
BENCHMARK(BM_AgentWaitsForMovesAtSpeed)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// A whole scan at 200 mm/s: a patch of the wave 12 mm by 4 mm in 3 scans.
void BM_ScanAtSpeed(benchmark::State& state) {
    const auto wave = BenchWave();
    const auto* w = dynamic_cast<const WavePart*>(wave.get());
    SimConfig config = SimConfig::forUnits(false);
    config.speed = 200;
    auto ball = [&](double u, double v) { return w->surfacePoint(u, v) + w->surfaceNormal(u, v); };
    ScanRequest request;
    request.pattern = {ball(-6, -2), ball(6, -2), ball(6, 2), 1, 3, true, QString()};
    double cpu = 0, wall = 0, points = 0;
    for (auto _ : state) {
        auto host = SimulatedHost(wave, config);
        const double cpu0 = ProcessCpuSeconds();
        QElapsedTimer clock;
        clock.start();
        const ScanResult result = RunScan(host, request);
        if (result.error && result.error->number == 445) {
            state.SkipWithError(("the scan is not in this build: " + result.error->description)
                                    .toStdString()
                                    .c_str());
            return;
        }
        wall += clock.nsecsElapsed() / 1e9;
        cpu += ProcessCpuSeconds() - cpu0;
        points += host->points.size();
    }
    state.counters["points"] = points;
    report(state, cpu, wall);
}
BENCHMARK(BM_ScanAtSpeed)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
