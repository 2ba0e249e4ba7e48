/*
 * Converts colours between RGB, HSL and a log-based space, and packs RGBA into 32-bit words with
 * 10 bits per colour and 2 for alpha. HslToRgb reads its three channels off one piecewise curve,
 * hue, shifted by a third of a turn for red and blue. The float constructors and the assignments
 * of the packed type end in pack, while the byte constructor scales and shifts by itself.
 * Out-of-range input is handled differently by path: RgbToHsl asserts, HslToRgb clamps and float
 * packing wraps.
 */
#include "Util/Color.h"

#include "Util/Assert.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>

namespace kst {
namespace {

constexpr std::string_view kPath = "libs/Util/src/Color";

// One hue segment of the HSL model; x is in sixths of a turn and may be off by one turn.
double hue(double v1, double v2, double vH)
{
    // HslToRgb passes H + 2, H and H - 2 with H in 0..6, so vH lies in -2..8 and a single shift by
    // 6 is enough.
    if (vH < 0)
        vH += 6;
    else if (vH > 6)
        vH -= 6;
    KST_ASSERT_AT(0 <= vH && vH <= 6, kPath);
    if (vH < 1)
        return std::lerp(v1, v2, vH);
    if (vH < 3)
        return v2;
    if (vH < 4)
        return std::lerp(v1, v2, 4 - vH);
    return v1;
}

float log10Approx(float v)
{
    return std::log2(v) / 3.321928f;
}

// trunc(v * scale) wrapped into a field of `bits` bits; NaN and infinities give 0.
std::uint32_t packField(float v, float scale, unsigned bits)
{
    const float t = std::trunc(v * scale);
    if (!std::isfinite(t))
        return 0;
    const float modulus = static_cast<float>(1u << bits);
    // Values above 1 wrap instead of saturating: 1.5 at scale 1023 truncates to 1534, which leaves
    // 510, and a t of -1 becomes 1023. The reduction has to precede the cast, because converting a
    // float outside the range of uint32 is undefined.
    float w = std::fmod(t, modulus); // exact; sign of t
    if (w < 0)
        w += modulus;
    return static_cast<std::uint32_t>(w) & ((1u << bits) - 1u);
}

std::uint32_t pack(float r, float g, float b, float a)
{
    return packField(r, 1023.0f, 10) | packField(g, 1023.0f, 10) << 10 |
           packField(b, 1023.0f, 10) << 20 | packField(a, 3.0f, 2) << 30;
}

} // namespace

glm::vec3 RgbToHsl(const glm::vec3& rgb)
{
    const float r = rgb.r, g = rgb.g, b = rgb.b;
    float min = std::min({r, g, b});
    float max = std::max({r, g, b});
    // std::min and std::max work by comparison, so a NaN could be passed over depending on its
    // position.
    if (std::isnan(r) || std::isnan(g) || std::isnan(b))
        min = max = std::numeric_limits<float>::quiet_NaN(); // fails the range assertion
    KST_ASSERT_AT(0 <= min && max <= 1, kPath);

    const float delta = max - min;
    // Greys leave here because delta is a divisor below; their hue is reported as 0.
    if (delta == 0)
        return {0.0f, 0.0f, min};

    const float l = std::midpoint(max, min);
    const float S = delta / (l < 0.5f ? max + min : 2.0f - max - min);
    KST_ASSERT_AT(0 <= S && S <= 1, kPath);

    float H;
    // For (1, 0, 0.5) delta is 1 and H is -0.5 + 6 = 5.5; adding 6 keeps hues just short of red
    // from going negative.
    if (r == max)
        H = (g - b) / delta + (g < b ? 6.0f : 0.0f);
    else if (g == max)
        H = (b - r) / delta + 2.0f;
    else
        H = (r - g) / delta + 4.0f;
    KST_ASSERT_AT(0 <= H && H <= 6, kPath);
    return {H / 6.0f, S, l};
}

glm::vec3 HslToRgb(const glm::vec3& hsl)
{
    const float s = std::clamp(hsl.y, 0.0f, 1.0f);
    const float l = std::clamp(hsl.z, 0.0f, 1.0f);
    if (s == 0)
        return {l, l, l};

    const double S = s, L = l;
    // v2 and v1 are the highest and lowest channel values. With S = 1, L = 0.25 and H = 0 they are
    // 0.5 and 0, which gives (0.5, 0, 0).
    const double v2 = L < 0.5 ? (S + 1) * L : S + L - S * L;
    KST_ASSERT_AT(0 <= v2 && v2 <= 1, kPath);
    const double v1 = 2 * L - v2;
    KST_ASSERT_AT(0 <= v1 && v1 <= 1, kPath);
    const double H = static_cast<double>(std::clamp(hsl.x, 0.0f, 1.0f)) * 6;
    return {static_cast<float>(hue(v1, v2, H + 2)), static_cast<float>(hue(v1, v2, H)),
            static_cast<float>(hue(v1, v2, H - 2))};
}

glm::vec3 RgbToLAlphaBeta(const glm::vec3& rgb)
{
    const float r = rgb.r, g = rgb.g, b = rgb.b;
    // The added 1 keeps the logarithm's argument at 1 or more for non-negative input, so black
    // maps to 0 and not to minus infinity.
    const float L = log10Approx(0.3811f * r + 0.5783f * g + 0.0402f * b + 1.0f);
    const float M = log10Approx(0.1967f * r + 0.7244f * g + 0.0782f * b + 1.0f);
    const float S = log10Approx(0.0241f * r + 0.1288f * g + 0.8444f * b + 1.0f);
    return {0.57735026f * (L + M + S), 0.4082483f * L + 0.4082483f * M - 0.8164966f * S,
            0.70710677f * L - 0.70710677f * M};
}

A2BGR10::A2BGR10(float r, float g, float b, float a) noexcept : value(pack(r, g, b, a)) {}

A2BGR10::A2BGR10(float r, float g, float b) noexcept : value(pack(r, g, b, 1.0f)) {}

A2BGR10::A2BGR10(std::uint8_t r, std::uint8_t g, std::uint8_t b) noexcept
{
    constexpr float k = 4.0117645f; // 1023 / 255, single precision: 255 maps to 1022
    const auto channel = [](std::uint8_t v) {
        return static_cast<std::uint32_t>(static_cast<float>(v) * k) & 0x3FFu;
    };
    value = channel(r) | channel(g) << 10 | channel(b) << 20 | 3u << 30;
}

A2BGR10::A2BGR10(const glm::vec4& rgba) noexcept : A2BGR10(rgba.r, rgba.g, rgba.b, rgba.a) {}

A2BGR10::A2BGR10(const glm::vec3& rgb) noexcept : A2BGR10(rgb.r, rgb.g, rgb.b) {}

A2BGR10& A2BGR10::operator=(const glm::vec4& rgba) noexcept
{
    return *this = A2BGR10(rgba);
}

// Alpha is not carried over from the old value: the three-channel constructor sets it to full.
A2BGR10& A2BGR10::operator=(const glm::vec3& rgb) noexcept
{
    return *this = A2BGR10(rgb);
}

glm::vec4 A2BGR10::toRGBA() const noexcept
{
    return {static_cast<float>(red()) / 1023.0f, static_cast<float>(green()) / 1023.0f,
            static_cast<float>(blue()) / 1023.0f, static_cast<float>(alpha()) / 3.0f};
}

glm::vec3 A2BGR10::toRGB() const noexcept
{
    return glm::vec3(toRGBA());
}

std::uint32_t A2BGR10::toRGB24() const noexcept
{
    // The product is truncated, not rounded: 512 gives 127.6 and is stored as 127. Red ends up in
    // the lowest byte.
    constexpr float k = 0.24926686f; // 255 / 1023
    const auto channel = [](std::uint32_t v) {
        return static_cast<std::uint32_t>(static_cast<float>(v) * k);
    };
    return channel(blue()) << 16 | channel(green()) << 8 | channel(red());
}

} // namespace kst
