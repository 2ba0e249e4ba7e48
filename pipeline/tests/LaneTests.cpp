// The chain's lane form (pipeline/LaneMath-inl.h) on every instruction set it is built for and
// this machine has: its power against powf, and the whole chain against the CPU chain's scalar
// form with powf in every lane, which must give the same bits: the power is then the only
// difference between the compute path and the CPU chain.

#include <hwy/detect_targets.h>
#include <hwy/targets.h>

#include <gtest/gtest.h>

#include <bit>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "LaneTargets.h"
#include "RandomLook.h"
#include "TestSupport.h"
#include "pipeline/PixelMath.h"

namespace {

using testsupport::bitsEqual;
using testsupport::RandomLook;

constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// Runs `check` once per instruction set, with Highway's dispatch narrowed to it.
template <class F>
void forEachInstructionSet(F check)
{
    int tried = 0;
    for (std::int64_t targets = HWY_TARGETS & hwy::SupportedTargets(); targets != 0; targets &= targets - 1) {
        const std::int64_t target = targets & -targets;
        hwy::SetSupportedTargetsForTest(target);
        SCOPED_TRACE(hwy::TargetName(target));
        check();
        hwy::SetSupportedTargetsForTest(0);
        ++tried;
    }
    EXPECT_GE(tried, 2) << "this machine runs fewer than two of the lane code's instruction sets";
}

// Units in the last place between two finite floats of the same sign.
std::int64_t ulps(float a, float b)
{
    return std::abs(std::int64_t(std::bit_cast<std::int32_t>(a)) - std::bit_cast<std::int32_t>(b));
}

// The lane power, or its form for bases in 0..1 (neither 0 nor 1) or NaN.
std::vector<float> lanePower(const std::vector<float>& x, const std::vector<float>& y, bool ofUnit = false)
{
    std::vector<float> out(x.size());
    (ofUnit ? lanetest::lanePowerOfUnit : lanetest::lanePower)(x.data(), y.data(), out.data(), x.size());
    return out;
}

bool inUnit(float x)
{
    return std::isnan(x) || (x > 0.0f && x < 1.0f);
}

// powf's value, exactly where it is 0, infinite or 1 (sign included), within an ulp elsewhere.
void expectPowf(float x, float y, float got)
{
    const float want = powf(x, y);
    SCOPED_TRACE(testing::Message() << "pow(" << x << ", " << y << ") = " << want << ", lanes " << got);
    if (std::isnan(want))
        EXPECT_TRUE(std::isnan(got));
    else if (want == 0.0f || std::isinf(want) || std::fabs(want) == 1.0f)
        EXPECT_TRUE(bitsEqual(got, want));
    else
        EXPECT_LE(ulps(got, want), 1);
}

TEST(LanePower, FollowsPowfOnEveryEdgeCase)
{
    const float xs[] = {0.0f, -0.0f, 1.0f, -1.0f, 0.5f, 2.0f, -2.0f, -0.5f, 3.0f, -3.0f, kInf, -kInf, kNaN,
                        std::numeric_limits<float>::denorm_min(), 1e-40f, 1e-30f, 1e30f, FLT_MAX, FLT_MIN,
                        0.99999994f, 1.00000012f};
    const float ys[] = {0.0f, -0.0f, 1.0f, -1.0f, 2.0f, 3.0f, -3.0f, 0.5f, -0.5f, pixelmath::kCrunchExponent,
                        100.0f, -100.0f, 1e10f, -1e10f, 16777216.0f, 16777218.0f, 8388609.0f, -8388609.0f,
                        kInf, -kInf, kNaN, 1e-30f};
    std::vector<float> x, y;
    for (const float a : xs)
        for (const float b : ys) x.push_back(a), y.push_back(b);
    std::vector<float> ux, uy;
    for (std::size_t i = 0; i < x.size(); ++i)
        if (inUnit(x[i])) ux.push_back(x[i]), uy.push_back(y[i]);
    forEachInstructionSet([&] {
        const std::vector<float> got = lanePower(x, y);
        for (std::size_t i = 0; i < x.size(); ++i) expectPowf(x[i], y[i], got[i]);
        const std::vector<float> gotOfUnit = lanePower(ux, uy, true);
        for (std::size_t i = 0; i < ux.size(); ++i) expectPowf(ux[i], uy[i], gotOfUnit[i]);
    });
}

// Where the chain uses it: the gamma and push/pull powers on 0..1 with exponents 1/g for g in
// 0.01..4 (the folded sliders) and 100, and the crunch power of a luma in and around 0..1.
TEST(LanePower, WithinOneUlpOfPowf)
{
    std::mt19937 rng(5);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f), slider(0.01f, 4.0f), luma(-0.1f, 4.0f);
    std::vector<float> x, y;
    for (int i = 0; i < 200000; ++i) {
        switch (i % 4) {
        case 0: x.push_back(unit(rng)), y.push_back(1.0f / slider(rng)); break;
        case 1: x.push_back(std::exp2(-30.0f * unit(rng))), y.push_back(1.0f / slider(rng)); break;
        case 2: x.push_back(unit(rng)), y.push_back(100.0f); break;
        default: x.push_back(luma(rng)), y.push_back(pixelmath::kCrunchExponent); break;
        }
    }
    forEachInstructionSet([&] {
        const std::vector<float> got = lanePower(x, y), gotOfUnit = lanePower(x, y, true);
        std::int64_t worst = 0, equal = 0;
        for (std::size_t i = 0; i < x.size(); ++i) {
            const float want = powf(x[i], y[i]);
            if (inUnit(x[i])) {
                ASSERT_TRUE(bitsEqual(gotOfUnit[i], got[i])) << x[i] << " " << y[i];
            }
            if (std::isnan(want)) {
                ASSERT_TRUE(std::isnan(got[i])) << x[i] << " " << y[i];
                ++equal;
                continue;
            }
            const std::int64_t d = ulps(got[i], want);
            ASSERT_LE(d, 1) << "pow(" << x[i] << ", " << y[i] << ") = " << want << ", lanes " << got[i];
            worst = std::max(worst, d);
            equal += d == 0;
        }
        std::printf("lane power equals powf on %.3f%% of %zu pairs\n", 100.0 * double(equal) / double(x.size()),
                    x.size());
    });
}

// Every stage on, table sizes 2 to 65, both pictures, the special values, gangs cut short at the
// end of each row: the lanes with powf give the CPU chain's bits.
TEST(LaneChain, WithPowfGivesTheCpuChainsBits)
{
    constexpr int kWidth = 45, kHeight = 4;
    for (std::uint32_t look = 0; look < 32; ++look) {
        std::uint32_t sizes[9];
        for (std::uint32_t stage = 0; stage < 9; ++stage) sizes[stage] = 2 + (look * 9 + stage * 13) % 64;
        const RandomLook random(500 + look, sizes, 2 + (look * 11 + 5) % 64, kWidth, kHeight);
        const RenderParams params = look % 2 == 0 ? random.params() : random.withPictures(look % 4 == 1);
        const std::vector<float> in = testsupport::testPixels(kWidth, kHeight, 300 + look);
        forEachInstructionSet([&] {
            std::vector<float> out(in.size());
            for (int y = 0; y < kHeight; ++y) {
                const bool skipOverlays = y == kHeight - 1;
                const std::size_t row = 4 * std::size_t(y) * kWidth;
                lanetest::gradeWithPowf(params, in.data() + row, out.data() + row, kWidth, 0, y, kWidth, skipOverlays);
                for (int x = 0; x < kWidth; ++x) {
                    const float* p = &in[row + 4 * x];
                    const rgba pixel{p[0], p[1], p[2], p[3]};
                    const rgba want = pixelmath::gradePixelWith<pixelmath::ScalarLanes>(pixel, params, x, y, kWidth,
                                                                                       skipOverlays);
                    const float* g = &out[row + 4 * x];
                    ASSERT_TRUE(bitsEqual(rgba{g[0], g[1], g[2], g[3]}, want))
                        << "look " << look << " pixel (" << x << ", " << y << "): lanes " << g[0] << " " << g[1] << " "
                        << g[2] << ", scalar " << want.red << " " << want.green << " " << want.blue;
                }
            }
        });
    }
}

}  // namespace
