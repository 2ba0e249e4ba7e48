// Whole-frame throughput of the effect as a host drives it: a 3840x2160 frame through
// PluginMain (smart pre-render and smart render), in 8-bit, 16-bit and float, with the default
// look and a full look (every chain stage on, 65-point library LUTs), on 1 and 2 iterator
// threads. Prints Mpixel/s per case and, at the end, the speed-up from 1 to 2 threads.
//
//   bench_effect [--benchmark_repetitions=5]   (medians are used when repetitions are given)
//
// The effect's log lines go to standard output, which is discarded; results go to stderr.

#include <benchmark/benchmark.h>
#include "lutlib/LibraryLayout.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <map>
#include <memory>
#include <string>
#include <tuple>

#include "EffectLooks.h"
#include "hosts/Host.h"
#include "lutlib/ParamLayout.h"
#include "lutlib/lut.h"

namespace {

using namespace tw;
using hosts::PixelFormat;

constexpr int kWidth = 3840;
constexpr int kHeight = 2160;
constexpr PixelFormat kFormats[] = {PixelFormat::ARGB8, PixelFormat::ARGB16, PixelFormat::ARGBFloat};
const char* const kLookNames[] = {"default", "full"};

hosts::Host& host()
{
    static const std::unique_ptr<hosts::Host> instance = [] {
        ::setenv(tw::kLibraryRootVariable, TW_BENCH_LIBRARY, 1);
        auto h = std::make_unique<hosts::Host>();
        h->loadBundle(TW_BUNDLE_PATH);
        if (h->globalSetup() != PF_Err_NONE || h->paramsSetup() != PF_Err_NONE || h->sequenceSetup() != PF_Err_NONE) {
            std::cerr << "bench_effect: the effect did not set up\n";
            std::exit(1);
        }
        matchLUTs();  // this process's view of the library, for the popup positions below
        return h;
    }();
    return *instance;
}

// Every stage of the chain on (the end-to-end tests' full look); test pictures off (they replace
// the frame).
hosts::ParamSet fullLook()
{
    hosts::ParamSet p = host().paramsSnapshot();
    efftest::applyFullLook(p);
    return p;
}

// A smooth picture: horizontal and vertical ramps with a diagonal blue term.
void fillFrame(hosts::World& world)
{
    const float scale = hosts::fullScale(world.format());
    for (int y = 0; y < world.height(); ++y) {
        for (int x = 0; x < world.width(); ++x) {
            const float u = static_cast<float>(x) / (kWidth - 1);
            const float v = static_cast<float>(y) / (kHeight - 1);
            world.set(x, y, {u * scale, v * scale, 0.5f * (u + v) * scale, scale});
        }
    }
}

void BM_RenderFrame(benchmark::State& state)
{
    const PixelFormat format = kFormats[state.range(0)];
    const bool full = state.range(1) != 0;
    const int threads = static_cast<int>(state.range(2));

    hosts::Host& h = host();
    const hosts::ParamSet values = full ? fullLook() : h.paramsSnapshot();
    hosts::World source(format, kWidth, kHeight);
    fillFrame(source);
    hosts::World destination(format, kWidth, kHeight);
    h.options().iteratorThreads = threads;
    hosts::RenderOptions options;
    options.params = &values;
    if (h.renderFrame(source, destination, options) != PF_Err_NONE) {  // warms the LUT cache
        state.SkipWithError("render failed");
        return;
    }
    for (auto _ : state) {
        benchmark::DoNotOptimize(h.renderFrame(source, destination, options));
    }
    state.counters["Mpixel/s"] =
        benchmark::Counter(static_cast<double>(kWidth) * kHeight * 1e-6 * static_cast<double>(state.iterations()),
                           benchmark::Counter::kIsRate);
    state.SetLabel(std::string(hosts::formatName(format)) + " " + kLookNames[full ? 1 : 0] + " " +
                   std::to_string(threads) + "t");
}

BENCHMARK(BM_RenderFrame)
    ->ArgsProduct({{0, 1, 2}, {0, 1}, {1, 2}})
    ->ArgNames({"format", "full", "threads"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MeasureProcessCPUTime()
    ->MinTime(2.0);

// The serial part of a frame: pre-render, parameter read, per-frame precomputation and the host's
// iterate call on a frame of one pixel (full look, caches warm). With F the 1-thread frame time,
// two threads cannot beat F / (overhead + (F - overhead) / 2).
void BM_FrameOverhead(benchmark::State& state)
{
    hosts::Host& h = host();
    const hosts::ParamSet values = fullLook();
    hosts::World source(PixelFormat::ARGBFloat, 1, 1);
    hosts::World destination(PixelFormat::ARGBFloat, 1, 1);
    h.options().iteratorThreads = 1;
    hosts::RenderOptions options;
    options.params = &values;
    h.renderFrame(source, destination, options);
    for (auto _ : state) {
        benchmark::DoNotOptimize(h.renderFrame(source, destination, options));
    }
}

BENCHMARK(BM_FrameOverhead)->Unit(benchmark::kMicrosecond)->UseRealTime();

// Console output on stderr, plus the thread speed-ups from the medians (or single runs).
// Besides wall-clock rates it reports the CPU time per frame of all threads: on a machine shared
// with other work the wall-clock speed-up understates what two free cores give, while the ratio
// of CPU times shows the extra work the second thread costs (1.00: none).
class SpeedupReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            const bool aggregate = run.run_type == Run::RT_Aggregate;
            if (aggregate && run.aggregate_name != "median") {
                continue;
            }
            const auto counter = run.counters.find("Mpixel/s");
            if (counter == run.counters.end() || run.error_occurred) {
                continue;
            }
            // Keep the median when there is one; otherwise the last single run.
            const std::string key = run.report_label.substr(0, run.report_label.rfind(' '));
            const int threads = run.report_label.back() == 't' ? run.report_label[run.report_label.size() - 2] - '0' : 0;
            if (aggregate || !m_haveMedian.contains(key + std::to_string(threads))) {
                m_rates[key][threads] = counter->second.value;
                m_cpuSeconds[key][threads] =
                    run.cpu_accumulated_time / static_cast<double>(std::max<benchmark::IterationCount>(run.iterations, 1));
            }
            if (aggregate) {
                m_haveMedian.insert({key + std::to_string(threads), true});
            }
        }
    }

    void Finalize() override
    {
        ConsoleReporter::Finalize();
        std::fprintf(stderr, "\n%-16s %10s %10s %9s %12s %12s %10s\n", "case", "1t Mpx/s", "2t Mpx/s", "speed-up",
                     "1t cpu ms", "2t cpu ms", "cpu ratio");
        for (const auto& [key, rates] : m_rates) {
            const auto one = rates.find(1), two = rates.find(2);
            if (one == rates.end() || two == rates.end()) {
                continue;
            }
            const double cpuOne = m_cpuSeconds[key][1] * 1e3, cpuTwo = m_cpuSeconds[key][2] * 1e3;
            std::fprintf(stderr, "%-16s %10.1f %10.1f %8.2fx %12.0f %12.0f %10.2f\n", key.c_str(), one->second,
                         two->second, two->second / one->second, cpuOne, cpuTwo, cpuTwo / cpuOne);
        }
    }

private:
    std::map<std::string, std::map<int, double>> m_rates;
    std::map<std::string, std::map<int, double>> m_cpuSeconds;
    std::map<std::string, bool> m_haveMedian;
};

}  // namespace

int main(int argc, char** argv)
{
    // The effect logs every command on standard output.
    if (std::freopen("/dev/null", "w", stdout) == nullptr) {
        std::cerr << "bench_effect: cannot silence standard output\n";
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    SpeedupReporter reporter;
    reporter.SetOutputStream(&std::cerr);
    reporter.SetErrorStream(&std::cerr);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
