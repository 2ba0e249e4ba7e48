// "Export 65" with every stage on, as the button runs it: the whole chain at the 274,625 points of
// a 65-point lattice on the calling thread, then the .cube file written (temporary file, flush,
// rename). The save panel is answered by a headless desktop. The LUTs come from a generated
// sample library with 65-point tables and are already in the LUT cache, as they are once the host
// has rendered a frame. Bake and write are also timed on their own.

#include <benchmark/benchmark.h>
#include "lutlib/LibraryLayout.h"

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>

#include "ExchangeTestSupport.h"
#include "desktop/Headless.h"
#include "exchange/LUTExport.h"
#include "lutlib/LUTLoader.h"
#include "lutlib/lut.h"
#include "mklibrary/SampleLibrary.h"
#include "twtest/TempDir.h"

namespace fs = std::filesystem;

namespace {

struct Setup {
    twtest::TempDir root;
    std::shared_ptr<desktop::HeadlessDesktop> desktop;
    PluginParams look;

    Setup()
    {
        mklibrary::SampleLibraryOptions options;
        options.lutSize = 65;
        options.cubeSize = 65;
        mklibrary::makeSampleLibrary(root / "library", options);
        setenv(tw::kLibraryRootVariable, (root / "library").c_str(), 1);
        matchLUTs();

        desktop::HeadlessDesktop::Options desk;
        desk.useEnvironment = false;
        desk.launchURLs = false;
        desk.documentsFolder = root.path();
        desktop = std::make_shared<desktop::HeadlessDesktop>(desk);
        desktop::setCurrent(desktop);

        look = exchange_test::fullLook();
        if (look.idtFile.empty() || look.odtFile.empty() || look.negativeFile.empty() || look.contrastFile.empty() ||
            look.printFile.empty() || look.postFile.empty())
            throw std::runtime_error("the sample library lacks a stage");
        exchange::bakeLUT(look, 2);  // loads every LUT into the cache
    }
    ~Setup() { desktop::setCurrent(nullptr); }
};

Setup& setup()
{
    static Setup s;
    return s;
}

void BM_Export65FullLook(benchmark::State& state)
{
    Setup& s = setup();
    const fs::path file = s.root / "bench.cube";
    for (auto _ : state) {
        s.desktop->push(desktop::PanelStep{desktop::PanelKind::Save, true, file});
        if (!exchange::exportLUT(s.look, 65, s.root.path()))
            state.SkipWithError("export cancelled");
    }
    state.counters["points"] = 65.0 * 65 * 65;
    state.counters["file_MB"] = static_cast<double>(fs::file_size(file)) / 1e6;
}
BENCHMARK(BM_Export65FullLook)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5)->Repetitions(7);

void BM_Bake65FullLook(benchmark::State& state)
{
    Setup& s = setup();
    for (auto _ : state)
        benchmark::DoNotOptimize(exchange::bakeLUT(s.look, 65));
}
BENCHMARK(BM_Bake65FullLook)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5)->Repetitions(7);

void BM_Write65(benchmark::State& state)
{
    Setup& s = setup();
    const auto table = exchange::makeLattice(65);
    const std::string file = (s.root / "write.cube").string();
    for (auto _ : state)
        if (!LUTLoader::save(file, table, 65, ELUTType::Lut3D))
            state.SkipWithError("write failed");
}
BENCHMARK(BM_Write65)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5)->Repetitions(7);

}  // namespace

BENCHMARK_MAIN();
