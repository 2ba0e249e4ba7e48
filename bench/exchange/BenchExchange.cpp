// "Export 65" with every stage on, as the button runs it: the whole chain at the 274,625 points of
// a 65-point lattice on the calling thread, then the .cube file written (temporary file, flush,
// rename). The save panel is answered by a headless desktop. The LUTs come from a generated
// sample library with 65-point tables and are already in the LUT cache, as they are once the host
// has rendered a frame. Bake and write are also timed on their own.

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>

#include <unistd.h>

#include "desktop/Headless.h"
#include "exchange/LUTExport.h"
#include "lutlib/LUTLoader.h"
#include "lutlib/ParamLayout.h"
#include "lutlib/lut.h"
#include "mklibrary/SampleLibrary.h"

namespace fs = std::filesystem;

namespace {

struct Setup {
    fs::path root;
    std::shared_ptr<desktop::HeadlessDesktop> desktop;
    PluginParams look;

    Setup()
    {
        std::string pattern = (fs::temp_directory_path() / "tw-bench-exchange-XXXXXX").string();
        if (!mkdtemp(pattern.data()))
            throw std::runtime_error("mkdtemp failed");
        root = pattern;
        mklibrary::SampleLibraryOptions options;
        options.lutSize = 65;
        options.cubeSize = 65;
        mklibrary::makeSampleLibrary(root / "library", options);
        setenv("TINTWELL_LIBRARY_ROOT", (root / "library").c_str(), 1);
        matchLUTs();

        desktop::HeadlessDesktop::Options desk;
        desk.useEnvironment = false;
        desk.launchURLs = false;
        desk.documentsFolder = root;
        desktop = std::make_shared<desktop::HeadlessDesktop>(desk);
        desktop::setCurrent(desktop);

        look = fullLook();
        exchange::bakeLUT(look, 2);  // loads every LUT into the cache
    }
    ~Setup()
    {
        desktop::setCurrent(nullptr);
        std::error_code ec;
        fs::remove_all(root, ec);
    }

    static PluginParams fullLook()
    {
        PluginParams r;
        r.gamutLimitRed = 0.8f;
        r.gamutLimitGreen = 0.5f;
        r.gamutLimitBlue = 0.3f;
        r.gamutLimitRedEnabled = r.gamutLimitGreenEnabled = r.gamutLimitBlueEnabled = true;
        const float printerLights[4] = {1, 0.02f, 0, -0.03f};
        const float lift[4] = {0.01f, 0, -0.02f, 0};
        const float gamma[4] = {0.9f, 1.1f, 1, 1};
        const float gain[4] = {1.1f, 1, 1, 0.95f};
        const float cmy[4] = {0.9f, 1.1f, 1, 1};
        for (int i = 0; i < 4; ++i) {
            r.printerLights[i] = printerLights[i];
            r.lift[i] = lift[i];
            r.gamma[i] = gamma[i];
            r.gain[i] = gain[i];
            r.cmy[i] = cmy[i];
        }
        r.printerLightsEnabled = r.liftEnabled = r.gammaEnabled = r.gainEnabled = r.cmyEnabled = true;
        r.pushPull = 1.2f;
        r.temperature = 400;
        r.saturation = 0.2f;
        r.crunch = 0.3f;
        r.pushPullEnabled = r.temperatureEnabled = r.saturationEnabled = r.crunchEnabled = true;
        r.negativeIntensity = 0.8f;
        r.contrastIntensity = 0.7f;
        r.printIntensity = 0.9f;
        r.postIntensity = 0.5f;
        r.negativeEnabled = r.contrastEnabled = r.printEnabled = r.postEnabled = true;
        r.globalBlend = 0.9f;
        r.globalBlendEnabled = true;
        std::map<std::string, int> stocks;
        for (const tw::NegativeFamily& family : tw::kNegativeFamilies)
            stocks[family.name] = 0;
        lutIndex2lutInfo(0, 0, getLUTIndexByName(tw::kNegativeOptionsCategory, "Major"), stocks, 1, 0, 1, r);
        if (r.idtFile.empty() || r.odtFile.empty() || r.negativeFile.empty() || r.contrastFile.empty() ||
            r.printFile.empty() || r.postFile.empty())
            throw std::runtime_error("the sample library lacks a stage");
        return r;
    }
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
        if (!exchange::exportLUT(s.look, 65, s.root))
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
