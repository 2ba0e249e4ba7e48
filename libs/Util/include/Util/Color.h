#pragma once

// HSL and l-alpha-beta colour conversions and a packed 10-bit pixel.

#include <glm/vec3.hpp>
#include <glm/vec4.hpp>

#include <cstdint>

namespace kst {

// RGB (each channel finite and within 0..1, hard assertion otherwise) to HSL with h, s, l in 0..1
// (h in turns: 0 red, 1/3 green, 2/3 blue). Greys give (0, 0, l).
glm::vec3 RgbToHsl(const glm::vec3& rgb);

// HSL to RGB. s and l are clamped to 0..1, h to 0..1; computed in double precision.
glm::vec3 HslToRgb(const glm::vec3& hsl);

// RGB to the logarithmic l-alpha-beta space (log10 of LMS + 1, then the decorrelating rotation).
glm::vec3 RgbToLAlphaBeta(const glm::vec3& rgb);

// One 32-bit word: red in bits 0..9, green 10..19, blue 20..29, alpha 30..31.
// Conversions truncate and never clamp: a value outside 0..1 wraps within its bit field
// (modulo 1024 for colour, modulo 4 for alpha); NaN and infinities give 0 in their field.
struct A2BGR10
{
    std::uint32_t value = 0;

    constexpr A2BGR10() noexcept = default;
    // red = trunc(r * 1023) ... alpha = trunc(a * 3).
    A2BGR10(float r, float g, float b, float a) noexcept;
    // As above with alpha 3.
    A2BGR10(float r, float g, float b) noexcept;
    // Each channel trunc(v * 4.0117645f) (single precision, so 255 gives 1022), alpha 3.
    A2BGR10(std::uint8_t r, std::uint8_t g, std::uint8_t b) noexcept;
    explicit A2BGR10(const glm::vec4& rgba) noexcept;
    explicit A2BGR10(const glm::vec3& rgb) noexcept;

    A2BGR10& operator=(const glm::vec4& rgba) noexcept;
    A2BGR10& operator=(const glm::vec3& rgb) noexcept;

    constexpr std::uint32_t red() const noexcept { return value & 0x3FFu; }
    constexpr std::uint32_t green() const noexcept { return (value >> 10) & 0x3FFu; }
    constexpr std::uint32_t blue() const noexcept { return (value >> 20) & 0x3FFu; }
    constexpr std::uint32_t alpha() const noexcept { return value >> 30; }

    // (red / 1023, green / 1023, blue / 1023, alpha / 3).
    glm::vec4 toRGBA() const noexcept;
    // The first three of toRGBA().
    glm::vec3 toRGB() const noexcept;
    // Each channel trunc(v * 0.24926686f), packed as blue << 16 | green << 8 | red.
    std::uint32_t toRGB24() const noexcept;

    friend constexpr bool operator==(A2BGR10, A2BGR10) noexcept = default;
};

static_assert(sizeof(A2BGR10) == 4);

} // namespace kst
