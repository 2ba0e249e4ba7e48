// A 3840x2160 float RGBA frame through the plug-in's render action with a typical look, per threads
// of the frame, and the same frame and values through the session alone (a look prepared once and
// rendered from one float RGBA frame into another, no OpenFX). The adapter's share of a frame is the
// render action less the session's render, over the render action.

#include "ofxhost/Host.h"
#include "session/Engine.h"
#include "session/Settings.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int kWidth = 3840;
constexpr int kHeight = 2160;

// Negative, print stock, contrast and output profile: what a look usually holds.
const std::vector<std::pair<std::string, std::string>> kChoices = {
    {"Negative", "Negative Stock"},
    {"Negative Stock", "Kodak 5219 Vision 3 500T"},
    {"Print Stock", "Kodak Vision Color Print 2383"},
    {"Contrast Option", "KODAK 2383"},
    {"Output Profile", "REC709"}};
const std::vector<std::pair<std::string, double>> kNumbers = {
    {"Negative Intensity", 0.8}, {"Print Intensity", 0.8}, {"Contrast Intensity", 0.7}};

std::vector<float> testFrame()
{
    std::vector<float> frame(std::size_t(kWidth) * kHeight * 4);
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
            float* p = &frame[(std::size_t(y) * kWidth + x) * 4];
            p[0] = float(x) / kWidth + 0.01f * float((x * 7 + y * 3) % 17) / 17;
            p[1] = float(y) / kHeight;
            p[2] = float(x + y) / (kWidth + kHeight);
            p[3] = 1.0f;
        }
    return frame;
}

ofxhost::Host& plugin()
{
    static std::unique_ptr<ofxhost::Host> host = [] {
        ::setenv("TINTWELL_LIBRARY_ROOT", TW_BENCH_LIBRARY, 1);
        return std::make_unique<ofxhost::Host>(ofxhost::Host::scan(TW_OFX_DIR).at(0));
    }();
    return *host;
}

// Argument: threads of the frame.
void BM_OfxRender(benchmark::State& state)
{
    ::setenv("TINTWELL_THREADS", std::to_string(state.range(0)).c_str(), 1);
    const auto instance = plugin().createInstance(kOfxImageEffectContextFilter);
    for (const auto& [name, label] : kChoices)
        instance->setChoice(name, label);
    for (const auto& [name, value] : kNumbers)
        instance->setDouble(name, value);
    const OfxRectI bounds{0, 0, kWidth, kHeight};
    ofxhost::Image source(kOfxBitDepthFloat, kOfxImageComponentRGBA, bounds);
    ofxhost::Image output(kOfxBitDepthFloat, kOfxImageComponentRGBA, bounds);
    const std::vector<float> frame = testFrame();
    std::memcpy(source.data.data(), frame.data(), frame.size() * sizeof(float));
    if (instance->render(0, bounds, &source, &output) != kOfxStatOK) {  // the look's tables load here
        state.SkipWithError(instance->persistentMessage().c_str());
        return;
    }
    for (auto _ : state) {
        instance->render(0, bounds, &source, &output);
        benchmark::ClobberMemory();
    }
    state.counters["fps"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_OfxRender)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();

// Argument: threads of the frame.
void BM_SessionRender(benchmark::State& state)
{
    plugin();  // the same environment
    const auto library = tintwell::Library::open(TW_BENCH_LIBRARY);
    tintwell::Values values(library);
    std::vector<std::string> settings;
    for (const auto& [name, label] : kChoices)
        settings.push_back(name + "=" + label);
    for (const auto& [name, value] : kNumbers)
        settings.push_back(name + "=" + std::to_string(value));
    tintwell::Settings(library).apply(settings, values);
    // The plug-in's path where the library holds the kernel library.
    const tintwell::PreparedLook look(values, tintwell::RenderPath::Compute, int(state.range(0)));
    std::vector<float> source = testFrame(), destination(source.size());
    constexpr std::int64_t kRowBytes = std::int64_t{kWidth} * 4 * sizeof(float);
    const tw_image in = tintwell::floatImage(source.data(), kRowBytes, kWidth, kHeight, TW_ORDER_RGBA);
    const tw_image out = tintwell::floatImage(destination.data(), kRowBytes, kWidth, kHeight, TW_ORDER_RGBA);
    look.render(in, out);
    for (auto _ : state) {
        look.render(in, out);
        benchmark::ClobberMemory();
    }
    state.counters["fps"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_SessionRender)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();

} // namespace
BENCHMARK_MAIN();
