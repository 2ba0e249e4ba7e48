/*
 * Pins down the pixel conversions by exact equality, with no tolerance, since a one-code or
 * one-bit difference would break the rounding rule. The scalar functions are checked first,
 * against written-out codes and then by a round trip of every code. Those results carry the row
 * tests, where convertRow must place channels by format and give the same bits from its vector
 * paths as from its per-pixel loop. The tests share only two constants, so they can run in any
 * order.
 */
#include "Pixel/Pixel.h"

#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <utility>
#include <vector>

namespace {

// NaN compares unequal to everything, itself included, so a NaN result has to be checked with
// isnan or by its bits.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// roundCode takes values already in codes, so nothing is scaled here. One input runs through both
// integer types to show that the upper clamp follows the type: 255.5 stops at 255 in 8 bits but
// becomes 256 in 16.
TEST(Pixel, CodesClampAndRoundHalfUp)
{
    struct Row {
        float code;
        std::uint8_t eight;
        std::uint16_t sixteen;
    };
    const Row rows[] = {
        {0.0f, 0, 0},
        {0.49999997f, 1, 1},  // the sum rounds to 1 in single precision
        {0.5f, 1, 1},  // halves go up, not to even
        {1.5f, 2, 2},
        {2.5f, 3, 3},
        {127.49999f, 127, 127},
        {127.5f, 128, 128},
        {254.5f, 255, 255},
        {255.5f, 255, 256},
        {32768.0f, 255, 32768},
        {65534.5f, 255, 65535},
        {70000.0f, 255, 65535},
        {-0.5f, 0, 0},
        {-3.0f, 0, 0},
        {kNaN, 0, 0},
        {kInf, 255, 65535},
        {-kInf, 0, 0},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(pixel::roundCode<std::uint8_t>(row.code), row.eight) << row.code;
        EXPECT_EQ(pixel::roundCode<std::uint16_t>(row.code), row.sixteen) << row.code;
    }
}

TEST(Pixel, UnitFloatsQuantiseAfterClamping)
{
    struct Row {
        float unit;
        std::uint8_t eight;      // of 255
        std::uint16_t sixteen;   // of 32768
        std::uint16_t file;      // of 65535
    };
    const Row rows[] = {
        {0.0f, 0, 0, 0},
        {1.0f, 255, 32768, 65535},
        {0.5f, 128, 16384, 32768},  // 127.5 and 32767.5 go up
        {0.25f, 64, 8192, 16384},
        {0.5f / 32768.0f, 0, 1, 1},  // exactly half a 16-bit world code
        {1.5f / 32768.0f, 0, 2, 3},
        {100.0f / 255.0f, 100, 12850, 25700},
        {-0.25f, 0, 0, 0},
        {-0.0f, 0, 0, 0},
        {1.5f, 255, 32768, 65535},
        {kNaN, 0, 0, 0},
        {kInf, 255, 32768, 65535},
        {-kInf, 0, 0, 0},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(pixel::quantise<std::uint8_t>(row.unit, pixel::kScale8), row.eight) << row.unit;
        EXPECT_EQ(pixel::quantise<std::uint16_t>(row.unit, pixel::kScale16), row.sixteen) << row.unit;
        EXPECT_EQ(pixel::quantise<std::uint16_t>(row.unit, pixel::kScale16File), row.file) << row.unit;
    }
}

TEST(Pixel, EveryCodeComesBackFromItsUnitFloat)
{
    // The counter is an int because a std::uint8_t would wrap from 255 to 0 and the loop would
    // never end. The same holds for a 16-bit counter in the 65535 loop.
    for (int v = 0; v <= 255; ++v) {
        const float unit = pixel::toUnit(static_cast<std::uint8_t>(v), pixel::kScale8);
        EXPECT_EQ(unit, static_cast<float>(v) / 255.0f);
        EXPECT_EQ(pixel::quantise<std::uint8_t>(unit, pixel::kScale8), v);
    }
    // Full scale 32768 is itself a valid code, so the bound is inclusive. Dividing by this power
    // of two is exact.
    for (int v = 0; v <= 32768; ++v)
        EXPECT_EQ(pixel::quantise<std::uint16_t>(pixel::toUnit(static_cast<std::uint16_t>(v), pixel::kScale16),
                                                 pixel::kScale16),
                  v);
    // Most of these quotients are not exact in single precision, so this shows that their error
    // stays below the half code that rounding allows.
    for (int v = 0; v <= 65535; ++v)
        EXPECT_EQ(pixel::quantise<std::uint16_t>(pixel::toUnit(static_cast<std::uint16_t>(v), pixel::kScale16File),
                                                 pixel::kScale16File),
                  v);
}

// One RGBA float pixel (red 0.25, green 0.5, blue 0.75, alpha 1) into each format: every channel
// lands at the format's own place, quantised by the one rule, and comes back.
TEST(Pixel, EachFormatStoresItsChannelOrder)
{
    // The places are spelled out instead of being read from format.order, since a wrong order
    // constant would then agree with itself.
    struct Row {
        pixel::Format format;
        std::array<int, 4> rgbaAt;  // storage index of red, green, blue, alpha
    };
    const Row rows[] = {
        {pixel::kARGB8, {1, 2, 3, 0}},     {pixel::kARGB16, {1, 2, 3, 0}}, {pixel::kARGBFloat, {1, 2, 3, 0}},
        {pixel::kBGRA8, {2, 1, 0, 3}},     {pixel::kBGRA16, {2, 1, 0, 3}}, {pixel::kBGRAFloat, {2, 1, 0, 3}},
        {pixel::kRGBA8, {0, 1, 2, 3}},     {pixel::kRGBAFloat, {0, 1, 2, 3}},
    };
    const float rgba[4] = {0.25f, 0.5f, 0.75f, 1.0f};
    // 0.75 * 255 is 191.25, plus 0.5 is 191.75, truncated to 191; 0.5 gives 127.5, which goes up
    // to 128. Floats hold all these codes exactly, so comparing them with == is sound.
    const float eight[4] = {64, 128, 191, 255};
    const float sixteen[4] = {8192, 16384, 24576, 32768};
    for (const Row& row : rows) {
        std::vector<std::byte> stored(pixel::pixelBytes(row.format));
        pixel::convertRow(reinterpret_cast<const std::byte*>(rgba), pixel::kRGBAFloat, stored.data(), row.format, 1);
        for (int c = 0; c < 4; ++c) {
            // A channel index counts channels, not bytes: red in kBGRA16 has index 2 and starts at
            // byte 4.
            const std::byte* at = stored.data() + row.rgbaAt[c] * pixel::channelBytes(row.format.depth);
            float value = 0;
            if (row.format.depth == pixel::Depth::Int8) {
                value = static_cast<float>(std::to_integer<std::uint8_t>(*at));
                EXPECT_EQ(value, eight[c]) << c;
            } else if (row.format.depth == pixel::Depth::Int16) {
                std::uint16_t v;
                std::memcpy(&v, at, sizeof v);
                EXPECT_EQ(v, sixteen[c]) << c;
            } else {
                std::memcpy(&value, at, sizeof value);
                EXPECT_EQ(value, rgba[c]) << c;
            }
        }
        float back[4];
        pixel::convertRow(stored.data(), row.format, reinterpret_cast<std::byte*>(back), pixel::kRGBAFloat, 1);
        for (int c = 0; c < 4; ++c) {
            // An integer format returns the quantised value, not the original: 0.25 stored in 8
            // bits comes back as 64 / 255, about 0.251.
            const float expected = row.format.depth == pixel::Depth::Int8    ? eight[c] / 255.0f
                                   : row.format.depth == pixel::Depth::Int16 ? sixteen[c] / 32768.0f
                                                                            : rgba[c];
            EXPECT_EQ(back[c], expected) << c;
        }
    }
}

// Float formats keep what integer ones cannot hold; integer targets clamp it.
TEST(Pixel, FloatChannelsPassUnchangedIntegerOnesClamp)
{
    // Each channel holds something an integer channel cannot, so a clamp applied on the float path
    // would change at least one of them.
    const float rgba[4] = {-0.5f, 1.5f, kInf, kNaN};
    float copied[4];
    pixel::convertRow(reinterpret_cast<const std::byte*>(rgba), pixel::kRGBAFloat,
                      reinterpret_cast<std::byte*>(copied), pixel::kBGRAFloat, 1);
    // Blue comes first in the target, so red is read at index 2 and blue at index 0.
    EXPECT_EQ(copied[2], -0.5f);
    EXPECT_EQ(copied[1], 1.5f);
    EXPECT_EQ(copied[0], kInf);
    EXPECT_TRUE(std::isnan(copied[3]));
    std::uint8_t argb[4];
    pixel::convertRow(reinterpret_cast<const std::byte*>(rgba), pixel::kRGBAFloat,
                      reinterpret_cast<std::byte*>(argb), pixel::kARGB8, 1);
    EXPECT_EQ(argb[0], 0);    // NaN alpha
    EXPECT_EQ(argb[1], 0);    // negative red
    EXPECT_EQ(argb[2], 255);  // green above 1
    EXPECT_EQ(argb[3], 255);  // infinite blue
}

// Whole rows (where a vector path may take groups of pixels) convert every code exactly as single
// pixels do, in every order, the row's tail included.
TEST(Pixel, RowsConvertAsSinglePixels)
{
    // With SSE2, 64 groups of four cover 256 pixels and the last three fall to the per-pixel loop.
    constexpr int kWidth = 259;  // every code in each channel, and a tail of three
    std::vector<std::uint8_t> codes(4 * kWidth);
    for (int i = 0; i < kWidth; ++i) {
        // Codes wrap modulo 256. The factors 7 and 3 below are odd, so those channels also run
        // through all 256 codes.
        codes[4 * i + 0] = static_cast<std::uint8_t>(i);
        codes[4 * i + 1] = static_cast<std::uint8_t>(255 - i);
        codes[4 * i + 2] = static_cast<std::uint8_t>(7 * i);
        codes[4 * i + 3] = static_cast<std::uint8_t>(3 * i + 1);
    }
    const auto* from = reinterpret_cast<const std::byte*>(codes.data());
    const pixel::Format targets[] = {pixel::kBGRAFloat, pixel::kARGBFloat, pixel::kRGBAFloat};
    for (std::size_t t = 0; t < std::size(targets); ++t) {
        const pixel::Format to = targets[t];
        std::vector<float> row(4 * kWidth), single(4 * kWidth);
        pixel::convertRow(from, pixel::kRGBA8, reinterpret_cast<std::byte*>(row.data()), to, kWidth);
        // A width of 1 never fills a group of four, so these pixels take the lookup table, while
        // the whole row may divide in vectors. kRGBAFloat has no vector path from 8 bits, so both
        // sides use the table there.
        for (int i = 0; i < kWidth; ++i)
            pixel::convertRow(from + 4 * i, pixel::kRGBA8, reinterpret_cast<std::byte*>(single.data() + 4 * i), to, 1);
        EXPECT_EQ(std::memcmp(row.data(), single.data(), row.size() * sizeof(float)), 0) << "target " << t;
    }
}

// Float rows between orders keep every channel's bits (NaN, infinities, negative zero, values
// outside 0..1), out of place, streamed past the caches and in place.
TEST(Pixel, FloatRowsMoveChannelsBitForBit)
{
    const float inf = std::numeric_limits<float>::infinity();
    // Three pixels of values that arithmetic could alter: 1e-40f is subnormal and would become 0
    // if flushed.
    const std::vector<float> values = {std::numeric_limits<float>::quiet_NaN(), inf, -inf, -0.0f, -0.25f, 1.5f,
                                       0.0f, 1.0f, 65504.0f, 1e-40f, 0.5f, -3.0f};
    const pixel::Format formats[] = {pixel::kRGBAFloat, pixel::kBGRAFloat, pixel::kARGBFloat};
    const int width = static_cast<int>(values.size()) / 4;
    const auto bits = [](float f) { return std::bit_cast<std::uint32_t>(f); };
    // All nine pairs run, so three keep their order (a plain copy, or nothing to do in place).
    // BGRA to ARGB and back have no shuffle and go through the per-pixel loop.
    for (const pixel::Format from : formats)
        for (const pixel::Format to : formats) {
            // inPlace starts as a fresh copy for each pair because its conversion overwrites its
            // own input.
            std::vector<float> out(values.size()), streamed(values.size()), inPlace = values;
            pixel::convertRow(reinterpret_cast<const std::byte*>(values.data()), from,
                              reinterpret_cast<std::byte*>(out.data()), to, width);
            // Streaming is only a hint: it applies to shuffled pairs whose target lies at a
            // 16-byte address, and other rows are stored cached. The result must be the same
            // either way.
            pixel::convertRow(reinterpret_cast<const std::byte*>(values.data()), from,
                              reinterpret_cast<std::byte*>(streamed.data()), to, width, pixel::Store::Streaming);
            EXPECT_EQ(std::memcmp(streamed.data(), out.data(), out.size() * sizeof(float)), 0) << "streamed";
            pixel::convertRow(reinterpret_cast<const std::byte*>(inPlace.data()), from,
                              reinterpret_cast<std::byte*>(inPlace.data()), to, width);
            // Each pair holds a channel's index in the target and in the source. From RGBA to
            // BGRA, red pairs 2 with 0, so the NaN at values[0] must appear at out[2].
            for (int x = 0; x < width; ++x)
                for (const auto& [at, source] : {std::pair{to.order.red, from.order.red},
                                                  {to.order.green, from.order.green},
                                                  {to.order.blue, from.order.blue},
                                                  {to.order.alpha, from.order.alpha}}) {
                    // Comparing bits lets a NaN match itself and tells -0.0f from 0.0f, neither of
                    // which float == does.
                    const std::uint32_t want = bits(values[4 * x + source]);
                    EXPECT_EQ(bits(out[4 * x + at]), want) << x;
                    EXPECT_EQ(bits(inPlace[4 * x + at]), want) << x << " in place";
                }
        }
}

} // namespace
