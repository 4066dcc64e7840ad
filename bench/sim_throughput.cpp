// Scan throughput in one process: touches per second of the agent scanning on
// the simulator, beside the simulator replaying the same command list without
// the agent. Goal: the agent adds at most as much time as the simulator
// itself takes (ratio of the two times at most 2).
#include "BenchHelpers.h"

#include <QElapsedTimer>
#include <benchmark/benchmark.h>

namespace {

// 20,000 approach-and-touch pairs on a grid over the wave, each touch along
// the true normal from the clearance, as the agent sends them. The rows run
// back and forth: a move from the end of one row straight to the start of the
// next would cut through the wave's crests, and a crash ends the task.
QStringList gridCommands(const WavePart& wave, int touches) {
    QStringList commands{QStringLiteral("PR"), QStringLiteral("CL"), QStringLiteral("B0")};
    const int columns = 200;
    for (int i = 0; i < touches; ++i) {
        const int row = i / columns;
        const int column = row % 2 == 0 ? i % columns : columns - 1 - i % columns;
        const double u = -100 + column, v = -50 + double(row);
        const Vec3 n = wave.surfaceNormal(u, v);
        const Vec3 approach = wave.surfacePoint(u, v) + n * 6; // ball radius 1, clearance 5
        const Vec3 back = n * -5;
        commands << QStringLiteral("WM X%1,Y%2,Z%3")
                        .arg(CommandNumber(approach.x), CommandNumber(approach.y),
                             CommandNumber(approach.z));
        commands << QStringLiteral("TC XI%1,YI%2,ZI%3")
                        .arg(CommandNumber(back.x), CommandNumber(back.y), CommandNumber(back.z));
    }
    commands << QStringLiteral("B1");
    return commands;
}

// The simulator alone: posting each command, waiting for its completion event.
void BM_SimulatorReplayGrid(benchmark::State& state) {
    const auto wave = BenchWave();
    const QStringList commands =
        gridCommands(dynamic_cast<const WavePart&>(*wave), int(state.range(0)));
    qint64 touches = 0;
    for (auto _ : state) {
        auto host = SimulatedHost(wave, SimConfig::forUnits(false));
        ReplayCommands(*host, commands);
        touches += host->books().touches();
        if (!host->warnings.isEmpty())
            state.SkipWithError("a touch of the grid found no surface");
    }
    state.counters["touches_per_s"] =
        benchmark::Counter(double(touches), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_SimulatorReplayGrid)->Arg(20000)->Unit(benchmark::kMillisecond)->UseRealTime();

// The agent scanning the wave (at least 20,000 points), then the simulator
// replaying the agent's own command list without the agent.
void BM_AgentScanAgainstSimulatorReplay(benchmark::State& state) {
    const auto wave = BenchWave();
    const ScanRequest request = LargeWaveScan(*wave, int(state.range(0)));
    double agentSeconds = 0, simSeconds = 0;
    qint64 touches = 0, points = 0;
    for (auto _ : state) {
        auto host = SimulatedHost(wave, SimConfig::forUnits(false));
        const ScanResult result = RunScan(host, request);
        if (result.error && result.error->number == 445) {
            state.SkipWithError(("the scan is not in this build: " + result.error->description)
                                    .toStdString()
                                    .c_str());
            return;
        }
        if (!result.finished) {
            state.SkipWithError("the scan did not finish");
            return;
        }
        // From the first command to the last completion: the dialog's start-up
        // timer is no part of the scan.
        agentSeconds += (host->lastCompleteNs - host->firstPostNs) / 1e9;
        touches += host->books().touches();
        points += host->points.size();

        auto replay = SimulatedHost(wave, SimConfig::forUnits(false));
        QElapsedTimer clock;
        clock.start();
        ReplayCommands(*replay, host->commands);
        simSeconds += clock.nsecsElapsed() / 1e9;
    }
    state.counters["points"] = double(points) / state.iterations();
    state.counters["agent_touches_per_s"] = touches / agentSeconds;
    state.counters["sim_touches_per_s"] = touches / simSeconds;
    state.counters["time_ratio"] = agentSeconds / simSeconds; // goal: at most 2
}
BENCHMARK(BM_AgentScanAgainstSimulatorReplay)
    ->Arg(20000)
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

} // namespace
