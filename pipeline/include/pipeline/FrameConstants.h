#pragma once

// Values the pixel chain needs that depend on the frame's controls but not on the pixel: the
// exponents of the gamma and push/pull powers and the saturation factor. They are derived once per
// frame (preprocessParams on the CPU, once per dispatch in the GPU kernel) together with a copy
// of the controls they came from. The chain uses them only while those copies still equal the
// record's controls and `valid` is set; otherwise (a record filled by hand, or changed after its
// precomputation) it derives them itself, so the result never depends on where they came from.

#include <cstdint>

namespace pixelmath {

struct FrameConstants {
    // The controls the values below were derived from.
    float gamma[3];
    float pushPull;
    float saturation;

    float gammaExponent[3];  // 1 / gamma, or 100 for a gamma of exactly 0
    float pushPullExponent;  // the same rule on pushPull
    float saturationFactor;  // 2.51^s for s > 0, 80^s for s < 0, 1 for s == 0

    std::uint32_t valid;  // kFrameConstantsValid once derived; 0 in a cleared record
};

inline constexpr std::uint32_t kFrameConstantsValid = 0x4b435354u;

}  // namespace pixelmath
