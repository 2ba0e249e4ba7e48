// The compute path (RunMetalKernel and the kernel grading threadgroups as SIMD lanes) against the
// CPU chain over random looks, and its invariance: the same bytes for any number of worker
// threads, any threadgroup size and every instruction set the kernel is built for.

#include "effect/gpu/Kestrian_MetalKernel.h"

#include "GpuTestSupport.h"
#include "RandomLook.h"

#include <hwy/detect_targets.h>
#include <hwy/targets.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

using namespace gputest;
using testsupport::RandomLook;

namespace {

// The test pixels of RandomLook.h in a frame.
void fillRandom(GpuFrame& frame, std::uint32_t seed)
{
    const std::vector<float> pixels = testsupport::testPixels(frame.width(), frame.height(), seed);
    for (int y = 0; y < frame.height(); ++y)
        for (int x = 0; x < frame.width(); ++x) {
            const float* p = &pixels[4 * (std::size_t(y) * frame.width() + x)];
            frame.set(x, y, rgba{p[0], p[1], p[2], p[3]});
        }
}

void render(gpu::CommandQueue& queue, const GpuFrame& source, GpuFrame& destination, const RenderParams& p)
{
    RunMetalKernel(&queue, destination.width(), destination.height(), p, source.buffer(),
                   static_cast<unsigned>(source.pitch()), destination.buffer(),
                   static_cast<unsigned>(destination.pitch()), destination.kind() == PixelKind::Half16 ? 1 : 0,
                   1);
}

}  // namespace

// Why 1e-5 holds. Both paths evaluate the formulas of pipeline/ChainMath-inl.h: every operation
// but the power is the same single-precision operation in the same order (no fused multiply-add
// on either side), so they differ only where a power does (LaneChain.WithPowfGivesTheCpuChainsBits
// shows that the lanes with powf give the CPU chain's bits). The lane power is within one unit in
// the last place of powf (and equal to it on 99.9% of the chain's arguments): at most 2^-24
// relative, 6e-8 on the 0..1 values the gamma and push/pull powers return. The later stages carry
// such a difference with their slopes: clamps, mixes and blends 1, these looks' tables under 1.5,
// their curves under 1.25, saturation's matrix under 3.1, which keeps it to a few times 1e-7.
// One corner does more: the density step 1 - clamp((1 - c * t) * cmy) can round a one-ulp change
// of a tiny c into a step of 6e-8, and a push/pull power below 1 raises that (a square root to
// 2.4e-4 at the very worst); there the CPU chain is itself off from the exact result by as much,
// its powf being only within 0.82 ulp. Over 1024 such looks the largest difference was 2e-6.
TEST(ComputePath, MatchesTheCpuChainOverRandomLooks)
{
    KernelRoot root;
    const auto device = gpu::Device::create();
    const auto queue = device->newCommandQueue();
    constexpr int kWidth = 45, kHeight = 6;  // a partial threadgroup closes every row
    float worst = 0.0f;
    for (std::uint32_t look = 0; look < 64; ++look) {
        // Over the 64 looks every stage meets every table size from 2 to 65.
        std::uint32_t sizes[9];
        for (std::uint32_t stage = 0; stage < 9; ++stage) sizes[stage] = 2 + (look * 7 + stage * 13) % 64;
        const RandomLook random(1000 + look, sizes, 2 + (look * 5 + 3) % 64, kWidth, kHeight);
        const RenderParams& params = random.params();

        GpuFrame source(*device, PixelKind::Float32, kWidth, kHeight, kWidth);
        GpuFrame destination(*device, PixelKind::Float32, kWidth, kHeight, kWidth);
        fillRandom(source, 77 + look);
        render(*queue, source, destination, params);

        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x) {
                const rgba in = source.get(x, y);
                const rgba cpu = processPixel(in, params, x, y, kWidth, kHeight, false);
                const rgba got = destination.get(x, y);
                const float c[4] = {cpu.red, cpu.green, cpu.blue, cpu.alpha};
                const float g[4] = {got.red, got.green, got.blue, got.alpha};
                for (int k = 0; k < 4; ++k) {
                    SCOPED_TRACE(testing::Message() << "look " << look << " pixel (" << x << ", " << y << ") channel "
                                                    << k << " in " << in.red << " " << in.green << " " << in.blue);
                    if (std::isnan(c[k])) {
                        ASSERT_TRUE(std::isnan(g[k])) << g[k];
                        continue;
                    }
                    ASSERT_FALSE(std::isnan(g[k]));
                    if (std::isinf(c[k])) {
                        ASSERT_EQ(g[k], c[k]);
                        continue;
                    }
                    const float diff = std::fabs(g[k] - c[k]);
                    ASSERT_LE(diff, 1e-5f) << "compute " << g[k] << " cpu " << c[k];
                    worst = std::max(worst, diff);
                }
            }
    }
    RecordProperty("largest_difference", std::to_string(worst));
    std::printf("largest difference from the CPU chain: %g\n", double(worst));
}

// One look with every stage and both pictures on, one frame with the special values; every way of
// running the dispatch must write the same bytes: 1 and 2 worker threads, every threadgroup width
// from 1 to 70 (most leave a partial group at the end of each row of 77 pixels, and groups wider
// than the frame hold all of it), and each instruction set the kernel is built for and this
// machine has, in 32-bit and half-float frames.
TEST(ComputePath, SameBytesForAnyThreadCountGroupSizeAndInstructionSet)
{
    KernelRoot root;
    constexpr int kWidth = 77, kHeight = 5, kPitch = 80;
    const std::uint32_t sizes[9] = {2, 3, 5, 9, 17, 33, 65, 4, 7};
    const RandomLook random(7, sizes, 11, kWidth, kHeight);
    const RenderParams params = random.withPictures(false), withPicture = random.withPictures(true);

    for (const PixelKind kind : {PixelKind::Float32, PixelKind::Half16}) {
        for (const RenderParams* look : {&params, &withPicture}) {
            SCOPED_TRACE(testing::Message() << kindName(kind) << (look == &withPicture ? ", test picture" : ""));
            const auto renderWith = [&](std::uint32_t workers, std::uint32_t groupWidth) {
                gpu::DeviceDescriptor d;
                d.workerThreads = workers;
                d.threadExecutionWidth = groupWidth;
                const auto device = gpu::Device::create(d);
                const auto queue = device->newCommandQueue();
                GpuFrame source(*device, kind, kWidth, kHeight, kPitch);
                GpuFrame destination(*device, kind, kWidth, kHeight, kPitch);
                fillRandom(source, 99);
                destination.fillBytes(0x3C);
                render(*queue, source, destination, *look);
                return destination.bytes();
            };
            const std::vector<std::uint8_t> reference = renderWith(1, 32);
            for (const std::uint32_t workers : {1u, 2u})
                for (std::uint32_t groupWidth = 1; groupWidth <= 70; ++groupWidth)
                    ASSERT_EQ(renderWith(workers, groupWidth), reference)
                        << workers << " threads, groups of " << groupWidth;

            // hwy::SetSupportedTargetsForTest narrows the targets the kernel's dispatch may pick
            // (the kernel and this test share Highway's target state and compiled target list).
            int tried = 0;
            for (std::int64_t targets = HWY_TARGETS & hwy::SupportedTargets(); targets != 0; targets &= targets - 1) {
                const std::int64_t target = targets & -targets;
                hwy::SetSupportedTargetsForTest(target);
                ASSERT_EQ(hwy::SupportedTargets(), target);
                const std::vector<std::uint8_t> got = renderWith(2, 32);
                hwy::SetSupportedTargetsForTest(0);
                EXPECT_EQ(got, reference) << hwy::TargetName(target);
                ++tried;
            }
            EXPECT_GE(tried, 2) << "this machine runs fewer than two of the kernel's instruction sets";
        }
    }
}
