// Loading registry files: a key of 100 000 values, and the same with every
// other value deleted again, load in time proportional to the text.
#include "platform/RegFile.h"

#include <benchmark/benchmark.h>

using namespace Registry;

namespace {
// Writes one key holding `count` DWORD values with lowercase names and hexadecimal data. For
// example, i = 26 gives "value26"=dword:1a.
QByteArray manyValues(int count, bool deleteHalf) {
    QByteArray text = "Windows Registry Editor Version 5.00\n\n[HKEY_LOCAL_MACHINE\\Many]\n";
    for (int i = 0; i < count; ++i)
        text += "\"value" + QByteArray::number(i) + "\"=dword:" + QByteArray::number(i, 16) + '\n';
    // Deletes every even-numbered value again with the reg "=-" form, spelling the names in upper
    // case, unlike the lowercase names written above.
    if (deleteHalf)
        for (int i = 0; i < count; i += 2)
            text += "\"VALUE" + QByteArray::number(i) + "\"=-\n";
    return text;
}

void load(benchmark::State& state, bool deleteHalf) {
    const QByteArray text = manyValues(int(state.range(0)), deleteHalf);
    for (auto _ : state) {
        // A fresh top key in each iteration makes each load start empty.
        RegistryKey top;
        // A non-empty answer from ApplyRegFile counts as a failure to read the text.
        if (!ApplyRegFile(text, top).isEmpty())
            state.SkipWithError("the text did not read");
        benchmark::DoNotOptimize(top);
    }
    // Gives the value count as N for the complexity fit that Complexity() requests.
    state.SetComplexityN(state.range(0));
}

void BM_LoadManyValues(benchmark::State& state) { load(state, false); }
void BM_LoadManyValuesDeletingHalf(benchmark::State& state) { load(state, true); }
} // namespace

// Runs with 1 000, 10 000 and 100 000 values.
BENCHMARK(BM_LoadManyValues)->RangeMultiplier(10)->Range(1000, 100000)->Unit(benchmark::kMillisecond)->Complexity();
BENCHMARK(BM_LoadManyValuesDeletingHalf)->RangeMultiplier(10)->Range(1000, 100000)->Unit(benchmark::kMillisecond)->Complexity();
BENCHMARK_MAIN();
