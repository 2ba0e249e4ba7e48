// The closed-form stages one by one, with hand-computed expectations.

#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include <gtest/gtest.h>

#include "TestSupport.h"
#include "pipeline/PixelMath.h"

namespace {

using namespace pixelmath;
using testsupport::identityCube;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// Equal values, NaN equal to NaN.
void expectSame(float got, float want)
{
    if (std::isnan(want))
        EXPECT_TRUE(std::isnan(got)) << got;
    else
        EXPECT_EQ(got, want);
}

TEST(Stages, Clamp01)
{
    const struct {
        float in, out;
    } rows[] = {{-0.2f, 0.0f}, {0.0f, 0.0f}, {0.5f, 0.5f}, {1.0f, 1.0f}, {1.3f, 1.0f},
                {kInf, 1.0f},  {-kInf, 0.0f}, {kNaN, kNaN}};
    for (const auto& r : rows) {
        SCOPED_TRACE(r.in);
        expectSame(clamp01(r.in), r.out);
    }
    EXPECT_TRUE(std::signbit(clamp01(-0.0f)));  // -0 is not below 0: min(-0, 1) = -0
}

TEST(Stages, PrinterLightsThenLiftThenClamp)
{
    const struct {
        float c, light, lift, out;
    } rows[] = {
        {0.5f, 0.0f, 0.0f, 0.5f},
        {0.5f, 0.25f, 0.0f, 0.75f},
        {0.5f, 0.0f, 0.5f, 0.75f},     // 0.5 + 0.5 * 0.5
        {0.5f, 0.25f, 0.5f, 0.875f},   // lights first: 0.75 + 0.25 * 0.5
        {0.5f, -0.25f, 0.5f, 0.625f},  // 0.25 + 0.75 * 0.5
        {0.5f, 0.0f, -1.0f, 0.0f},     // 0.5 - 0.5
        {0.9f, 0.2f, 0.0f, 1.0f},      // clamped
        {1.3f, 0.0f, 0.0f, 1.0f},
        {-0.2f, 0.0f, 0.0f, 0.0f},
        {-0.2f, 0.0f, 0.5f, 0.4f},     // -0.2 + 1.2 * 0.5
        {kNaN, 0.0f, 0.0f, kNaN},
        {kInf, 0.0f, 0.0f, kNaN},      // inf + (1 - inf) * 0
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(testing::Message() << r.c << " " << r.light << " " << r.lift);
        const float got = printerLightsLift(r.c, r.light, r.lift);
        if (std::isnan(r.out))
            EXPECT_TRUE(std::isnan(got));
        else
            EXPECT_FLOAT_EQ(got, r.out);  // -0.2f + 1.2f * 0.5f rounds, the others are exact
    }
}

TEST(Stages, GainClamps)
{
    const struct {
        float c, g, out;
    } rows[] = {{0.5f, 1.5f, 0.75f}, {0.8f, 1.5f, 1.0f}, {0.5f, -1.0f, 0.0f},
                {0.5f, 0.0f, 0.0f},  {1.3f, 1.0f, 1.0f}, {kNaN, 1.0f, kNaN}};
    for (const auto& r : rows) expectSame(gain(r.c, r.g), r.out);
}

TEST(Stages, PowerForGammaAndPushPull)
{
    EXPECT_EQ(powerExponent(2.0f), 0.5f);
    EXPECT_EQ(powerExponent(0.5f), 2.0f);
    EXPECT_EQ(powerExponent(0.0f), 100.0f);
    EXPECT_EQ(powerExponent(-0.0f), 100.0f);
    EXPECT_EQ(powerExponent(1.0f), 1.0f);

    const struct {
        float c, exponent, out;
    } rows[] = {
        {0.25f, 0.5f, 0.5f},          // gamma 2 on 0.25
        {0.75f, 2.0f, 0.5625f},       // gamma 0.5
        {0.5f, 100.0f, 0x1p-100f},    // gamma or push/pull exactly 0
        {0.0f, 0.5f, 0.0f},
        {0.0f, 100.0f, 0.0f},
        {0.3f, 1.0f, 0.3f},           // exponent 1: the value itself
        {1.0f, 3.0f, 1.0f},
        {1.0f, kNaN, 1.0f},           // 1 to any power is 1
        {kNaN, 0.5f, kNaN},
        {kNaN, 1.0f, kNaN},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(testing::Message() << r.c << " ^ " << r.exponent);
        expectSame(power(r.c, r.exponent), r.out);
    }
    // "c = 0 if c is 0": a negative zero comes out positive.
    EXPECT_FALSE(std::signbit(power(-0.0f, 1.0f)));
    EXPECT_FALSE(std::signbit(power(-0.0f, 0.5f)));
}

TEST(Stages, TemperatureThenSubtractiveColour)
{
    const struct {
        float c, temperature, cmy, out;
    } rows[] = {
        {0.5f, 1.0f, 1.0f, 0.5f},
        {0.5f, 1.5f, 1.0f, 0.75f},  // density 1 - 0.75
        {0.8f, 1.5f, 1.0f, 1.0f},   // 1.2 clamps: density 0
        {0.5f, 1.0f, 2.0f, 0.0f},   // density 0.5 doubled
        {0.5f, 1.0f, 0.5f, 0.75f},  // density 0.25
        {0.5f, 1.0f, 3.0f, 0.0f},   // density 1.5 clamps to 1
        {0.5f, -1.0f, 1.0f, 0.0f},  // -0.5 clamps to 0: density 1
        {kNaN, 1.0f, 1.0f, kNaN},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(testing::Message() << r.c << " " << r.temperature << " " << r.cmy);
        expectSame(temperatureCmy(r.c, r.temperature, r.cmy), r.out);
    }
}

TEST(Stages, SaturationFactor)
{
    EXPECT_EQ(saturationFactor(0.0f), 1.0f);
    EXPECT_EQ(saturationFactor(-0.0f), 1.0f);
    EXPECT_EQ(saturationFactor(1.0f), 2.51f);
    // powf is within one ulp of the true power.
    EXPECT_NEAR(saturationFactor(-1.0f), 1.0 / 80.0, 1e-9);
    EXPECT_NEAR(saturationFactor(0.5f), std::sqrt(2.51), 2e-7);
    EXPECT_NEAR(saturationFactor(-0.5f), 1.0 / std::sqrt(80.0), 1e-8);
    EXPECT_TRUE(std::isnan(saturationFactor(kNaN)));
}

TEST(Stages, SaturationMatrix)
{
    // k = 1: the coefficients are exactly 1 and 0, so the pixel is unchanged.
    rgba p{0.2f, 0.5f, 0.9f, 0.3f};
    saturation(p, 1.0f);
    EXPECT_TRUE(testsupport::bitsEqual(p, rgba{0.2f, 0.5f, 0.9f, 0.3f}));

    // k = 0: every channel becomes the Rec. 601 luma (rounding: three products, two sums).
    p = {0.2f, 0.5f, 0.9f, 1.0f};
    saturation(p, 0.0f);
    const double luma = 0.299 * 0.2 + 0.587 * 0.5 + 0.114 * 0.9;
    EXPECT_NEAR(p.red, luma, 1e-7);
    EXPECT_NEAR(p.green, luma, 1e-7);
    EXPECT_NEAR(p.blue, luma, 1e-7);

    // Saturation -1 (k = 1/80): every channel within 1/80 of the luma.
    p = {0.1f, 0.6f, 0.95f, 1.0f};
    saturation(p, saturationFactor(-1.0f));
    const double luma2 = 0.299 * 0.1 + 0.587 * 0.6 + 0.114 * 0.95;
    for (const float c : {p.red, p.green, p.blue}) EXPECT_LE(std::fabs(c - luma2), 1.0 / 80.0);

    // k = 2.51: a grey stays grey; a colour moves away from its luma by k.
    p = {0.5f, 0.5f, 0.5f, 1.0f};
    saturation(p, 2.51f);
    EXPECT_NEAR(p.red, 0.5, 1e-6);
    EXPECT_NEAR(p.blue, 0.5, 1e-6);
    p = {0.6f, 0.4f, 0.4f, 1.0f};
    saturation(p, 2.51f);
    const double luma3 = 0.299 * 0.6 + 0.587 * 0.4 + 0.114 * 0.4;
    EXPECT_NEAR(p.red, luma3 + 2.51 * (0.6 - luma3), 1e-6);
    EXPECT_NEAR(p.green, luma3 + 2.51 * (0.4 - luma3), 1e-6);

    // A NaN channel reaches all three (it is multiplied into every row).
    p = {0.2f, kNaN, 0.9f, 1.0f};
    saturation(p, 1.0f);
    EXPECT_TRUE(std::isnan(p.red) && std::isnan(p.green) && std::isnan(p.blue));
}

TEST(Stages, CrunchSoftLightsTheLumaPower)
{
    const double e = double(float(1.0 / 1.477));
    EXPECT_EQ(kCrunchExponent, 0.67704809f);

    struct Row {
        rgba in;
        float amount;
    };
    auto softLight = [&](double c, double l) { return c * c + 2 * c * l - c * 2 * c * l; };
    auto expectRow = [&](double r, double g, double b, double amount) {
        const double l = std::pow(0.2126 * r + 0.7152 * g + 0.0722 * b, e);
        auto one = [&](double c) { return c + (softLight(c, l) - c) * amount; };
        return std::array<double, 3>{one(r), one(g), one(b)};
    };
    // Grey 0.5 at full amount: 0.25 + 0.5 * 0.5^e on every channel.
    rgba p{0.5f, 0.5f, 0.5f, 0.7f};
    crunch(p, 1.0f);
    const double grey = 0.25 + 0.5 * std::pow(0.5, e);
    // Tolerance: powf within an ulp, then about six roundings on values below 2: 1e-6.
    EXPECT_NEAR(p.red, grey, 1e-6);
    EXPECT_NEAR(p.green, grey, 1e-6);
    EXPECT_NEAR(p.blue, grey, 1e-6);
    EXPECT_EQ(p.alpha, 0.7f);

    const Row rows[] = {
        {{0.2f, 0.6f, 0.9f, 1}, 1.0f},
        {{0.2f, 0.6f, 0.9f, 1}, 0.3f},
        {{0.9f, 0.1f, 0.3f, 1}, 0.7f},
        {{1.2f, 0.8f, 0.5f, 1}, 0.5f},
    };
    // Expected in double from the formula; tolerance as above with values up to 1.2.
    for (const Row& r : rows) {
        rgba q = r.in;
        crunch(q, r.amount);
        const auto want = expectRow(r.in.red, r.in.green, r.in.blue, r.amount);
        EXPECT_NEAR(q.red, want[0], 2e-6);
        EXPECT_NEAR(q.green, want[1], 2e-6);
        EXPECT_NEAR(q.blue, want[2], 2e-6);
    }

    // Black and white are fixed points.
    p = {0, 0, 0, 1};
    crunch(p, 1.0f);
    EXPECT_TRUE(testsupport::bitsEqual(p, rgba{0, 0, 0, 1}));
    p = {1, 1, 1, 1};
    crunch(p, 0.6f);
    EXPECT_NEAR(p.red, 1.0f, 1e-6);

    // A negative luma has no real power: NaN travels on.
    p = {-0.5f, -0.5f, -0.5f, 1};
    crunch(p, 1.0f);
    EXPECT_TRUE(std::isnan(p.red));
}

TEST(Stages, GamutLimitMixesTowardsTheTable)
{
    // A table mapping everything to (0.125, 0.25, 0.375); binary fractions keep every sum exact.
    std::vector<float> t(3 * 8);
    for (int i = 0; i < 8; ++i) t[3 * i] = 0.125f, t[3 * i + 1] = 0.25f, t[3 * i + 2] = 0.375f;
    const struct {
        float amount;
        rgba out;
    } rows[] = {
        {1.0f, {0.5f, 0.25f, 0.75f, 0.9f}},          // unchanged
        {0.0f, {0.125f, 0.25f, 0.375f, 0.9f}},       // the table's value
        {0.5f, {0.3125f, 0.25f, 0.5625f, 0.9f}},     // halfway
        {0.25f, {0.21875f, 0.25f, 0.46875f, 0.9f}},  // c * 0.25 + L * 0.75
    };
    for (const auto& r : rows) {
        rgba p{0.5f, 0.25f, 0.75f, 0.9f};
        gamutLimit(p, t.data(), 2, r.amount);
        EXPECT_TRUE(testsupport::bitsEqual(p, r.out)) << r.amount;
    }
}

TEST(Stages, LutMixStagesAndContrast)
{
    const std::vector<float> inverse = [] {
        std::vector<float> t = identityCube(2);
        for (float& v : t) v = 1.0f - v;
        return t;
    }();
    rgba p{0.25f, 0.5f, 1.0f, 0.4f};
    lutStage(p, inverse.data(), 2, 0.5f);  // mix(c, 1 - c, 0.5) = 0.5
    EXPECT_TRUE(testsupport::bitsEqual(p, rgba{0.5f, 0.5f, 0.5f, 0.4f}));

    p = {0.25f, 0.5f, 1.0f, 0.4f};
    lutStage(p, inverse.data(), 2, 0.0f);  // intensity 0 keeps the pixel
    EXPECT_TRUE(testsupport::bitsEqual(p, rgba{0.25f, 0.5f, 1.0f, 0.4f}));

    // Contrast: per-channel curves x^2 at N = 3 (0, 0.25, 1), blue inverted (1, 0.75, 0).
    const float curve[] = {0, 0, 1, 0.25f, 0.25f, 0.75f, 1, 1, 0};
    p = {0.25f, 0.5f, 0.75f, 1.0f};
    contrast(p, curve, 3, 1.0f);
    EXPECT_EQ(p.red, 0.125f);   // halfway between 0 and 0.25
    EXPECT_EQ(p.green, 0.25f);  // on entry 1
    EXPECT_EQ(p.blue, 0.375f);  // halfway between 0.75 and 0
    p = {0.25f, 0.5f, 0.75f, 1.0f};
    contrast(p, curve, 3, 0.5f);
    EXPECT_EQ(p.red, 0.1875f);
    EXPECT_EQ(p.green, 0.375f);
    EXPECT_EQ(p.blue, 0.5625f);
}

TEST(Stages, ImagesReadBytesOver255)
{
    // 2 x 2 picture: (0,0) opaque red-ish, (1,0) transparent, (0,1) alpha 1, (1,1) opaque.
    const std::uint8_t image[] = {255, 0, 51, 255,   10, 20, 30, 0,
                                  0, 128, 255, 1,    7, 8, 9, 200};
    const std::uint32_t bytes = sizeof image;

    rgba p{0.5f, 0.5f, 0.5f, 0.25f};
    testImage(p, image, bytes, 1, 0, 2);  // alpha of the picture is ignored
    EXPECT_TRUE(testsupport::bitsEqual(p, rgba{10 / 255.0f, 20 / 255.0f, 30 / 255.0f, 0.25f}));

    p = {0.5f, 0.5f, 0.5f, 0.25f};
    zonesGuide(p, image, bytes, 1, 0, 2);  // alpha 0: unchanged
    EXPECT_TRUE(testsupport::bitsEqual(p, rgba{0.5f, 0.5f, 0.5f, 0.25f}));
    zonesGuide(p, image, bytes, 0, 1, 2);  // alpha 1 of 255 replaces fully
    EXPECT_TRUE(testsupport::bitsEqual(p, rgba{0.0f, 128 / 255.0f, 1.0f, 0.25f}));
    zonesGuide(p, image, bytes, 0, 0, 2);
    EXPECT_TRUE(testsupport::bitsEqual(p, rgba{1.0f, 0.0f, 0.2f, 0.25f}));

    // Positions outside the picture leave the pixel alone instead of reading past it.
    for (const auto& [x, y] : {std::pair{2, 0}, std::pair{0, 2}, std::pair{-1, 0}, std::pair{0, -1}}) {
        p = {0.5f, 0.5f, 0.5f, 0.25f};
        testImage(p, image, bytes, x, y, 2);
        zonesGuide(p, image, bytes, x, y, 2);
        EXPECT_TRUE(testsupport::bitsEqual(p, rgba{0.5f, 0.5f, 0.5f, 0.25f})) << x << "," << y;
    }
}

}  // namespace
