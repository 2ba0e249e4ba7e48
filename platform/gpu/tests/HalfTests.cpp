#include <gpu/Half.h>

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>

TEST(Half, KnownValues)
{
    struct Row {
        float in;
        std::uint16_t half;
        float back;
    };
    const float inf = std::numeric_limits<float>::infinity();
    const Row rows[] = {
        {0.0f, 0x0000, 0.0f},
        {-0.0f, 0x8000, -0.0f},
        {1.0f, 0x3c00, 1.0f},
        {-2.5f, 0xc100, -2.5f},
        {1.2f, 0x3ccd, 1.2001953125f},           // nearest half above
        {0.1f, 0x2e66, 0.0999755859375f},
        {65504.0f, 0x7bff, 65504.0f},            // largest half
        {65519.0f, 0x7bff, 65504.0f},            // below the rounding point
        {65520.0f, 0x7c00, inf},                 // the tie rounds to even: infinity
        {1e9f, 0x7c00, inf},
        {-inf, 0xfc00, -inf},
        {0x1p-14f, 0x0400, 0x1p-14f},            // smallest normal
        {0x1p-24f, 0x0001, 0x1p-24f},            // smallest subnormal
        {0x1p-25f, 0x0000, 0.0f},                // tie between 0 and 2^-24: even is 0
        {0x1.8p-24f, 0x0002, 0x1p-23f},          // tie between 1 and 2 units: even is 2
        {1.0f + 0x1p-11f, 0x3c00, 1.0f},         // tie at 1: stays even
        {1.0f + 0x1.8p-10f, 0x3c02, 1.001953125f},  // tie between 1 and 2 ulps: even is 2
    };
    for (const Row& r : rows) {
        EXPECT_EQ(gpu::floatToHalf(r.in), r.half) << r.in;
        const float back = gpu::halfToFloat(r.half);
        EXPECT_EQ(std::bit_cast<std::uint32_t>(back), std::bit_cast<std::uint32_t>(r.back)) << r.in;
    }
    const std::uint16_t nan = gpu::floatToHalf(std::numeric_limits<float>::quiet_NaN());
    EXPECT_EQ(nan & 0x7c00, 0x7c00);
    EXPECT_NE(nan & 0x03ff, 0);
    EXPECT_TRUE(std::isnan(gpu::halfToFloat(nan)));
    EXPECT_TRUE(std::isnan(gpu::halfToFloat(gpu::floatToHalf(std::bit_cast<float>(0x7f800001u)))))
        << "a signalling NaN with a low payload stays NaN";
}

TEST(Half, EveryHalfRoundTripsExactly)
{
    for (std::uint32_t h = 0; h < 0x10000; ++h) {
        const float f = gpu::halfToFloat(static_cast<std::uint16_t>(h));
        if (std::isnan(f)) continue;
        ASSERT_EQ(gpu::floatToHalf(f), h) << std::hex << h;
    }
}

#if defined(__FLT16_MAX__) && !defined(__clang__)
// The compiler's own half type as an independent reference.
TEST(Half, MatchesTheCompilersHalfType)
{
    for (std::uint32_t h = 0; h < 0x10000; ++h) {
        const auto half = std::bit_cast<_Float16>(static_cast<std::uint16_t>(h));
        const float expected = static_cast<float>(half);
        if (std::isnan(expected)) continue;
        ASSERT_EQ(std::bit_cast<std::uint32_t>(gpu::halfToFloat(static_cast<std::uint16_t>(h))),
                  std::bit_cast<std::uint32_t>(expected));
    }
    // Every float bit pattern along a stride coprime with the mantissa layout, both signs.
    for (std::uint64_t bits = 0; bits <= 0xffffffffu; bits += 997) {
        const float f = std::bit_cast<float>(static_cast<std::uint32_t>(bits));
        if (std::isnan(f)) continue;
        const auto expected = std::bit_cast<std::uint16_t>(static_cast<_Float16>(f));
        ASSERT_EQ(gpu::floatToHalf(f), expected) << std::hexfloat << f;
    }
}
#endif
