/*
 * Checks kst's colour conversions against tables of worked values: RGB to HSL and back, RGB to a
 * logarithmic opponent space, and pixels packed into 32 bits. The tables feed one shared
 * comparison with a tolerance, while packed pixels are compared bit for bit. A parameterised death
 * test covers the inputs that RgbToHsl refuses by aborting. SCOPED_TRACE adds the input colour to
 * each failure message, since the assertions sit in loops and helpers.
 */
#include "TestSupport.h"

#include "Util/Color.h"

#include <csignal>
#include <limits>

namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// Compares each channel by itself, so that one failure does not hide the others. A NaN in actual
// fails too, because its difference from any value lies within no tolerance.
void ExpectNear(const glm::vec3& actual, const glm::vec3& expected, float tolerance)
{
    EXPECT_NEAR(actual.x, expected.x, tolerance);
    EXPECT_NEAR(actual.y, expected.y, tolerance);
    EXPECT_NEAR(actual.z, expected.z, tolerance);
}

// What the two triples mean depends on the table using them. Where one of them is HSL, hue runs
// from 0 to 1 for the full circle and not in degrees.
struct ColorRow
{
    glm::vec3 in;
    glm::vec3 out;
};

// A few float operations per channel: 1e-6 absolute covers their rounding.
constexpr float kFloatOps = 1e-6f;

TEST(UtilColor, RgbToHslTable)
{
    // Worked example for {0.2, 0.4, 0.6}: max 0.6 and min 0.2 give lightness 0.4 and saturation
    // 0.4 / 0.8 = 0.5. Blue is largest, so hue is ((0.2 - 0.4) / 0.4 + 4) / 6 = 3.5 / 6 = 7/12.
    const ColorRow rows[] = {
        {{1, 0, 0}, {0, 1, 0.5f}},
        {{0, 1, 0}, {1.0f / 3, 1, 0.5f}},
        {{0, 0, 1}, {2.0f / 3, 1, 0.5f}},
        {{1, 0, 1}, {5.0f / 6, 1, 0.5f}},        // red largest, g < b: hue wraps by 6
        {{1, 1, 0}, {1.0f / 6, 1, 0.5f}},        // red/green tie resolves to red
        {{0, 1, 1}, {0.5f, 1, 0.5f}},            // green/blue tie resolves to green
        {{0.5f, 0.5f, 0.5f}, {0, 0, 0.5f}},      // grey: no hue, no saturation
        {{0, 0, 0}, {0, 0, 0}},
        {{1, 1, 1}, {0, 0, 1}},
        {{0.2f, 0.4f, 0.6f}, {7.0f / 12, 0.5f, 0.4f}},
        {{0.9f, 0.6f, 0.7f}, {17.0f / 18, 0.6f, 0.75f}}, // light: s uses 2 - max - min
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(testing::Message() << row.in.x << "," << row.in.y << "," << row.in.z);
        ExpectNear(kst::RgbToHsl(row.in), row.out, kFloatOps);
    }
}

TEST(UtilColor, HslToRgbTableWithClamping)
{
    // Hue is clamped and not wrapped: 1.5 and -0.5 would both wrap to 0.5, which is cyan, whereas
    // both ends of the range are red. With saturation and lightness 0.5 the channels lie 0.25
    // either side of 0.5, giving 0.75 and 0.25.
    const ColorRow rows[] = {
        {{0, 1, 0.5f}, {1, 0, 0}},
        {{1.0f / 3, 1, 0.5f}, {0, 1, 0}},
        {{2.0f / 3, 1, 0.5f}, {0, 0, 1}},
        {{0.25f, 0, 0.3f}, {0.3f, 0.3f, 0.3f}},     // no saturation: grey of lightness
        {{0.5f, 2, -1}, {0, 0, 0}},                 // s and l clamped to 1 and 0
        {{1.5f, 0.5f, 0.5f}, {0.75f, 0.25f, 0.25f}}, // h clamped to 1 (red)
        {{-0.5f, 0.5f, 0.5f}, {0.75f, 0.25f, 0.25f}}, // h clamped to 0 (red)
        {{0.5f, 1, 1.5f}, {1, 1, 1}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(testing::Message() << row.in.x << "," << row.in.y << "," << row.in.z);
        ExpectNear(kst::HslToRgb(row.in), row.out, kFloatOps);
    }
}

TEST(UtilColor, HslRoundTripOverTheCube)
{
    // Hue is a ratio of channel differences; 2e-6 absolute allows for float rounding in both
    // directions (the inverse runs in double).
    for (int r = 0; r <= 16; ++r)
        for (int g = 0; g <= 16; ++g)
            for (int b = 0; b <= 16; ++b) {
                // Sixteenths are exact in float, so the input adds no error of its own. The 17
                // steps per channel include greys, where hue carries no information and the colour
                // must still come back.
                const glm::vec3 rgb(r / 16.0f, g / 16.0f, b / 16.0f);
                const glm::vec3 hsl = kst::RgbToHsl(rgb);
                ASSERT_GE(hsl.x, 0.0f);
                ASSERT_LE(hsl.x, 1.0f);
                const glm::vec3 back = kst::HslToRgb(hsl);
                ASSERT_NEAR(back.x, rgb.x, 2e-6f) << r << " " << g << " " << b;
                ASSERT_NEAR(back.y, rgb.y, 2e-6f) << r << " " << g << " " << b;
                ASSERT_NEAR(back.z, rgb.z, 2e-6f) << r << " " << g << " " << b;
            }
}

// The black row matters because the logarithm of 0 is minus infinity: the conversion has to return
// zeros there. Pure red and pure blue likewise must give finite values although two of their
// channels are 0.
TEST(UtilColor, RgbToLAlphaBetaTable)
{
    // Expected values from double-precision log10; 1e-6 covers float evaluation.
    const ColorRow rows[] = {
        {{0, 0, 0}, {0, 0, 0}},
        {{1, 1, 1}, {0.5209226f, 0.000381504f, 4.607656e-05f}},
        {{1, 0, 0}, {0.131955f, 0.08063952f, 0.04401021f}},
        {{0, 0, 1}, {0.1822529f, -0.1967324f, -0.01101848f}},
        {{0.25f, 0.5f, 0.75f}, {0.3171675f, -0.05913407f, -0.01180779f}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(testing::Message() << row.in.x << "," << row.in.y << "," << row.in.z);
        ExpectNear(kst::RgbToLAlphaBeta(row.in), row.out, kFloatOps);
    }
}

// Each colour passed to the suite becomes a test of its own, so one that fails to abort does not
// keep the others from running.
class UtilColorDeathTest : public ::testing::TestWithParam<glm::vec3>
{
protected:
    void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

TEST_P(UtilColorDeathTest, RgbToHslRejectsChannelsOutsideZeroToOne)
{
    const glm::vec3 rgb = GetParam();
    // Logging is redirected inside the statement, and so in the child process, because the
    // expected message is matched against that child's stderr. The child must also die by SIGABRT;
    // an ordinary exit would not pass.
    EXPECT_EXIT(
        {
            kst::test::LogToStderr();
            (void)kst::RgbToHsl(rgb);
        },
        ::testing::KilledBySignal(SIGABRT),
        "\\[critical\\] Assertion failed: 0 <= min && max <= 1 in libs/Util/src/Color:[0-9]+");
}

// The values cover a channel above 1, one below 0, a NaN and an infinity. The NaN has to be caught
// although it compares neither less than 0 nor greater than 1.
INSTANTIATE_TEST_SUITE_P(Util, UtilColorDeathTest,
                         ::testing::Values(glm::vec3(1.5f, 0, 0), glm::vec3(0, -0.01f, 0.5f),
                                           glm::vec3(kNaN, 0.5f, 0.5f),
                                           glm::vec3(0.5f, 0.5f, kInf)));

// A2BGR10 ---------------------------------------------------------------------------------------

constexpr std::uint32_t Pack(std::uint32_t r, std::uint32_t g, std::uint32_t b, std::uint32_t a)
{
    // Red takes the lowest ten bits and alpha the top two. Nothing is masked, so r, g and b must
    // be below 1024 or they would spill into the next field.
    return r | g << 10 | b << 20 | a << 30;
}

TEST(UtilColor, A2BGR10FromFloatsTruncatesAndWraps)
{
    struct Row
    {
        glm::vec4 rgba;
        std::uint32_t packed;
    };
    // First row: 1 * 1023 = 1023, 0.5 * 1023 = 511.5 cut to 511, blue 0 and alpha 1 * 3 = 3 pack
    // to 0xC007FFFF. Fractions are dropped, not rounded, which is why 0.9999 gives 1022.
    const Row rows[] = {
        {{1, 0.5f, 0, 1}, 0xC007FFFFu},
        {{0, 0, 0, 0}, 0},
        {{1, 1, 1, 1}, 0xFFFFFFFFu},
        {{0.9999f, 0.0005f, 0.5f, 0.5f}, Pack(1022, 0, 511, 1)},
        {{-0.5f, 0, 0, 1}, Pack(513, 0, 0, 3)},           // -511 wraps modulo 1024
        {{2, 0, 0, 1}, Pack(1022, 0, 0, 3)},              // 2046 wraps modulo 1024
        {{0, 0, 0, 2}, Pack(0, 0, 0, 2)},                 // alpha 6 wraps modulo 4
        {{kNaN, kInf, -kInf, kNaN}, 0},                   // non-finite fields read as 0
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(testing::Message() << row.rgba.x << "," << row.rgba.y << "," << row.rgba.z
                                        << "," << row.rgba.w);
        EXPECT_EQ(kst::A2BGR10(row.rgba.x, row.rgba.y, row.rgba.z, row.rgba.w).value, row.packed);
        // Assignment from a vec4 has to pack in the same way as the constructor.
        kst::A2BGR10 assigned;
        assigned = row.rgba;
        EXPECT_EQ(assigned.value, row.packed);
    }
    EXPECT_EQ(kst::A2BGR10(1.0f, 0.5f, 0.0f).value, 0xC007FFFFu); // three floats: alpha 3
    EXPECT_EQ(kst::A2BGR10().value, 0u);
}

TEST(UtilColor, A2BGR10FromBytesUsesSinglePrecisionScale)
{
    // 255 * 4.0117645f lands just below 1023 in single precision.
    EXPECT_EQ(kst::A2BGR10(std::uint8_t{255}, std::uint8_t{255}, std::uint8_t{255}).value,
              Pack(1022, 1022, 1022, 3));
    // 1 * 4.01 is cut to 4 and 128 * 4.01 = 513.5 to 513. The byte constructor is given no alpha
    // and stores full alpha, 3.
    EXPECT_EQ(kst::A2BGR10(std::uint8_t{0}, std::uint8_t{1}, std::uint8_t{128}).value,
              Pack(0, 4, 513, 3));
}

TEST(UtilColor, A2BGR10Readback)
{
    // The fields hold 1023, 511, 0 and 3. Reading back yields 511/1023 for green and not 0.5,
    // because the fraction was lost on packing.
    const kst::A2BGR10 pixel(1.0f, 0.5f, 0.0f, 1.0f);
    // Red ends up in the lowest byte as FF and green above it as 7F, so the order is the same as
    // in the packed pixel.
    EXPECT_EQ(pixel.toRGB24(), 0x007FFFu);
    const glm::vec4 rgba = pixel.toRGBA();
    EXPECT_FLOAT_EQ(rgba.x, 1.0f);
    EXPECT_FLOAT_EQ(rgba.y, 511.0f / 1023.0f);
    EXPECT_FLOAT_EQ(rgba.z, 0.0f);
    EXPECT_FLOAT_EQ(rgba.w, 1.0f);
    EXPECT_EQ(pixel.toRGB(), glm::vec3(rgba));
    EXPECT_EQ(kst::A2BGR10(0.0f, 0.0f, 1.0f, 0.4f).toRGB24(), 0xFF0000u); // blue in bits 16..23
    // Alpha has only four levels: 0.4 * 3 = 1.2 is cut to 1, which reads back as one third.
    EXPECT_FLOAT_EQ(kst::A2BGR10(0.0f, 0.0f, 1.0f, 0.4f).toRGBA().w, 1.0f / 3.0f);
}

} // namespace
