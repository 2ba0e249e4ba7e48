// Cost of one GPU frame through RunMetalKernel for a full look with 65-point tables (three gamut
// limits, input and output profiles, negative, print, post-processing and zones: nine 3D tables
// of 3,295,500 bytes each, plus a 1D contrast curve and the two pictures).
//
// - Dispatch overhead: a 1 x 1 frame, so that the kernel's work is one pixel and what remains is
//   the per-frame work around it: the pipeline lookup under the dispatch lock, the fresh buffer
//   copies of every table, the block packing, the command buffer and the wait.
// - The same with a neutral look (no tables), to separate the copies from the fixed cost.
// - Whole frames (1920 x 1080) with the full look, 32-bit and half-float, for scale: kernel work
//   plus overhead, on the compute stand-in's CPU threads.

#include <benchmark/benchmark.h>
#include <lutlib/LibraryLayout.h>

#include <gpu/Compute.h>
#include <gpu/Half.h>

#include "effect/gpu/Kestrian_MetalKernel.h"
#include "pipeline/RenderParams.h"
#include "twtest/TempDir.h"

#include <stdlib.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

constexpr std::uint32_t kPoints = 65;

// A library root holding only the kernel library, made once and removed at exit.
struct KernelRoot {
    KernelRoot()
    {
        fs::copy_file(TINTWELL_KERNEL_LIBRARY, dir / tw::kKernelFileName);
        ::setenv(tw::kLibraryRootVariable, dir.path().c_str(), 1);
    }
    twtest::TempDir dir;
};

std::vector<float> filmTable(std::uint32_t n, float tint)
{
    std::vector<float> t(std::size_t{3} * n * n * n);
    for (std::uint32_t b = 0; b < n; ++b)
        for (std::uint32_t g = 0; g < n; ++g)
            for (std::uint32_t r = 0; r < n; ++r) {
                const float in[3] = {float(r) / (n - 1), float(g) / (n - 1), float(b) / (n - 1)};
                const std::size_t i = 3 * (r + g * n + std::size_t{b} * n * n);
                for (int c = 0; c < 3; ++c) {
                    const float v = 0.9f * in[c] + 0.1f * in[(c + 1) % 3];
                    t[i + c] = std::fmin(1.0f, std::fmax(0.0f, v * v * (3.0f - 2.0f * v) + tint * (c - 1)));
                }
            }
    return t;
}

struct Look {
    std::vector<std::vector<float>> cubes;
    std::vector<float> curve;
    std::vector<std::uint8_t> picture, guide;

    Look(int width, int height)
    {
        for (int i = 0; i < 9; ++i) cubes.push_back(filmTable(kPoints, 0.01f * (i - 4)));
        curve.resize(3 * 1024);
        for (int i = 0; i < 1024; ++i)
            for (int c = 0; c < 3; ++c) curve[3 * i + c] = std::pow(i / 1023.0f, 1.1f);
        picture.assign(std::size_t(width) * height * 4, 128);
        guide.assign(std::size_t(width) * height * 4, 0);
    }

    static RenderParams neutral()
    {
        RenderParams p{};
        for (int c = 0; c < 3; ++c) p.gamma[c] = p.gain[c] = p.temperature[c] = p.cmy[c] = 1.0f;
        p.pushPull = p.globalBlend = 1.0f;
        return p;
    }

    RenderParams full() const
    {
        RenderParams p = neutral();
        for (int c = 0; c < 3; ++c) {
            p.lift[c] = 0.01f, p.gamma[c] = 1.05f, p.gain[c] = 1.02f, p.printerLights[c] = 0.01f;
            p.temperature[c] = 1.01f, p.cmy[c] = 0.98f, p.gamutLimit[c] = 0.5f;
            p.gamutLimitLUT[c] = cubes[c].data();
            p.gamutLimitSize[c] = kPoints;
        }
        p.saturation = 0.2f, p.pushPull = 1.1f, p.crunch = 0.3f, p.globalBlend = 0.9f;
        p.idtLUT = cubes[3].data(), p.idtSize = kPoints;
        p.negativeLUT = cubes[4].data(), p.negativeSize = kPoints, p.negativeIntensity = 0.7f;
        p.printLUT = cubes[5].data(), p.printSize = kPoints, p.printIntensity = 0.6f;
        p.postLUT = cubes[6].data(), p.postSize = kPoints, p.postIntensity = 0.5f;
        p.odtLUT = cubes[7].data(), p.odtSize = kPoints;
        p.zonesLUT = cubes[8].data(), p.zonesSize = kPoints;
        p.contrastLUT = curve.data(), p.contrastSize = 1024, p.contrastIntensity = 0.5f;
        p.testImage = picture.data(), p.testImageSize = static_cast<std::uint32_t>(picture.size());
        p.zonesGuideImage = guide.data(), p.zonesGuideImageSize = static_cast<std::uint32_t>(guide.size());
        return p;
    }
};

KernelRoot& kernelRoot()
{
    static KernelRoot root;
    return root;
}

void runFrames(benchmark::State& state, int width, int height, bool fullLook, bool half)
{
    kernelRoot();
    const auto device = gpu::Device::create();
    const auto queue = device->newCommandQueue();
    const Look look(width, height);
    const RenderParams params = fullLook ? look.full() : Look::neutral();
    const std::size_t pixelBytes = half ? 8 : 16;
    const auto source = device->newBuffer(std::size_t(width) * height * pixelBytes, gpu::ResourceStorageModeShared);
    const auto destination = device->newBuffer(source->length(), gpu::ResourceStorageModeShared);
    if (half) {
        auto* h = static_cast<std::uint16_t*>(source->contents());
        for (std::size_t i = 0; i < source->length() / 2; ++i) h[i] = gpu::floatToHalf(0.25f + (i % 97) / 200.0f);
    } else {
        auto* f = static_cast<float*>(source->contents());
        for (std::size_t i = 0; i < source->length() / 4; ++i) f[i] = 0.25f + (i % 97) / 200.0f;
    }
    const auto render = [&] {
        RunMetalKernel(queue.get(), width, height, params, source.get(), static_cast<unsigned>(width),
                       destination.get(), static_cast<unsigned>(width), half ? 1 : 0, 1);
    };
    render();  // builds the queue's pipeline
    if (device->counters().dispatches != 1) {
        state.SkipWithError("the kernel library did not load");
        return;
    }
    const std::uint64_t bytesBefore = device->counters().bufferBytesAllocated;
    for (auto _ : state) render();
    // Bytes of the fresh per-frame buffers: table and picture copies and the parameter block.
    state.counters["MB/frame"] = static_cast<double>(device->counters().bufferBytesAllocated - bytesBefore) /
                                 (1 << 20) / static_cast<double>(state.iterations());
}

void BM_DispatchOverhead_FullLook65(benchmark::State& state) { runFrames(state, 1, 1, true, false); }
void BM_DispatchOverhead_Neutral(benchmark::State& state) { runFrames(state, 1, 1, false, false); }
void BM_Frame1080p_FullLook65_Float(benchmark::State& state) { runFrames(state, 1920, 1080, true, false); }
void BM_Frame1080p_FullLook65_Half(benchmark::State& state) { runFrames(state, 1920, 1080, true, true); }

}  // namespace

BENCHMARK(BM_DispatchOverhead_FullLook65)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_DispatchOverhead_Neutral)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Frame1080p_FullLook65_Float)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Frame1080p_FullLook65_Half)->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();
