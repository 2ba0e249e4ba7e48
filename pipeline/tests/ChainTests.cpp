// processPixel: the whole chain against an independent double-precision evaluation, and the
// chain-level rules (neutral stages, the output profile and global blend, overlays, alpha).

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "TestSupport.h"
#include "pipeline/Pipeline.h"

namespace {

using testsupport::bitsEqual;
using testsupport::identityCube;
using D3 = std::array<double, 3>;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// A smooth film-style table: channel cross-talk, a toe-and-shoulder curve and a tint.
std::vector<float> filmCube(std::uint32_t n, double tint)
{
    std::vector<float> t(std::size_t(3) * n * n * n);
    auto curve = [](double x) {
        x = std::clamp(x, 0.0, 1.0);
        return x * x * (3 - 2 * x) * 0.7 + x * 0.3;
    };
    for (std::uint32_t b = 0; b < n; ++b)
        for (std::uint32_t g = 0; g < n; ++g)
            for (std::uint32_t r = 0; r < n; ++r) {
                const double R = r / double(n - 1), G = g / double(n - 1), B = b / double(n - 1);
                const std::size_t i = 3 * (r + g * n + std::size_t(b) * n * n);
                t[i] = float(curve(0.86 * R + 0.10 * G + 0.04 * B + 0.03 * tint));
                t[i + 1] = float(curve(0.06 * R + 0.88 * G + 0.06 * B));
                t[i + 2] = float(curve(0.03 * R + 0.09 * G + 0.88 * B - 0.03 * tint));
            }
    return t;
}

// ---------------------------------------------------------------------------------------------
// Double-precision reference, written from the rules rather than from the code under test:
// tetrahedral interpolation as "sort the fractions, walk from V000 to V111 along the axes in
// descending order", which is what every row of the table does.

double clampD(double v)
{
    return v < 0 ? 0 : std::min(v, 1.0);
}

D3 lut3DRef(const float* t, std::uint32_t n, const D3& p)
{
    if (std::isnan(p[0]) || std::isnan(p[1]) || std::isnan(p[2])) return {0, 0, 0};
    std::size_t lo[3];
    double f[3];
    for (int c = 0; c < 3; ++c) {
        const double x = clampD(p[c]) * (n - 1);
        lo[c] = std::min<std::size_t>(std::size_t(x), n - 2 + (n == 1));
        f[c] = x - double(lo[c]);  // at the top edge: lo = N-2, f = 1, the same point
    }
    int order[3] = {0, 1, 2};
    std::sort(order, order + 3, [&](int a, int b) { return f[a] > f[b]; });
    const std::size_t stride[3] = {1, n, std::size_t(n) * n};
    std::size_t idx = lo[0] + lo[1] * stride[1] + lo[2] * stride[2];
    auto entry = [&](std::size_t i) { return D3{t[3 * i], t[3 * i + 1], t[3 * i + 2]}; };
    D3 out{};
    double prev = 1.0;
    for (int step = 0; step <= 3; ++step) {
        const double w = step < 3 ? prev - f[order[step]] : prev;
        const D3 v = entry(idx);
        for (int k = 0; k < 3; ++k) out[k] += v[k] * w;
        if (step < 3) {
            prev = f[order[step]];
            idx += stride[order[step]];
        }
    }
    return out;
}

double lut1DRef(const float* t, std::uint32_t n, int k, double c)
{
    const double x = clampD(std::isnan(c) ? 0 : c) * (n - 1);
    const std::size_t i = std::min<std::size_t>(std::size_t(x), n - 2);
    const double f = x - double(i);
    return t[3 * i + k] * (1 - f) + t[3 * (i + 1) + k] * f;
}

double mixD(double a, double b, double k)
{
    return a * (1 - k) + b * k;
}

double powerD(double c, double v)
{
    const double e = v == 0 ? 100 : 1 / v;
    return c == 0 ? 0 : clampD(std::pow(c, e));
}

D3 referenceChain(const rgba& in, const RenderParams& p, int x, int y, int width)
{
    D3 px{in.red, in.green, in.blue};
    for (int i = 0; i < 3; ++i) {
        if (p.gamutLimitSize[i] == 0) continue;
        const D3 l = lut3DRef(p.gamutLimitLUT[i], p.gamutLimitSize[i], px);
        for (int c = 0; c < 3; ++c) px[c] = px[c] * p.gamutLimit[i] + l[c] * (1 - p.gamutLimit[i]);
    }
    if (p.idtSize != 0) px = lut3DRef(p.idtLUT, p.idtSize, px);
    if (p.testImageSize != 0) {
        const std::size_t o = 4 * (std::size_t(y) * width + x);
        for (int c = 0; c < 3; ++c) px[c] = p.testImage[o + c] / 255.0;
    }
    const D3 base = px;
    if (p.crunch > 0) {
        const double l = std::pow(0.2126 * px[0] + 0.7152 * px[1] + 0.0722 * px[2], 1 / 1.477);
        for (double& c : px) c = c + ((c * c + 2 * c * l - 2 * c * c * l) - c) * p.crunch;
    }
    for (int c = 0; c < 3; ++c) {
        double v = px[c] + p.printerLights[c];
        v = clampD(v + (1 - v) * p.lift[c]);
        v = clampD(v * p.gain[c]);
        v = powerD(v, p.gamma[c]);
        v = 1 - clampD((1 - clampD(v * p.temperature[c])) * p.cmy[c]);
        px[c] = powerD(v, p.pushPull);
    }
    const double k = p.saturation > 0 ? std::pow(2.51, p.saturation) : std::pow(80.0, p.saturation);
    const double luma = 0.299 * px[0] + 0.587 * px[1] + 0.114 * px[2];
    for (double& c : px) c = luma + k * (c - luma);
    if (p.contrastSize != 0)
        for (int c = 0; c < 3; ++c)
            px[c] = mixD(px[c], lut1DRef(p.contrastLUT, p.contrastSize, c, px[c]), p.contrastIntensity);
    auto mixStage = [&](const float* t, std::uint32_t n, double intensity) {
        if (n == 0) return;
        const D3 l = lut3DRef(t, n, px);
        for (int c = 0; c < 3; ++c) px[c] = mixD(px[c], l[c], intensity);
    };
    mixStage(p.negativeLUT, p.negativeSize, p.negativeIntensity);
    mixStage(p.printLUT, p.printSize, p.printIntensity);
    mixStage(p.postLUT, p.postSize, p.postIntensity);
    if (p.zonesSize != 0) px = lut3DRef(p.zonesLUT, p.zonesSize, px);
    D3 b = base;
    if (p.odtSize != 0) {
        px = lut3DRef(p.odtLUT, p.odtSize, px);
        b = lut3DRef(p.odtLUT, p.odtSize, base);
    }
    for (int c = 0; c < 3; ++c) px[c] = mixD(b[c], px[c], p.globalBlend);
    if (p.zonesGuideImageSize != 0) {
        const std::size_t o = 4 * (std::size_t(y) * width + x);
        if (p.zonesGuideImage[o + 3] != 0)
            for (int c = 0; c < 3; ++c) px[c] = p.zonesGuideImage[o + c] / 255.0;
    }
    return px;
}

// ---------------------------------------------------------------------------------------------

RenderParams neutral()
{
    RenderParams p{};
    for (int c = 0; c < 3; ++c) p.gamma[c] = p.gain[c] = p.temperature[c] = p.cmy[c] = 1.0f;
    p.pushPull = 1.0f;
    p.globalBlend = 1.0f;
    return p;
}

struct Fixture {
    std::vector<float> idt = filmCube(17, 0.5), odt = filmCube(33, -0.5), negative = filmCube(17, 1.5),
                       print = filmCube(33, -1.0), post = filmCube(9, 0.2), zones = filmCube(5, 0.0),
                       gamut[3] = {filmCube(17, 0.3), filmCube(17, -0.3), filmCube(2, 0.1)};
    std::vector<float> contrast = [] {
        std::vector<float> t(3 * 64);
        for (int i = 0; i < 64; ++i) {
            const double x = i / 63.0, s = x * x * (3 - 2 * x);
            t[3 * i] = float(s), t[3 * i + 1] = float(0.9 * s + 0.05), t[3 * i + 2] = float(0.8 * s + 0.1);
        }
        return t;
    }();
    // 4 x 3 pictures: a ramp for the test image, a guide with transparent and opaque pixels.
    std::vector<std::uint8_t> picture = [] {
        std::vector<std::uint8_t> v(4 * 12);
        for (int i = 0; i < 12; ++i) v[4 * i] = 20 * i, v[4 * i + 1] = 250 - 20 * i, v[4 * i + 2] = 100, v[4 * i + 3] = 255;
        return v;
    }();
    std::vector<std::uint8_t> guide = [] {
        std::vector<std::uint8_t> v(4 * 12, 0);
        for (int i = 0; i < 12; i += 3) v[4 * i] = 255, v[4 * i + 1] = 17, v[4 * i + 2] = 3, v[4 * i + 3] = i == 0 ? 1 : 255;
        return v;
    }();

    RenderParams typical() const
    {
        RenderParams p = neutral();
        p.idtLUT = idt.data(), p.idtSize = 17;
        p.odtLUT = odt.data(), p.odtSize = 33;
        p.negativeLUT = negative.data(), p.negativeSize = 17, p.negativeIntensity = 1.0f;
        p.printLUT = print.data(), p.printSize = 33, p.printIntensity = 0.8f;
        p.contrastLUT = contrast.data(), p.contrastSize = 64, p.contrastIntensity = 0.6f;
        return p;
    }

    RenderParams everyStage() const
    {
        RenderParams p = typical();
        const std::uint32_t gamutSizes[3] = {17, 17, 2};
        for (int c = 0; c < 3; ++c) {
            p.gamutLimitLUT[c] = gamut[c].data(), p.gamutLimitSize[c] = gamutSizes[c];
            p.gamutLimit[c] = 0.3f + 0.2f * float(c);
        }
        p.postLUT = post.data(), p.postSize = 9, p.postIntensity = 0.5f;
        const float lift[3] = {0.03f, 0.01f, -0.02f}, gamma[3] = {1.2f, 0.9f, 1.05f},
                    gain[3] = {1.1f, 0.95f, 1.0f}, lights[3] = {0.02f, -0.01f, 0.005f},
                    temperature[3] = {1.035f, 0.995f, 0.93f}, cmy[3] = {1.05f, 0.97f, 1.02f};
        for (int c = 0; c < 3; ++c) {
            p.lift[c] = lift[c], p.gamma[c] = gamma[c], p.gain[c] = gain[c];
            p.printerLights[c] = lights[c], p.temperature[c] = temperature[c], p.cmy[c] = cmy[c];
        }
        p.pushPull = 1.15f;
        p.saturation = 0.3f;
        p.crunch = 0.4f;
        p.globalBlend = 0.7f;
        return p;
    }
};

// Single-precision rounding along the chain: each operation errs by at most 2^-24 relative; the
// longest dependent path (ten table samples of seven operations, the closed-form stages and the
// mixes, about 100 operations on values below 2.6, through table slopes below 2) bounds the
// error near 3e-5 in the worst alignment, while independent roundings mostly cancel: these pixels
// stay within 5e-7. 4e-6 keeps a wide margin; a wrong coefficient, exponent or stage order shows
// as 1e-4 or more.
constexpr double kChainTolerance = 4e-6;

TEST(Chain, MatchesDoublePrecisionEvaluation)
{
    const Fixture fx;
    struct Look {
        const char* name;
        RenderParams params;
    };
    std::vector<Look> looks = {{"typical", fx.typical()}, {"every stage", fx.everyStage()}};
    RenderParams desaturated = fx.everyStage();
    desaturated.saturation = -0.6f, desaturated.globalBlend = 0.25f, desaturated.pushPull = 0.85f;
    looks.push_back({"desaturated, mostly ungraded", desaturated});
    RenderParams zones = fx.everyStage();
    zones.zonesLUT = fx.zones.data(), zones.zonesSize = 5;
    zones.testImage = fx.picture.data(), zones.testImageSize = std::uint32_t(fx.picture.size());
    zones.zonesGuideImage = fx.guide.data(), zones.zonesGuideImageSize = std::uint32_t(fx.guide.size());
    looks.push_back({"zones with pictures", zones});

    std::mt19937 rng(42);
    std::uniform_real_distribution<float> unit(0.15f, 0.95f);
    std::vector<rgba> pixels = {{0.18f, 0.18f, 0.18f, 1}, {0.9f, 0.4f, 0.2f, 1}, {0.3f, 0.6f, 0.85f, 0.5f},
                                {1.2f, 0.5f, 0.3f, 1}, {0.4f, 0.45f, -0.1f, 1}};
    for (int i = 0; i < 200; ++i) pixels.push_back({unit(rng), unit(rng), unit(rng), unit(rng)});

    for (const Look& look : looks) {
        SCOPED_TRACE(look.name);
        double worst = 0;
        for (std::size_t i = 0; i < pixels.size(); ++i) {
            const int x = int(i % 4), y = int(i / 4 % 3);
            const rgba got = processPixel(pixels[i], look.params, x, y, 4, 3, false);
            const D3 want = referenceChain(pixels[i], look.params, x, y, 4);
            worst = std::max({worst, std::fabs(got.red - want[0]), std::fabs(got.green - want[1]),
                              std::fabs(got.blue - want[2])});
            ASSERT_EQ(got.alpha, pixels[i].alpha);
        }
        EXPECT_LE(worst, kChainTolerance);
    }
}

// The vector form of the chain against the plain scalar form, bit for bit, over random looks and
// pixels with the values that matter: 0, -0, 1, negatives, above 1, infinities, NaN, exponents of
// exactly 1 and gammas of exactly 0.
TEST(Chain, VectorAndScalarFormsAgreeBitForBit)
{
#if defined(TINTWELL_PIXELMATH_SSE2)
    const Fixture fx;
    std::mt19937 rng(9);
    std::uniform_real_distribution<float> unit(-0.3f, 1.3f);
    std::uniform_int_distribution<int> pick(0, 11);
    const float specials[] = {0.0f, -0.0f, 1.0f, -0.25f, 1.5f, kNaN,
                              std::numeric_limits<float>::infinity(), 1e-30f};
    auto value = [&]() { return pick(rng) < 8 ? unit(rng) : specials[pick(rng) % 8]; };
    auto control = [&](float neutral) {
        const int k = pick(rng);
        return k < 4 ? neutral : k < 6 ? 0.0f : neutral + 0.4f * (unit(rng) - 0.5f);
    };
    for (int look = 0; look < 300; ++look) {
        RenderParams p = look % 3 == 0 ? neutral() : look % 3 == 1 ? fx.typical() : fx.everyStage();
        for (int c = 0; c < 3; ++c) {
            p.lift[c] = control(0), p.gamma[c] = control(1), p.gain[c] = control(1);
            p.printerLights[c] = control(0), p.temperature[c] = control(1), p.cmy[c] = control(1);
        }
        p.pushPull = control(1), p.saturation = control(0), p.crunch = control(0) + 0.1f;
        p.globalBlend = control(1);
        for (int i = 0; i < 40; ++i) {
            const rgba in{value(), value(), value(), value()};
            const rgba vec = pixelmath::gradePixelWith<pixelmath::Sse2Lanes>(in, p, 0, 0, 1, true);
            const rgba sca = pixelmath::gradePixelWith<pixelmath::ScalarLanes>(in, p, 0, 0, 1, true);
            ASSERT_TRUE(bitsEqual(vec, sca)) << look << " " << in.red << " " << in.green << " " << in.blue;
        }
    }
#else
    GTEST_SKIP() << "no vector form on this target";
#endif
}

// Stage by stage on the values that matter, including 1D nodes exactly (fraction 0) next to an
// infinite entry, which only a non-zero fraction may read.
TEST(Chain, VectorStagesMatchScalarStages)
{
#if defined(TINTWELL_PIXELMATH_SSE2)
    using pixelmath::ScalarLanes;
    using pixelmath::Sse2Lanes;
    const float inf = std::numeric_limits<float>::infinity();
    const float curve[] = {0.1f, 0.2f, 0.3f, 0.4f, inf, 0.5f, 0.7f, 0.8f, inf, 1.0f, 0.9f, 0.95f};
    const float values[] = {0.0f, -0.0f, 1.0f, 1.0f / 3, 2.0f / 3, 0.5f, 0.2f, -0.4f, 1.7f, kNaN, inf, -inf};
    for (const float r : values)
        for (const float g : values)
            for (const float b : values) {
                const rgba in{r, g, b, 0.0f};
                const auto lanes = Sse2Lanes::load(in);
                for (const float k : {0.0f, 0.35f, 1.0f}) {
                    ASSERT_TRUE(bitsEqual(Sse2Lanes::toRgba(Sse2Lanes::contrast(lanes, curve, 4, k)),
                                          ScalarLanes::contrast(in, curve, 4, k)))
                        << r << " " << g << " " << b << " " << k;
                }
                // Neutral controls take the vector form's short path; -0 lights and a gain of
                // 1 + 1 ulp must not.
                const float zero[3] = {0, 0, 0}, one[3] = {1, 1, 1}, minusZero[3] = {-0.0f, -0.0f, -0.0f};
                const float nearOne[3] = {1, std::nextafter(1.0f, 2.0f), 1};
                for (const auto& [lights, gains] : {std::pair{zero, one}, {minusZero, one}, {zero, nearOne}}) {
                    const rgba vec = Sse2Lanes::toRgba(Sse2Lanes::closedForm(lanes, lights, zero, gains, one, one, one, 1.0f));
                    const rgba sca = ScalarLanes::closedForm(in, lights, zero, gains, one, one, one, 1.0f);
                    ASSERT_TRUE(bitsEqual({vec.red, vec.green, vec.blue, 0}, {sca.red, sca.green, sca.blue, 0}))
                        << r << " " << g << " " << b << " lights " << lights[0] << " gain " << gains[1];
                }
                for (const float amount : {0.25f, 1.0f}) {
                    const rgba vec = Sse2Lanes::toRgba(Sse2Lanes::crunch(lanes, amount));
                    const rgba sca = ScalarLanes::crunch(in, amount);
                    ASSERT_TRUE(bitsEqual({vec.red, vec.green, vec.blue, 0}, {sca.red, sca.green, sca.blue, 0}))
                        << r << " " << g << " " << b;
                }
            }
#else
    GTEST_SKIP() << "no vector form on this target";
#endif
}

// Constants derived once per frame give the bits that deriving them per pixel gives, and
// constants derived from other controls (a record changed after its precomputation) are ignored.
TEST(Chain, FrameConstantsServeOnlyTheControlsTheyCameFrom)
{
    const Fixture fx;
    RenderParams derived = fx.everyStage();  // filled by hand: no constants yet
    derived.derived = pixelmath::deriveFrameConstants(derived);
    const struct {
        const char* change;
        void (*apply)(RenderParams&);
    } rows[] = {
        {"none", [](RenderParams&) {}},
        {"saturation", [](RenderParams& p) { p.saturation = -0.7f; }},
        {"saturation to 0", [](RenderParams& p) { p.saturation = 0.0f; }},
        {"gamma green to 0", [](RenderParams& p) { p.gamma[1] = 0.0f; }},
        {"gamma blue to 1", [](RenderParams& p) { p.gamma[2] = 1.0f; }},
        {"push/pull", [](RenderParams& p) { p.pushPull = 2.0f; }},
        {"push/pull to NaN", [](RenderParams& p) { p.pushPull = kNaN; }},
    };
    const rgba pixels[] = {{0.2f, 0.5f, 0.8f, 1}, {0.9f, 0.1f, 0.4f, 0.5f}, {0.6f, 0.6f, 0.6f, 1}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.change);
        RenderParams stale = derived;  // constants of the unchanged controls
        row.apply(stale);
        RenderParams perPixel = stale;
        perPixel.derived = {};
        RenderParams rederived = stale;
        rederived.derived = pixelmath::deriveFrameConstants(rederived);
        for (const rgba& in : pixels) {
            const rgba want = processPixel(in, perPixel, 0, 0, 1, 1, true);
            EXPECT_TRUE(bitsEqual(processPixel(in, stale, 0, 0, 1, 1, true), want));
            EXPECT_TRUE(bitsEqual(processPixel(in, rederived, 0, 0, 1, 1, true), want));
            if (&row != &rows[0]) {  // the change shows, so stale constants would be seen
                EXPECT_FALSE(bitsEqual(processPixel(in, derived, 0, 0, 1, 1, true), want));
            }
        }
    }
}

TEST(Chain, NeutralStagesKeepTheUnitRangeAndClampTheRest)
{
    const RenderParams p = neutral();  // every pointer null: a stage that is off reads nothing
    // Inside 0..1 only the density step rounds: 1 - (1 - c) is within half an ulp of 1.0.
    for (const float c : {0.0f, 1e-6f, 0.01f, 0.18f, 0.5f, 0.7071f, 0.999f, 1.0f}) {
        const rgba got = processPixel({c, c, c, 0.25f}, p, 0, 0, 1, 1, false);
        EXPECT_NEAR(got.red, c, 0x1p-24) << c;
        EXPECT_NEAR(got.green, c, 0x1p-24) << c;
        EXPECT_NEAR(got.blue, c, 0x1p-24) << c;
        EXPECT_EQ(got.alpha, 0.25f);
    }
    const struct {
        float in, out;
    } rows[] = {{1.3f, 1.0f}, {-0.2f, 0.0f}, {5.0f, 1.0f}, {-1e20f, 0.0f}};
    for (const auto& r : rows) {
        const rgba got = processPixel({r.in, 0.5f, r.in, 2.0f}, p, 0, 0, 1, 1, false);
        EXPECT_EQ(got.red, r.out) << r.in;
        EXPECT_EQ(got.blue, r.out) << r.in;
        EXPECT_EQ(got.alpha, 2.0f);
    }
    // NaN travels through the closed-form stages (and the saturation matrix spreads it).
    const rgba nan = processPixel({kNaN, 0.5f, 0.5f, 1.0f}, p, 0, 0, 1, 1, false);
    EXPECT_TRUE(std::isnan(nan.red) && std::isnan(nan.green) && std::isnan(nan.blue));
    EXPECT_EQ(nan.alpha, 1.0f);
    // Alpha is the input's whatever it holds.
    EXPECT_TRUE(std::isnan(processPixel({0.5f, 0.5f, 0.5f, kNaN}, p, 0, 0, 1, 1, false).alpha));
}

TEST(Chain, GlobalBlendZeroShowsTheOutputProfileOfTheUngradedBase)
{
    const Fixture fx;
    RenderParams p = fx.everyStage();
    p.globalBlend = 0.0f;
    p.testImage = fx.picture.data(), p.testImageSize = std::uint32_t(fx.picture.size());
    for (const rgba in : {rgba{0.2f, 0.5f, 0.8f, 1}, rgba{0.9f, 0.1f, 0.4f, 0.5f}}) {
        for (const bool skip : {true, false}) {
            // The base: gamut limits, input profile, then the test picture unless skipped.
            rgba base = in;
            for (int c = 0; c < 3; ++c)
                pixelmath::gamutLimit(base, p.gamutLimitLUT[c], p.gamutLimitSize[c], p.gamutLimit[c]);
            const rgba idt = lut3D(p.idtLUT, p.idtSize, base);
            base = {idt.red, idt.green, idt.blue, in.alpha};
            if (!skip) pixelmath::testImage(base, p.testImage, p.testImageSize, 3, 2, 4);
            rgba want = lut3D(p.odtLUT, p.odtSize, base);
            want.alpha = in.alpha;
            EXPECT_TRUE(bitsEqual(processPixel(in, p, 3, 2, 4, 3, skip), want)) << skip;
        }
    }
}

TEST(Chain, OverlaysAndTheirSkipFlag)
{
    const Fixture fx;
    RenderParams p = neutral();
    p.testImage = fx.picture.data(), p.testImageSize = std::uint32_t(fx.picture.size());
    p.zonesGuideImage = fx.guide.data(), p.zonesGuideImageSize = std::uint32_t(fx.guide.size());
    const rgba in{0.3f, 0.3f, 0.3f, 0.6f};

    // (1, 1) is pixel 5 of the picture and transparent in the guide: the picture, graded neutrally.
    const rgba ramp = processPixel(in, p, 1, 1, 4, 3, false);
    EXPECT_NEAR(ramp.red, 100 / 255.0, 0x1p-24);
    EXPECT_NEAR(ramp.green, 150 / 255.0, 0x1p-24);
    EXPECT_EQ(ramp.alpha, 0.6f);
    // (0, 0) has guide alpha 1 of 255: the guide's colour replaces the result completely.
    EXPECT_TRUE(bitsEqual(processPixel(in, p, 0, 0, 4, 3, false), rgba{1.0f, 17 / 255.0f, 3 / 255.0f, 0.6f}));
    // (3, 0) is opaque in the guide.
    EXPECT_TRUE(bitsEqual(processPixel(in, p, 3, 0, 4, 3, false), rgba{1.0f, 17 / 255.0f, 3 / 255.0f, 0.6f}));

    // skipOverlays: neither picture is read (null data with a size would fault if it were).
    RenderParams unreadable = p;
    unreadable.testImage = nullptr;
    unreadable.zonesGuideImage = nullptr;
    EXPECT_TRUE(bitsEqual(processPixel(in, unreadable, 0, 0, 4, 3, true),
                          processPixel(in, neutral(), 0, 0, 4, 3, false)));
}

TEST(Chain, LutStagesSampleTheRightTables)
{
    // Each stage alone, with a table that inverts: the order of stages is visible in the result.
    std::vector<float> invert = identityCube(2);
    for (float& v : invert) v = 1.0f - v;
    const rgba in{0.25f, 0.5f, 0.75f, 1.0f};
    const rgba inverted{0.75f, 0.5f, 0.25f, 1.0f};
    struct Case {
        const char* stage;
        void (*set)(RenderParams&, const float*);
    } cases[] = {
        {"idt", [](RenderParams& p, const float* t) { p.idtLUT = t, p.idtSize = 2; }},
        {"odt", [](RenderParams& p, const float* t) { p.odtLUT = t, p.odtSize = 2; }},
        {"zones", [](RenderParams& p, const float* t) { p.zonesLUT = t, p.zonesSize = 2; }},
        {"negative", [](RenderParams& p, const float* t) { p.negativeLUT = t, p.negativeSize = 2, p.negativeIntensity = 1; }},
        {"print", [](RenderParams& p, const float* t) { p.printLUT = t, p.printSize = 2, p.printIntensity = 1; }},
        {"post", [](RenderParams& p, const float* t) { p.postLUT = t, p.postSize = 2, p.postIntensity = 1; }},
        {"gamut red", [](RenderParams& p, const float* t) { p.gamutLimitLUT[0] = t, p.gamutLimitSize[0] = 2; }},
        {"gamut blue", [](RenderParams& p, const float* t) { p.gamutLimitLUT[2] = t, p.gamutLimitSize[2] = 2; }},
    };
    for (const Case& c : cases) {
        RenderParams p = neutral();
        c.set(p, invert.data());
        const rgba got = processPixel(in, p, 0, 0, 1, 1, false);
        EXPECT_NEAR(got.red, inverted.red, 1e-6) << c.stage;
        EXPECT_NEAR(got.green, inverted.green, 1e-6) << c.stage;
        EXPECT_NEAR(got.blue, inverted.blue, 1e-6) << c.stage;
    }
    // Two gamut limits at amount 0 invert twice.
    RenderParams p = neutral();
    p.gamutLimitLUT[0] = p.gamutLimitLUT[1] = invert.data();
    p.gamutLimitSize[0] = p.gamutLimitSize[1] = 2;
    const rgba twice = processPixel(in, p, 0, 0, 1, 1, false);
    EXPECT_NEAR(twice.red, in.red, 1e-6);
    EXPECT_NEAR(twice.blue, in.blue, 1e-6);
}

}  // namespace
