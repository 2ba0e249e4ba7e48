// Library scan of 200 look documents with 65-point payloads, first load of a 65-point LUT per
// codec through the LUT cache, and the cached lookup.

#include "lutlib/FileArchive.h"
#include "lutlib/LibraryLayout.h"
#include "lutlib/Testing.h"
#include "lutlib/lut.h"
#include "mklibrary/SampleLibrary.h"
#include "twtest/TempDir.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <iostream>

namespace fs = std::filesystem;

namespace {

constexpr int kDocuments = 200;

// One generated library for the whole run, removed at exit.
struct ScanLibrary {
    twtest::TempDir root;
    mklibrary::SampleLibraryContents contents;

    ScanLibrary()
    {
        contents = mklibrary::makeScanLibrary(root.path(), kDocuments, 65);
        ::setenv(tw::kLibraryRootVariable, root.path().c_str(), 1);
    }
};

ScanLibrary& library()
{
    static ScanLibrary instance;
    return instance;
}

void BM_LibraryScan(benchmark::State& state)
{
    library();
    for (auto _ : state) {
        lutlib_testing::resetLibraryScan();
        matchLUTs();
    }
    std::size_t filed = 0;
    for (const auto& [category, entries] : g_lutCategories)
        filed += category == tw::kNegativeOptionsCategory ? 0 : entries.size();
    if (filed != kDocuments)
        state.SkipWithError("not every document was filed");
    state.counters["per_doc"] =
        benchmark::Counter(kDocuments, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_LibraryScan)->UseRealTime()->MeasureProcessCPUTime()->Unit(benchmark::kMillisecond)->Iterations(3)->Repetitions(5)->ReportAggregatesOnly(true);

// Documents 0, 1 and 2 of the scan library carry the LZ4, LZMA and zlib payloads.
void BM_FirstLoad(benchmark::State& state)
{
    const fs::path file = library().contents.documents.at(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) {
        state.PauseTiming();
        lutlib_testing::resetLUTCache();
        state.ResumeTiming();
        benchmark::DoNotOptimize(getCachedLUT(file));
    }
    static const char* const names[] = {"LZ4", "LZMA", "zlib"};
    state.SetLabel(names[state.range(0)]);
}
BENCHMARK(BM_FirstLoad)->UseRealTime()->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->Iterations(5)->Repetitions(5)->ReportAggregatesOnly(true);

void BM_CachedLookup(benchmark::State& state)
{
    const fs::path file = library().contents.documents.front();
    if (getCachedLUT(file) == nullptr)
        state.SkipWithError("load failed");
    for (auto _ : state)
        benchmark::DoNotOptimize(getCachedLUT(file));
}
BENCHMARK(BM_CachedLookup)->Repetitions(5)->ReportAggregatesOnly(true);

} // namespace

BENCHMARK_MAIN();
