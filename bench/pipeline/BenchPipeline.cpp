// Per-pixel throughput of the LUT sampler and the grading chain on one thread, on a 3840x2160
// float RGBA frame of smooth-gradient or random-noise pixels (the noise defeats the caches: the
// honest worst case). Each pixel is one call through a non-inlinable function, as a host's pixel
// iterator calls the chain; nothing is batched. The sampler runs side by side with OpenColorIO's
// CPU processor applying the same 65-point table, written as a .cube, with tetrahedral
// interpolation; both are checked to agree within 1e-6 before timing.
//
// The compute path grades the same frames with the same looks through RunMetalKernel on a compute
// device of one worker thread (table copies and dispatch included), and FFmpeg's lut3d filter
// (tetrahedral, planar float, one thread) applies the sampler's table to the same frame: its time
// per frame is that of a run of several frames less that of a run of one, so FFmpeg's start-up and
// its parse of the .cube are left out, less the same without the filter. The closing table gives
// the same-run ratios of the medians (or of the single runs): compute path against the CPU chain,
// and the compute path's time per table sample against FFmpeg's. Ratios use CPU time (of the
// benchmark's thread for the CPU chain, of the whole process for the compute path, whose kernel
// runs on the queue's thread, and of the child processes for FFmpeg), which a machine shared with
// other work disturbs less than wall time.

#include <algorithm>
#include <lutlib/LibraryLayout.h>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include <sys/resource.h>

#include <OpenColorIO/OpenColorIO.h>
#include <benchmark/benchmark.h>
#include <gpu/Compute.h>
#include <hwy/targets.h>

#include "effect/gpu/Kestrian_MetalKernel.h"
#include "pipeline/Pipeline.h"
#include "twtest/Process.h"
#include "twtest/TempDir.h"

namespace OCIO = OCIO_NAMESPACE;

namespace {

constexpr int kWidth = 3840;
constexpr int kHeight = 2160;
constexpr std::size_t kPixels = std::size_t(kWidth) * kHeight;
constexpr std::uint32_t kPoints = 65;

enum Input { kGradient = 0, kNoise = 1 };

const std::vector<rgba>& frame(int input)
{
    static const std::vector<rgba> frames[2] = {
        [] {
            std::vector<rgba> f(kPixels);
            for (int y = 0; y < kHeight; ++y)
                for (int x = 0; x < kWidth; ++x) {
                    const float u = float(x) / float(kWidth - 1), v = float(y) / float(kHeight - 1);
                    f[std::size_t(y) * kWidth + x] = {u, v, 0.5f * (u + v), 1.0f};
                }
            return f;
        }(),
        [] {
            std::vector<rgba> f(kPixels);
            std::mt19937 rng(1234);
            std::uniform_real_distribution<float> unit(0.0f, 1.0f);
            for (rgba& p : f) p = {unit(rng), unit(rng), unit(rng), 1.0f};
            return f;
        }(),
    };
    return frames[input];
}

// A smooth film-style 3D table: gentle channel cross-talk, a toe-and-shoulder curve and a tint.
std::vector<float> filmTable(std::uint32_t n, float tint)
{
    std::vector<float> t(std::size_t(3) * n * n * n);
    auto curve = [](float x) {
        x = std::clamp(x, 0.0f, 1.0f);
        return x * x * (3.0f - 2.0f * x) * 0.7f + x * 0.3f;
    };
    for (std::uint32_t b = 0; b < n; ++b)
        for (std::uint32_t g = 0; g < n; ++g)
            for (std::uint32_t r = 0; r < n; ++r) {
                const float R = float(r) / float(n - 1), G = float(g) / float(n - 1),
                            B = float(b) / float(n - 1);
                const std::size_t i = 3 * (r + g * n + std::size_t(b) * n * n);
                t[i] = curve(0.86f * R + 0.10f * G + 0.04f * B + 0.02f * tint);
                t[i + 1] = curve(0.06f * R + 0.88f * G + 0.06f * B);
                t[i + 2] = curve(0.03f * R + 0.09f * G + 0.88f * B - 0.02f * tint);
            }
    return t;
}

std::vector<float> contrastCurve(std::uint32_t n)
{
    std::vector<float> t(std::size_t(3) * n);
    for (std::uint32_t i = 0; i < n; ++i) {
        const float x = float(i) / float(n - 1);
        const float s = x * x * (3.0f - 2.0f * x);
        t[3 * i] = s, t[3 * i + 1] = 0.95f * s + 0.02f, t[3 * i + 2] = 0.9f * s + 0.05f;
    }
    return t;
}

const std::vector<float>& samplerTable()
{
    static const std::vector<float> t = filmTable(kPoints, 1.0f);
    return t;
}

// The host's iterator calls the chain through a function pointer once per pixel: no inlining,
// no specialisation for the constant size.
__attribute__((noipa)) rgba sampleOnce(const float* table, std::uint32_t size, const rgba& p)
{
    return lut3D(table, size, p);
}

__attribute__((noipa)) rgba scalarSampleOnce(const float* table, std::uint32_t size, const rgba& p)
{
    return pixelmath::lut3DScalar(table, size, p);
}

// OpenColorIO's CPU processor for the sampler table written as a .cube (9 significant digits, so
// the floats read back exactly), tetrahedral interpolation.
OCIO::ConstCPUProcessorRcPtr ocioProcessor()
{
    static const OCIO::ConstCPUProcessorRcPtr cpu = [] {
        const twtest::TempDir dir;
        const std::filesystem::path path = dir / "sampler.cube";
        {
            std::FILE* f = std::fopen(path.c_str(), "w");
            std::fprintf(f, "LUT_3D_SIZE %u\n", kPoints);
            const std::vector<float>& t = samplerTable();
            for (std::size_t i = 0; i < t.size(); i += 3)
                std::fprintf(f, "%.9g %.9g %.9g\n", t[i], t[i + 1], t[i + 2]);
            std::fclose(f);
        }
        OCIO::FileTransformRcPtr transform = OCIO::FileTransform::Create();
        transform->setSrc(path.c_str());
        transform->setInterpolation(OCIO::INTERP_TETRAHEDRAL);
        const OCIO::ConstProcessorRcPtr processor = OCIO::Config::CreateRaw()->getProcessor(transform);
        return processor->getDefaultCPUProcessor();
    }();
    return cpu;
}

// Largest channel difference between our sampler and OpenColorIO over a whole frame.
float samplerDisagreement(int input)
{
    static float cached[2] = {-1.0f, -1.0f};
    if (cached[input] >= 0.0f) return cached[input];
    const OCIO::ConstCPUProcessorRcPtr cpu = ocioProcessor();
    const std::vector<float>& t = samplerTable();
    float worst = 0.0f;
    for (const rgba& p : frame(input)) {
        rgba o = p;
        cpu->applyRGBA(&o.red);
        const rgba s = lut3D(t.data(), kPoints, p);
        worst = std::max({worst, std::fabs(o.red - s.red), std::fabs(o.green - s.green),
                          std::fabs(o.blue - s.blue)});
    }
    return cached[input] = worst;
}

void reportRate(benchmark::State& state)
{
    state.counters["Mpix/s"] =
        benchmark::Counter(double(kPixels) / 1e6, benchmark::Counter::kIsIterationInvariantRate);
}

bool checkAgreement(benchmark::State& state)
{
    const float worst = samplerDisagreement(int(state.range(0)));
    state.counters["maxdiff"] = worst;
    if (!(worst <= 1e-6f)) {
        state.SkipWithError("lut3D and OpenColorIO disagree by more than 1e-6");
        return false;
    }
    return true;
}

void BM_Lut3D(benchmark::State& state)
{
    if (!checkAgreement(state)) return;
    const std::vector<rgba>& in = frame(int(state.range(0)));
    std::vector<rgba> out(kPixels);
    const float* table = samplerTable().data();
    for (auto _ : state) {
        for (std::size_t i = 0; i < kPixels; ++i) out[i] = sampleOnce(table, kPoints, in[i]);
        benchmark::ClobberMemory();
    }
    reportRate(state);
}

void BM_Lut3DScalar(benchmark::State& state)
{
    const std::vector<rgba>& in = frame(int(state.range(0)));
    std::vector<rgba> out(kPixels);
    const float* table = samplerTable().data();
    for (auto _ : state) {
        for (std::size_t i = 0; i < kPixels; ++i) out[i] = scalarSampleOnce(table, kPoints, in[i]);
        benchmark::ClobberMemory();
    }
    reportRate(state);
}

void BM_OCIOLut3D(benchmark::State& state)
{
    if (!checkAgreement(state)) return;
    const std::vector<rgba>& in = frame(int(state.range(0)));
    std::vector<rgba> out(kPixels);
    const OCIO::ConstCPUProcessorRcPtr cpu = ocioProcessor();
    for (auto _ : state) {
        for (std::size_t i = 0; i < kPixels; ++i) {
            out[i] = in[i];
            cpu->applyRGBA(&out[i].red);
        }
        benchmark::ClobberMemory();
    }
    reportRate(state);
}

// ---------------------------------------------------------------------------------------------
// The whole chain

enum Look { kNeutral = 0, kTypical = 1, kEveryStage = 2, kOneTable = 3 };

// 3D table samples per pixel of each look: every stage samples three gamut limits, the input
// profile, negative, print, post-processing, zones and the output profile on the pixel and on the
// ungraded base.
constexpr int kSamplesPerPixel[] = {0, 4, 10, 1};

struct Tables {
    std::vector<float> idt = filmTable(kPoints, 0.5f);
    std::vector<float> odt = filmTable(kPoints, -0.5f);
    std::vector<float> negative = filmTable(kPoints, 1.5f);
    std::vector<float> print = filmTable(kPoints, -1.0f);
    std::vector<float> post = filmTable(kPoints, 0.2f);
    std::vector<float> zones = filmTable(kPoints, 0.0f);
    std::vector<float> gamut[3] = {filmTable(kPoints, 0.3f), filmTable(kPoints, -0.3f),
                                   filmTable(kPoints, 0.1f)};
    std::vector<float> contrast = contrastCurve(kPoints);
};

const Tables& tables()
{
    static const Tables t;
    return t;
}

RenderParams neutralParams()
{
    RenderParams p{};
    for (int c = 0; c < 3; ++c) p.gamma[c] = p.gain[c] = p.temperature[c] = p.cmy[c] = 1.0f;
    p.pushPull = 1.0f;
    p.globalBlend = 1.0f;
    return p;
}

// As preprocessParams leaves a record: with its per-frame constants.
RenderParams withFrameConstants(RenderParams p)
{
    p.derived = pixelmath::deriveFrameConstants(p);
    return p;
}

RenderParams lookParams(int look)
{
    const Tables& t = tables();
    RenderParams p = neutralParams();
    if (look == kNeutral) return withFrameConstants(p);
    if (look == kOneTable) {  // the sampler's table alone, as FFmpeg's lut3d applies it
        p.idtLUT = samplerTable().data(), p.idtSize = kPoints;
        return withFrameConstants(p);
    }

    // Typical: both profiles, negative, print and contrast; closed-form stages neutral.
    p.idtLUT = t.idt.data(), p.idtSize = kPoints;
    p.odtLUT = t.odt.data(), p.odtSize = kPoints;
    p.negativeLUT = t.negative.data(), p.negativeSize = kPoints, p.negativeIntensity = 1.0f;
    p.printLUT = t.print.data(), p.printSize = kPoints, p.printIntensity = 0.85f;
    p.contrastLUT = t.contrast.data(), p.contrastSize = kPoints, p.contrastIntensity = 0.6f;
    if (look == kTypical) return withFrameConstants(p);

    // Every stage: three gamut limits, every LUT stage, every closed-form stage away from neutral.
    for (int c = 0; c < 3; ++c) {
        p.gamutLimitLUT[c] = t.gamut[c].data(), p.gamutLimitSize[c] = kPoints;
        p.gamutLimit[c] = 0.4f + 0.1f * float(c);
    }
    p.postLUT = t.post.data(), p.postSize = kPoints, p.postIntensity = 0.5f;
    p.zonesLUT = t.zones.data(), p.zonesSize = kPoints;
    const float lift[3] = {0.02f, 0.01f, -0.01f}, gamma[3] = {1.1f, 0.95f, 1.05f},
                gain[3] = {1.05f, 1.0f, 0.97f}, lights[3] = {0.01f, -0.005f, 0.0f},
                temperature[3] = {1.035f, 0.995f, 0.93f}, cmy[3] = {1.02f, 0.98f, 1.01f};
    for (int c = 0; c < 3; ++c) {
        p.lift[c] = lift[c], p.gamma[c] = gamma[c], p.gain[c] = gain[c];
        p.printerLights[c] = lights[c], p.temperature[c] = temperature[c], p.cmy[c] = cmy[c];
    }
    p.pushPull = 1.1f;
    p.saturation = 0.2f;
    p.crunch = 0.3f;
    p.globalBlend = 0.8f;
    return withFrameConstants(p);
}

void BM_ProcessPixel(benchmark::State& state)
{
    const std::vector<rgba>& in = frame(int(state.range(0)));
    const RenderParams params = lookParams(int(state.range(1)));
    std::vector<rgba> out(kPixels);
    for (auto _ : state) {
        for (int y = 0; y < kHeight; ++y) {
            const std::size_t row = std::size_t(y) * kWidth;
            for (int x = 0; x < kWidth; ++x)
                out[row + x] = processPixel(in[row + x], params, x, y, kWidth, kHeight, false);
        }
        benchmark::ClobberMemory();
    }
    reportRate(state);
}

// The compute path: the frame in the GPU layout (blue, green, red, alpha) through RunMetalKernel
// on a device with one worker thread.
void BM_ComputePath(benchmark::State& state)
{
    ::setenv(tw::kLibraryRootVariable, TINTWELL_KERNEL_DIR, 1);  // holds default.metallib
    const std::vector<rgba>& in = frame(int(state.range(0)));
    const RenderParams params = lookParams(int(state.range(1)));
    gpu::DeviceDescriptor descriptor;
    descriptor.workerThreads = 1;
    const auto device = gpu::Device::create(descriptor);
    const auto queue = device->newCommandQueue();
    const std::size_t bytes = kPixels * 4 * sizeof(float);
    const auto source = device->newBuffer(bytes, gpu::ResourceStorageModeShared);
    const auto destination = device->newBuffer(bytes, gpu::ResourceStorageModeShared);
    auto* bgra = static_cast<float*>(source->contents());
    for (std::size_t i = 0; i < kPixels; ++i) {
        bgra[4 * i] = in[i].blue, bgra[4 * i + 1] = in[i].green;
        bgra[4 * i + 2] = in[i].red, bgra[4 * i + 3] = in[i].alpha;
    }
    const auto render = [&] {
        RunMetalKernel(queue.get(), kWidth, kHeight, params, source.get(), kWidth, destination.get(), kWidth, 0, 1);
    };
    render();
    if (device->counters().dispatches != 1) {
        state.SkipWithError("the kernel library did not load");
        return;
    }
    for (auto _ : state) render();
    reportRate(state);
}

// FFmpeg's lut3d on the sampler's table and the frame, as planar float: the CPU seconds of one
// frame through the filter, or a negative value when FFmpeg is missing or fails. Every run pays a
// fixed start-up, and with the filter a parse of the .cube (about 0.17 s, more than a frame takes),
// which a short run would count as FFmpeg's frame time: so a frame's time is that of a run of
// kFFmpegFrames + 1 frames less that of a run of one, over kFFmpegFrames, with the filter less the
// same without it (reading the frames).
constexpr int kFFmpegFrames = 8;

double ffmpegLut3DSeconds(const std::filesystem::path& raw, const std::filesystem::path& cube)
{
    const auto run = [&](bool filter, int frames) {
        std::vector<std::string> argv = {"ffmpeg", "-v", "error", "-nostdin", "-threads", "1", "-filter_threads", "1",
                                         "-f", "rawvideo", "-pix_fmt", "gbrpf32le", "-s",
                                         std::to_string(kWidth) + "x" + std::to_string(kHeight), "-stream_loop",
                                         std::to_string(frames - 1), "-i", raw.string()};
        if (filter)
            argv.insert(argv.end(), {"-vf", "lut3d=file='" + cube.string() + "':interp=tetrahedral"});
        argv.insert(argv.end(), {"-f", "null", "-"});
        const auto childSeconds = [] {
            rusage usage{};
            ::getrusage(RUSAGE_CHILDREN, &usage);
            const auto seconds = [](const timeval& t) { return double(t.tv_sec) + 1e-6 * double(t.tv_usec); };
            return seconds(usage.ru_utime) + seconds(usage.ru_stime);
        };
        const double before = childSeconds();
        try {
            return twtest::runProcess(argv).status == 0 ? childSeconds() - before : -1.0;
        } catch (const std::runtime_error&) {
            return -1.0;  // no ffmpeg
        }
    };
    double perFrame[2];  // without the filter, with it
    for (const bool filter : {false, true}) {
        const double many = run(filter, kFFmpegFrames + 1), one = run(filter, 1);
        if (many < 0 || one < 0) return -1.0;
        perFrame[filter] = (many - one) / kFFmpegFrames;
    }
    return perFrame[true] - perFrame[false];
}

void BM_FFmpegLut3D(benchmark::State& state)
{
    namespace fs = std::filesystem;
    const twtest::TempDir dir;
    const fs::path raw = dir / "frame.raw", cube = dir / "table.cube";
    {
        // Planar float in FFmpeg's gbrp plane order: green, blue, red.
        const std::vector<rgba>& in = frame(int(state.range(0)));
        std::vector<float> planes(3 * kPixels);
        for (std::size_t i = 0; i < kPixels; ++i) {
            planes[i] = in[i].green, planes[kPixels + i] = in[i].blue, planes[2 * kPixels + i] = in[i].red;
        }
        std::FILE* f = std::fopen(raw.c_str(), "wb");
        std::fwrite(planes.data(), sizeof(float), planes.size(), f);
        std::fclose(f);
        f = std::fopen(cube.c_str(), "w");
        std::fprintf(f, "LUT_3D_SIZE %u\n", kPoints);
        const std::vector<float>& t = samplerTable();
        for (std::size_t i = 0; i < t.size(); i += 3) std::fprintf(f, "%.9g %.9g %.9g\n", t[i], t[i + 1], t[i + 2]);
        std::fclose(f);
    }
    for (auto _ : state) {
        const double seconds = ffmpegLut3DSeconds(raw, cube);
        if (seconds <= 0) {
            state.SkipWithError("ffmpeg -vf lut3d failed (is ffmpeg installed?)");
            break;
        }
        state.SetIterationTime(seconds);
    }
    reportRate(state);
}

// The console report, then the same-run ratios of the compute path against the CPU chain (CPU
// time of BM_ProcessPixel / that of BM_ComputePath, above 1: the compute path is faster) and the
// compute path's time per table sample against FFmpeg's, from the medians when repetitions ran.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            if (run.error_occurred) continue;
            const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
            if (run.run_type == Run::RT_Aggregate && !median) continue;
            Entry& e = m_times[{run.run_name.function_name, run.run_name.args}];
            // Manual time (FFmpeg's) is already CPU time; the others report it as CPU time.
            const bool manual = run.run_name.time_type == "manual_time";
            if (median || !e.median) e = {manual ? run.GetAdjustedRealTime() : run.GetAdjustedCPUTime(), median};
        }
    }

    void Finalize() override
    {
        ConsoleReporter::Finalize();
        std::printf("\nSame-run ratios (%s):\n", m_anyMedian() ? "medians" : "single runs");
        const char* lookNames[] = {"neutral", "typical", "every stage", "one table"};
        for (int look : {kNeutral, kTypical, kEveryStage, kOneTable})
            for (int input : {kGradient, kNoise}) {
                const std::string args = "noise:" + std::to_string(input) + "/look:" + std::to_string(look);
                const double cpu = time("BM_ProcessPixel", args), compute = time("BM_ComputePath", args);
                if (cpu > 0 && compute > 0)
                    std::printf("  %-12s %-6s compute path %.2fx the CPU chain\n", lookNames[look],
                                input == kNoise ? "noise" : "smooth", cpu / compute);
            }
        for (int input : {kGradient, kNoise}) {
            const std::string in = "noise:" + std::to_string(input);
            const double ffmpeg = time("BM_FFmpegLut3D", in);
            if (ffmpeg <= 0) continue;
            for (int look : {kOneTable, kEveryStage}) {
                const double compute = time("BM_ComputePath", in + "/look:" + std::to_string(look));
                if (compute > 0)
                    std::printf("  %-6s FFmpeg lut3d's time per sample / the compute path's (%s): %.2f\n",
                                input == kNoise ? "noise" : "smooth", lookNames[look],
                                ffmpeg / (compute / kSamplesPerPixel[look]));
            }
        }
    }

private:
    struct Entry {
        double time = 0;
        bool median = false;
    };

    double time(const std::string& function, const std::string& args) const
    {
        const auto found = m_times.find({function, args});
        return found == m_times.end() ? -1.0 : found->second.time;
    }

    bool m_anyMedian() const
    {
        for (const auto& [key, e] : m_times)
            if (e.median) return true;
        return false;
    }

    std::map<std::pair<std::string, std::string>, Entry> m_times;
};

void inputs(benchmark::internal::Benchmark* b)
{
    b->ArgName("noise")->Arg(kGradient)->Arg(kNoise);
}

void looks(benchmark::internal::Benchmark* b)
{
    b->ArgNames({"noise", "look"});
    for (const int look : {kNeutral, kTypical, kEveryStage, kOneTable})
        for (const int input : {kGradient, kNoise}) b->Args({input, look});
}

}  // namespace

BENCHMARK(BM_Lut3D)->Apply(inputs)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OCIOLut3D)->Apply(inputs)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Lut3DScalar)->Apply(inputs)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ProcessPixel)->Apply(looks)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ComputePath)->Apply(looks)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();
BENCHMARK(BM_FFmpegLut3D)->Apply(inputs)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);

namespace {

// --isa=AVX3|AVX2|SSE4|SCALAR runs the compute path on that instruction set only.
bool chooseInstructionSet(int& argc, char** argv)
{
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg.rfind("--isa=", 0) != 0) continue;
        const std::string name = arg.substr(6);
        const std::int64_t targets[] = {HWY_AVX3, HWY_AVX2, HWY_SSE4, HWY_SCALAR};
        std::int64_t chosen = 0;
        for (const std::int64_t t : targets)
            if (name == hwy::TargetName(t)) chosen = t;
        if (chosen == 0 || (hwy::SupportedTargets() & chosen) == 0) {
            std::fprintf(stderr, "bench_pipeline: %s is not an instruction set of this machine\n", name.c_str());
            return false;
        }
        hwy::SetSupportedTargetsForTest(chosen);
        for (int j = i; j + 1 < argc; ++j) argv[j] = argv[j + 1];
        --argc;
        return true;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv)
{
    if (!chooseInstructionSet(argc, argv)) return 2;
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
