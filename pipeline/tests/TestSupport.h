#pragma once

// Small helpers shared by the pipeline tests.

#include <bit>
#include <cstdint>
#include <vector>

#include "pipeline/PixelMath.h"

namespace testsupport {

// Identical bit patterns (so -0 differs from 0), except that any NaN equals any NaN: compilers
// may swap the operands of a commutative operation, which picks a different NaN payload.
inline bool bitsEqual(float a, float b)
{
    return (a != a && b != b) || std::bit_cast<std::uint32_t>(a) == std::bit_cast<std::uint32_t>(b);
}

inline bool bitsEqual(const rgba& a, const rgba& b)
{
    return bitsEqual(a.red, b.red) && bitsEqual(a.green, b.green) && bitsEqual(a.blue, b.blue) &&
           bitsEqual(a.alpha, b.alpha);
}

// Entry (r, g, b) = (r, g, b) / (N - 1), red index fastest.
inline std::vector<float> identityCube(std::uint32_t n)
{
    std::vector<float> t(std::size_t(3) * n * n * n);
    const float scale = float(n - 1);
    for (std::uint32_t b = 0; b < n; ++b)
        for (std::uint32_t g = 0; g < n; ++g)
            for (std::uint32_t r = 0; r < n; ++r) {
                const std::size_t i = 3 * (r + g * n + std::size_t(b) * n * n);
                t[i] = float(r) / scale;
                t[i + 1] = float(g) / scale;
                t[i + 2] = float(b) / scale;
            }
    return t;
}

}  // namespace testsupport
