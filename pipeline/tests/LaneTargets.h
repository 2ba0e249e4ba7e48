#pragma once

// The lane forms of the chain on the instruction set that Highway's dispatch picks (the tests
// narrow it with hwy::SetSupportedTargetsForTest), for tests that cannot include the per-target
// code themselves.

#include <cstddef>
#include <cstdint>

#include "pipeline/RenderParams.h"

namespace lanetest {

// pow(x[i], y[i]) by the lane power, i < n.
void lanePower(const float* x, const float* y, float* out, std::size_t n);
// The same by its form for x in 0..1 (neither 0 nor 1) or NaN.
void lanePowerOfUnit(const float* x, const float* y, float* out, std::size_t n);

// The chain on `n` pixels of row y from column x (four floats each, red, green, blue, alpha),
// graded in gangs as the kernel grades them but with powf in every lane in place of the lane
// power; alpha is copied.
void gradeWithPowf(const RenderParams& p, const float* in, float* out, std::size_t n, std::int32_t x,
                   std::int32_t y, std::int32_t width, bool skipOverlays);

}  // namespace lanetest
