// Loading crafted language libraries: the shapes that cost the string-table
// reader the most must load or be refused in well under a second.
#include "platform/ResourceLibraries.h"
#include "platform/StringTableReader.h"
#include "tests/common/CraftedLibrary.h"

#include <QFile>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

namespace {
// 96 sections, 65535 blocks of 16 one-character texts, all behind the last
// section, with room in the file for every lookup: the most entries and walks.
CraftedLibrary mostEntries() {
    CraftedLibrary c;
    c.padding = qint64(c.blocks) * (8 + 8 + 96 + 64);
    return c;
}

// As many sections as the header can name: refused at once.
CraftedLibrary mostSections() {
    CraftedLibrary c;
    c.sections = 65535;
    c.padding = qint64(c.blocks) * (8 + 8 + 96 + 64);
    return c;
}

// The largest file a library may be (64 MiB), texts as long as a block holds:
// the most text.
CraftedLibrary mostText() {
    CraftedLibrary c;
    c.blocks = 1000;
    c.textLength = 2000;
    c.padding = 64 * 1024 * 1024 - c.Build().size();
    return c;
}

void read(benchmark::State& state, const CraftedLibrary& shape) {
    const QByteArray image = shape.Build();
    std::size_t entries = 0;
    for (auto _ : state) {
        const std::optional<StringTable> table = ReadStringTable(image);
        entries = table ? table->entries.size() : 0;
        benchmark::DoNotOptimize(entries);
    }
    state.counters["entries"] = double(entries);
    state.counters["MiB"] = double(image.size()) / (1024 * 1024);
}

void BM_ReadMostEntries(benchmark::State& state) { read(state, mostEntries()); }
void BM_ReadMostSections(benchmark::State& state) { read(state, mostSections()); }
void BM_ReadMostText(benchmark::State& state) { read(state, mostText()); }

// The whole load from a file, as the text service does it.
void BM_LoadLibraryMostEntries(benchmark::State& state) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("ENU71000.DLL"));
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    file.write(mostEntries().Build());
    file.close();
    for (auto _ : state) {
        const quint32 handle = ResourceLibraries::LoadLibraryA(path);
        if (handle == 0)
            state.SkipWithError("the library was refused");
        ResourceLibraries::FreeLibrary(handle);
    }
}
} // namespace

BENCHMARK(BM_ReadMostEntries)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadMostSections)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadMostText)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadLibraryMostEntries)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
