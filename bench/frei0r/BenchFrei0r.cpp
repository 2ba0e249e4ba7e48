// The frei0r module's frame path at 1920x1080: a whole update (the frame's slabs into floats,
// graded by the prepared look, back to the frame) with a typical look, per render path and
// threads, and each conversion alone. The chain's share of an update is the update less the two
// conversions.

#include "frei0rmodule/Catalog.h"
#include "frei0rmodule/Instance.h"
#include "frei0rmodule/Pixels.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace {

using namespace tintwell::frei0r;

constexpr unsigned kWidth = 1920;
constexpr unsigned kHeight = 1080;

// Negative, print stock, contrast and output profile: what a look usually holds.
const char* const kSettings =
    "Negative=Negative Stock&Negative Stock=Kodak 5219 Vision 3 500T&Negative Intensity=0.8&"
    "Print Stock=Kodak Vision Color Print 2383&Print Intensity=0.8&"
    "Contrast Option=KODAK 2383&Contrast Intensity=0.7&Output Profile=REC709";

// A smooth four-corner gradient with a fine pattern: every pixel differs.
std::vector<std::uint32_t> testFrame()
{
    std::vector<std::uint32_t> frame(std::size_t(kWidth) * kHeight);
    auto* bytes = reinterpret_cast<std::uint8_t*>(frame.data());
    for (unsigned y = 0; y < kHeight; ++y)
        for (unsigned x = 0; x < kWidth; ++x, bytes += 4) {
            bytes[0] = static_cast<std::uint8_t>(x * 230 / kWidth + (x * 7 + y * 3) % 17);
            bytes[1] = static_cast<std::uint8_t>(y * 220 / kHeight + (x * 5 + y * 11) % 23);
            bytes[2] = static_cast<std::uint8_t>((x + y) * 200 / (kWidth + kHeight) + (x * 13) % 31);
            bytes[3] = 255;
        }
    return frame;
}

void setText(Instance& instance, int index, const char* text)
{
    instance.setParam(index, &text);
}

// The frame through one slab of 64 rows of floats, as an instance converts it, on one thread.
constexpr unsigned kSlabRows = 64;

void BM_FrameToFloat(benchmark::State& state)
{
    const std::vector<std::uint32_t> in = testFrame();
    std::vector<float> slab(std::size_t(kWidth) * kSlabRows * 4);
    for (auto _ : state) {
        for (unsigned first = 0; first < kHeight; first += kSlabRows)
            frameToFloat(in.data(), kWidth, int(first), int(std::min(kSlabRows, kHeight - first)), slab.data());
        benchmark::ClobberMemory();
    }
    state.counters["fps"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_FrameToFloat)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();

void BM_FloatToFrame(benchmark::State& state)
{
    const std::vector<std::uint32_t> in = testFrame();
    std::vector<float> slab(std::size_t(kWidth) * kSlabRows * 4);
    frameToFloat(in.data(), kWidth, 0, kSlabRows, slab.data());
    std::vector<std::uint32_t> out(in.size());
    for (auto _ : state) {
        for (unsigned first = 0; first < kHeight; first += kSlabRows)
            floatToFrame(slab.data(), kWidth, int(first), int(std::min(kSlabRows, kHeight - first)), in.data(),
                         out.data());
        benchmark::ClobberMemory();
    }
    state.counters["fps"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}
// CPU time is the whole process's (every thread of the frame): on a machine shared with other
// work it says what a frame costs when the wall time cannot.
BENCHMARK(BM_FloatToFrame)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();

// Arguments: render path (0 CPU, 1 compute), threads, look (0 neutral, 1 typical). A
// neutral frame still passes every stage, each on its short exact path: what is left is the cost
// of the conversions and the engine's calls.
void BM_Update(benchmark::State& state)
{
    const InstanceOptions options{state.range(0) == 0 ? tintwell::RenderPath::Cpu : tintwell::RenderPath::Compute,
                                  static_cast<int>(state.range(1))};
    Instance instance(Catalog::get(), kWidth, kHeight, options);
    setText(instance, kLibraryParam, TW_BENCH_LIBRARY);
    setText(instance, kSettingsParam, state.range(2) == 1 ? kSettings : "Output Profile=Select Output");
    const std::vector<std::uint32_t> in = testFrame();
    std::vector<std::uint32_t> out(in.size());
    instance.update(in.data(), out.data());  // the library, the look and its LUTs load here
    for (auto _ : state) {
        instance.update(in.data(), out.data());
        benchmark::ClobberMemory();
    }
    state.SetLabel(std::string(options.path == tintwell::RenderPath::Cpu ? "cpu" : "compute") +
                   (state.range(2) == 1 ? ", typical look" : ", neutral"));
    state.counters["fps"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_Update)
    ->ArgsProduct({{0, 1}, {1, 2}, {1}})
    ->Args({0, 1, 0})
    ->Args({1, 1, 0})
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime()
    ->UseRealTime();

} // namespace
BENCHMARK_MAIN();
