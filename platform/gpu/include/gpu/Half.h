#pragma once

// IEEE 754 binary16 ("half") conversions, as GPU half-float pixels use them. Plain integer code:
// no compiler half type is needed, so kernels and hosts built by any compiler agree bit for bit.
//
// floatToHalf rounds to nearest, ties to even; values from 65520 on become infinity, values below
// the smallest subnormal half round to zero (keeping the sign); NaN stays a quiet NaN with the top
// payload bits. halfToFloat is exact.

#include <bit>
#include <cstdint>

namespace gpu {

inline std::uint16_t floatToHalf(float value) noexcept
{
    const std::uint32_t bits = std::bit_cast<std::uint32_t>(value);
    const auto sign = static_cast<std::uint16_t>((bits >> 16) & 0x8000u);
    const std::uint32_t magnitude = bits & 0x7fffffffu;

    if (magnitude >= 0x7f800000u) {  // infinity or NaN
        if (magnitude == 0x7f800000u) return sign | 0x7c00u;
        return static_cast<std::uint16_t>(sign | 0x7e00u | ((magnitude >> 13) & 0x3ffu));
    }
    if (magnitude >= 0x477ff000u) return sign | 0x7c00u;  // 65520 and above round to infinity
    if (magnitude >= 0x38800000u) {                         // a normal half: 2^-14 and above
        std::uint32_t half = (magnitude - 0x38000000u) >> 13;  // exponent rebiased 127 -> 15
        const std::uint32_t rest = magnitude & 0x1fffu;
        if (rest > 0x1000u || (rest == 0x1000u && (half & 1u))) ++half;  // may carry into exponent
        return static_cast<std::uint16_t>(sign | half);
    }
    if (magnitude < 0x33000000u) return sign;  // below 2^-25: rounds to zero
    // A subnormal half counts units of 2^-24: shift the 24-bit significand into place.
    const std::uint32_t exponent = magnitude >> 23;
    const std::uint32_t significand = (magnitude & 0x7fffffu) | 0x800000u;
    const std::uint32_t shift = 126u - exponent;  // 14..24
    std::uint32_t half = significand >> shift;
    const std::uint32_t rest = significand & ((1u << shift) - 1u);
    const std::uint32_t tie = 1u << (shift - 1u);
    if (rest > tie || (rest == tie && (half & 1u))) ++half;
    return static_cast<std::uint16_t>(sign | half);
}

inline float halfToFloat(std::uint16_t half) noexcept
{
    const std::uint32_t sign = static_cast<std::uint32_t>(half & 0x8000u) << 16;
    const std::uint32_t exponent = (half >> 10) & 0x1fu;
    const std::uint32_t mantissa = half & 0x3ffu;
    if (exponent == 0) {
        // Zero or subnormal: mantissa * 2^-24, exact in single precision.
        const float magnitude = static_cast<float>(mantissa) * 0x1p-24f;
        return std::bit_cast<float>(sign | std::bit_cast<std::uint32_t>(magnitude));
    }
    if (exponent == 0x1fu) return std::bit_cast<float>(sign | 0x7f800000u | (mantissa << 13));
    return std::bit_cast<float>(sign | ((exponent + 112u) << 23) | (mantissa << 13));
}

}  // namespace gpu
