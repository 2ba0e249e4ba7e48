// lut3D (tetrahedral) and the 1D contrast lookup.

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "TestSupport.h"
#include "pipeline/PixelMath.h"

namespace {

using pixelmath::lut1D;
using pixelmath::lut3DScalar;
using testsupport::bitsEqual;
using testsupport::identityCube;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// A literal transcription of the sampler's rules: clamp, truncate, then the tetrahedron tests in
// table order with their own corners and weights. Independent of the row table in the header.
rgba referenceLut3D(const float* t, std::uint32_t n, rgba p)
{
    const float in[3] = {p.red, p.green, p.blue};
    std::uint32_t lo[3], hi[3];
    float f[3];
    for (int c = 0; c < 3; ++c) {
        const float v = in[c] < 0.0f ? 0.0f : std::min(in[c], 1.0f);
        const float x = v * float(n - 1);
        lo[c] = std::isnan(x) ? 0u : std::uint32_t(x);
        hi[c] = lo[c] == n - 1 ? lo[c] : lo[c] + 1;
        f[c] = x - float(lo[c]);
    }
    const float fr = f[0], fg = f[1], fb = f[2];
    auto V = [&](int r, int g, int b, int k) {
        const std::uint32_t i = (r ? hi[0] : lo[0]) + (g ? hi[1] : lo[1]) * n +
                                (b ? hi[2] : lo[2]) * n * n;
        return t[3 * i + k];
    };
    rgba out{0, 0, 0, 0};
    float* o[3] = {&out.red, &out.green, &out.blue};
    for (int k = 0; k < 3; ++k) {
        if (fg >= fb && fb >= fr)
            *o[k] = V(0,0,0,k) * (1 - fg) + V(0,1,0,k) * (fg - fb) + V(0,1,1,k) * (fb - fr) + V(1,1,1,k) * fr;
        else if (fb > fr && fr > fg)
            *o[k] = V(0,0,0,k) * (1 - fb) + V(0,0,1,k) * (fb - fr) + V(1,0,1,k) * (fr - fg) + V(1,1,1,k) * fg;
        else if (fb > fg && fg >= fr)
            *o[k] = V(0,0,0,k) * (1 - fb) + V(0,0,1,k) * (fb - fg) + V(0,1,1,k) * (fg - fr) + V(1,1,1,k) * fr;
        else if (fr >= fg && fg > fb)
            *o[k] = V(0,0,0,k) * (1 - fr) + V(1,0,0,k) * (fr - fg) + V(1,1,0,k) * (fg - fb) + V(1,1,1,k) * fb;
        else if (fg > fr && fr >= fb)
            *o[k] = V(0,0,0,k) * (1 - fg) + V(0,1,0,k) * (fg - fr) + V(1,1,0,k) * (fr - fb) + V(1,1,1,k) * fb;
        else if (fr >= fb && fb >= fg)
            *o[k] = V(0,0,0,k) * (1 - fr) + V(1,0,0,k) * (fr - fb) + V(1,0,1,k) * (fb - fg) + V(1,1,1,k) * fg;
        else
            *o[k] = 0;
    }
    return out;
}

// N = 2 cube whose red channel at corner (r, g, b) is 2^(r + 2g + 4b) and whose green channel is
// 2^(7 - (r + 2g + 4b)): non-linear, so each sum names the corners it read. Blue is 100 + red.
std::vector<float> cornerCodeCube()
{
    std::vector<float> t(24);
    for (int i = 0; i < 8; ++i) {
        t[3 * i] = float(1 << i);
        t[3 * i + 1] = float(1 << (7 - i));
        t[3 * i + 2] = 100.0f + float(1 << i);
    }
    return t;
}

struct TetraCase {
    const char* row;
    float r, g, b;             // inputs = fractions (N = 2)
    float red, green;          // expected, computed by hand below
};

// Corners by index r + 2g + 4b: V000 1, V100 2, V010 4, V110 8, V001 16, V101 32, V011 64, V111 128
// (green: 128, 64, 32, 16, 8, 4, 2, 1).
const TetraCase kTetraCases[] = {
    // fg >= fb >= fr: V000*(1-fg) + V010*(fg-fb) + V011*(fb-fr) + V111*fr
    //   .5*1 + .25*4 + .125*64 + .125*128 = 25.5;  green .5*128 + .25*32 + .125*2 + .125*1 = 72.375
    {"g>=b>=r", 0.125f, 0.5f, 0.25f, 25.5f, 72.375f},
    // fb > fr > fg: V000*(1-fb) + V001*(fb-fr) + V101*(fr-fg) + V111*fg
    //   .5*1 + .25*16 + .125*32 + .125*128 = 24.5;  green .5*128 + .25*8 + .125*4 + .125*1 = 66.625
    {"b>r>g", 0.25f, 0.125f, 0.5f, 24.5f, 66.625f},
    // fb > fg >= fr: V000*(1-fb) + V001*(fb-fg) + V011*(fg-fr) + V111*fr
    //   .5*1 + .25*16 + .125*64 + .125*128 = 28.5;  green .5*128 + .25*8 + .125*2 + .125*1 = 66.375
    {"b>g>=r", 0.125f, 0.25f, 0.5f, 28.5f, 66.375f},
    // fr >= fg > fb: V000*(1-fr) + V100*(fr-fg) + V110*(fg-fb) + V111*fb
    //   .5*1 + .25*2 + .125*8 + .125*128 = 18;  green .5*128 + .25*64 + .125*16 + .125*1 = 82.125
    {"r>=g>b", 0.5f, 0.25f, 0.125f, 18.0f, 82.125f},
    // fg > fr >= fb: V000*(1-fg) + V010*(fg-fr) + V110*(fr-fb) + V111*fb
    //   .5*1 + .25*4 + .125*8 + .125*128 = 18.5;  green .5*128 + .25*32 + .125*16 + .125*1 = 74.125
    {"g>r>=b", 0.25f, 0.5f, 0.125f, 18.5f, 74.125f},
    // fr >= fb >= fg: V000*(1-fr) + V100*(fr-fb) + V101*(fb-fg) + V111*fg
    //   .5*1 + .25*2 + .125*32 + .125*128 = 21;  green .5*128 + .25*64 + .125*4 + .125*1 = 80.625
    {"r>=b>=g", 0.5f, 0.125f, 0.25f, 21.0f, 80.625f},
};

TEST(Lut3D, EachTetrahedronReadsItsCorners)
{
    const std::vector<float> t = cornerCodeCube();
    for (const TetraCase& c : kTetraCases) {
        SCOPED_TRACE(c.row);
        const rgba got = lut3D(t.data(), 2, {c.r, c.g, c.b, 1.0f});
        EXPECT_EQ(got.red, c.red);
        EXPECT_EQ(got.green, c.green);
        EXPECT_EQ(got.blue, 100.0f + c.red);  // the weights sum to 1
        EXPECT_TRUE(bitsEqual(got, lut3DScalar(t.data(), 2, {c.r, c.g, c.b, 1.0f})));
    }
}

// Ties decide the row only through corners of weight 0, which show when such a corner is NaN:
// for each tie, the corner read only by the rejected candidate row is poisoned and must not leak.
TEST(Lut3D, TiesTakeTheFirstRowThatHolds)
{
    struct Tie {
        const char* what;
        float r, g, b;
        int poisonedCorner;  // r + 2g + 4b
    };
    const Tie ties[] = {
        {"g=b>r: row g>=b>=r, not b>g>=r (V001)", 0.125f, 0.5f, 0.5f, 4},
        {"b>r=g: row b>g>=r, not b>r>g (V101)", 0.25f, 0.25f, 0.5f, 5},
        {"r=g>b: row r>=g>b, not g>r>=b (V010)", 0.5f, 0.5f, 0.25f, 2},
        {"r=b>g: row r>=b>=g, not b>r>g (V001)", 0.5f, 0.25f, 0.5f, 4},
        {"g>r=b: row g>=b>=r, not g>r>=b (V110)", 0.25f, 0.5f, 0.25f, 3},
        {"r>g=b: row r>=b>=g, not r>=g>b (V110)", 0.5f, 0.25f, 0.25f, 3},
    };
    for (const Tie& tie : ties) {
        SCOPED_TRACE(tie.what);
        std::vector<float> t = cornerCodeCube();
        t[3 * tie.poisonedCorner] = kNaN;
        const rgba got = lut3D(t.data(), 2, {tie.r, tie.g, tie.b, 0.0f});
        EXPECT_FALSE(std::isnan(got.red));
        EXPECT_TRUE(bitsEqual(got, referenceLut3D(t.data(), 2, {tie.r, tie.g, tie.b, 0.0f})));
    }
}

// Every combination of fractions from a small set (ties, 0, 1, out of range, infinities, NaN),
// against the literal transcription, bit for bit, with a NaN or infinity planted at each corner in
// turn so that a wrong row choice cannot hide behind a zero weight.
TEST(Lut3D, MatchesLiteralRulesBitForBit)
{
    const float values[] = {0.0f, -0.0f, 0.25f, 0.5f, 0.75f, 1.0f, 0.5f + 0x1p-20f,
                            -3.0f, 7.0f, kInf, -kInf, kNaN};
    const float plants[] = {kNaN, kInf, -kInf};
    int checked = 0;
    for (int corner = -1; corner < 8; ++corner) {
        for (const float plant : plants) {
            std::vector<float> t = cornerCodeCube();
            if (corner >= 0) t[3 * corner + 1] = plant;
            for (float r : values)
                for (float g : values)
                    for (float b : values) {
                        const rgba p{r, g, b, 0.5f};
                        const rgba want = referenceLut3D(t.data(), 2, p);
                        ASSERT_TRUE(bitsEqual(lut3D(t.data(), 2, p), want)) << r << " " << g << " " << b;
                        ASSERT_TRUE(bitsEqual(lut3DScalar(t.data(), 2, p), want));
                        ++checked;
                    }
        }
    }
    EXPECT_GT(checked, 10000);
}

TEST(Lut3D, RandomTablesAndPixelsMatchLiteralRules)
{
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> value(-0.5f, 1.5f);
    for (const std::uint32_t n : {2u, 3u, 17u, 33u}) {
        std::vector<float> t(3 * n * n * n);
        for (float& v : t) v = value(rng);
        for (int i = 0; i < 20000; ++i) {
            const rgba p{value(rng), value(rng), value(rng), 1.0f};
            const rgba want = referenceLut3D(t.data(), n, p);
            ASSERT_TRUE(bitsEqual(lut3D(t.data(), n, p), want));
            ASSERT_TRUE(bitsEqual(lut3DScalar(t.data(), n, p), want));
        }
    }
}

TEST(Lut3D, IdentityCubesReturnTheirInput)
{
    // Error budget: x = v*(N-1) and each table entry i/(N-1) are rounded once (half an ulp each),
    // then four products and three sums (half an ulp each) on values <= 1: under 8 ulp of 1.0.
    constexpr float kTolerance = 8 * 0x1p-24f;
    std::mt19937 rng(11);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    for (const std::uint32_t n : {2u, 17u, 33u, 65u}) {
        SCOPED_TRACE(n);
        const std::vector<float> t = identityCube(n);
        std::vector<rgba> inputs = {{0, 0, 0, 0}, {1, 1, 1, 0}, {1.0f, 0.3f, 0.6f, 0}, {0.5f, 0.5f, 0.5f, 0}};
        // One pixel per ordering of the fractions, then random ones.
        const float k = float((n - 1) / 2), scale = float(n - 1);
        const float orders[6][3] = {{.1f, .5f, .9f}, {.1f, .9f, .5f}, {.5f, .1f, .9f},
                                    {.5f, .9f, .1f}, {.9f, .1f, .5f}, {.9f, .5f, .1f}};
        for (const auto& o : orders)
            inputs.push_back({(k + o[0]) / scale, (k + o[1]) / scale, (k + o[2]) / scale, 0});
        for (int i = 0; i < 5000; ++i) inputs.push_back({unit(rng), unit(rng), unit(rng), 0});
        for (const rgba& p : inputs) {
            const rgba got = lut3D(t.data(), n, p);
            ASSERT_NEAR(got.red, p.red, kTolerance);
            ASSERT_NEAR(got.green, p.green, kTolerance);
            ASSERT_NEAR(got.blue, p.blue, kTolerance);
        }
        // Exactly 1.0 uses index N-1 for both corners with fraction 0: the top entry itself.
        EXPECT_TRUE(bitsEqual(lut3D(t.data(), n, {1, 1, 1, 0}), rgba{1, 1, 1, 0}));
    }
}

TEST(Lut3D, OutOfRangeInputsClampToTheCubeSurface)
{
    std::mt19937 rng(3);
    std::uniform_real_distribution<float> value(-1.0f, 2.0f);
    std::vector<float> t(3 * 17 * 17 * 17);
    for (float& v : t) v = value(rng);
    const struct {
        float in, same;
    } rows[] = {{-0.2f, 0.0f}, {-kInf, 0.0f}, {-1e30f, 0.0f}, {1.3f, 1.0f}, {kInf, 1.0f}, {1e30f, 1.0f}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.in);
        EXPECT_TRUE(bitsEqual(lut3D(t.data(), 17, {row.in, 0.4f, 0.7f, 0}),
                              lut3D(t.data(), 17, {row.same, 0.4f, 0.7f, 0})));
        EXPECT_TRUE(bitsEqual(lut3D(t.data(), 17, {0.4f, row.in, 0.7f, 0}),
                              lut3D(t.data(), 17, {0.4f, row.same, 0.7f, 0})));
        EXPECT_TRUE(bitsEqual(lut3D(t.data(), 17, {0.4f, 0.7f, row.in, 0}),
                              lut3D(t.data(), 17, {0.4f, 0.7f, row.same, 0})));
    }
    // All three above 1: the top corner exactly.
    const rgba top = lut3D(t.data(), 17, {5, 5, 5, 0});
    const std::size_t last = 3 * (17 * 17 * 17 - 1);
    EXPECT_EQ(top.red, t[last]);
    EXPECT_EQ(top.green, t[last + 1]);
    EXPECT_EQ(top.blue, t[last + 2]);
}

TEST(Lut3D, EqualFractionsBlendTheDiagonal)
{
    const std::vector<float> t = cornerCodeCube();
    for (const float f : {0.0f, 0.125f, 0.5f, 0.75f, 0.9f}) {
        SCOPED_TRACE(f);
        const rgba got = lut3D(t.data(), 2, {f, f, f, 0});
        EXPECT_EQ(got.red, 1.0f * (1 - f) + 128.0f * f);
        EXPECT_EQ(got.green, 128.0f * (1 - f) + 1.0f * f);
    }
}

TEST(Lut3D, NaNChannelGivesZero)
{
    const std::vector<float> t = identityCube(33);
    for (int c = 0; c < 3; ++c) {
        rgba p{0.3f, 0.6f, 0.9f, 1.0f};
        (&p.red)[c] = kNaN;
        const rgba got = lut3D(t.data(), 33, p);
        EXPECT_TRUE(bitsEqual(got, rgba{0, 0, 0, 0})) << c;
        EXPECT_TRUE(bitsEqual(lut3DScalar(t.data(), 33, p), rgba{0, 0, 0, 0})) << c;
    }
    EXPECT_TRUE(bitsEqual(lut3D(t.data(), 33, {kNaN, kNaN, kNaN, 0}), rgba{0, 0, 0, 0}));
}

TEST(Lut1D, LinearInterpolationPerChannel)
{
    // N = 5: red column 0, .1, .3, .6, 1; green column the same doubled; blue has an infinity at
    // entry 3, which only a non-zero fraction next to it may read.
    const float t[] = {0.0f, 0.0f, 0.0f,  0.1f, 0.2f, 0.5f,  0.3f, 0.6f, 0.5f,
                       0.6f, 1.2f, kInf,  1.0f, 2.0f, 0.5f};
    struct Row {
        float in;
        float red, green, blue;
    } rows[] = {
        {-0.5f, 0.0f, 0.0f, 0.0f},           // clamped to 0
        {-kInf, 0.0f, 0.0f, 0.0f},
        {0.0f, 0.0f, 0.0f, 0.0f},
        {0.125f, 0.05f, 0.1f, 0.25f},        // x = 0.5 between entries 0 and 1
        {0.25f, 0.1f, 0.2f, 0.5f},           // exactly on entry 1: fraction 0
        {0.5f, 0.3f, 0.6f, 0.5f},            // on entry 2: the infinity at 3 is not read
        {0.75f, 0.6f, 1.2f, kInf},           // on entry 3
        {1.0f, 1.0f, 2.0f, 0.5f},            // last entry, no read beyond it
        {1.5f, 1.0f, 2.0f, 0.5f},            // clamped to 1
        {kInf, 1.0f, 2.0f, 0.5f},
        {kNaN, 0.0f, 0.0f, 0.0f},            // NaN reads entry 0
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.in);
        EXPECT_FLOAT_EQ(lut1D(t, 5, 0, r.in), r.red);
        EXPECT_FLOAT_EQ(lut1D(t, 5, 1, r.in), r.green);
        EXPECT_FLOAT_EQ(lut1D(t, 5, 2, r.in), r.blue);
    }
    // x = 0.5 exactly: 0 + 0.5 * (0.1 - 0) in single precision.
    EXPECT_EQ(lut1D(t, 5, 0, 0.125f), 0.0f + 0.5f * (0.1f - 0.0f));
    // Next to the infinity a non-zero fraction yields it.
    EXPECT_EQ(lut1D(t, 5, 2, 0.7f), kInf);
}

TEST(Lut1D, TwoPointRampReturnsTheClampedInput)
{
    const float t[] = {0, 0, 0, 1, 1, 1};
    for (const float v : {-0.2f, 0.0f, 0.3f, 0.5f, 0.999f, 1.0f, 1.3f}) {
        const float want = v < 0 ? 0.0f : std::min(v, 1.0f);
        for (int k = 0; k < 3; ++k) EXPECT_EQ(lut1D(t, 2, k, v), want) << v;
    }
}

}  // namespace
