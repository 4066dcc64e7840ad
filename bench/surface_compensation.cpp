// The cost of the host's surface compensation per point: the agent scans the
// wave once (the demo's pattern, and one of at least 20,000 points), then the
// host compensates every reported point from the ball centres the machine
// measured, as the summary, points.csv and the live view do.
#include "BenchHelpers.h"

#include "host/SurfaceCompensation.h"
#include "hostapp/ScanOptions.h"

#include <benchmark/benchmark.h>

namespace {

// The scan the benchmark compensates, run once per size.
std::shared_ptr<Host> scanned(int points) {
    const auto wave = BenchWave();
    const SimConfig config = SimConfig::forUnits(false);
    ScanRequest request;
    if (points > 0)
        request = LargeWaveScan(*wave, points);
    else
        request.pattern = SuggestedPattern(*wave, config);
    auto host = SimulatedHost(wave, config);
    if (!RunScan(host, request).finished)
        return nullptr;
    return host;
}

// Arg 0: the demo's pattern (1,724 points); otherwise at least that many points.
void BM_SurfaceCompensationPerPoint(benchmark::State& state) {
    const std::shared_ptr<Host> host = scanned(int(state.range(0)));
    if (!host) {
        state.SkipWithError("the scan did not finish");
        return;
    }
    const double radius = 0.5 * host->books().config().probeDiameter;
    qsizetype found = 0;
    for (auto _ : state) {
        const auto surface = CompensateReported(*host, radius);
        found = surface.size();
        benchmark::DoNotOptimize(surface.data());
    }
    state.counters["points"] = double(found);
    // CPU seconds per point compensated (u: microseconds); the machine may be
    // shared, so its own time, not the wall clock's.
    state.counters["s_per_point"] = benchmark::Counter(
        double(found), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_SurfaceCompensationPerPoint)
    ->Arg(0)
    ->Arg(20000)
    ->Unit(benchmark::kMillisecond);

} // namespace
