#pragma once

// Values the pixel chain needs that depend on the frame's controls but not on the pixel: the
// exponents of the gamma and push/pull powers and the saturation factor. They are derived once per
// frame (preprocessParams on the CPU, once per dispatch in the GPU kernel) together with a copy
// of the controls they came from. The chain uses them only while those copies still equal the
// record's controls and `valid` is set; otherwise (a record filled by hand, or changed after its
// precomputation) it derives them itself, so the result never depends on where they came from.
//
// Plain scalar code shared by every form of the chain (see ChainMath-inl.h); include it outside
// any per-instruction-set region.

#include <bit>
#include <cmath>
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

// Exponent of the gamma and push/pull stages: 1 / v, or 100 when v is exactly 0.
inline float powerExponent(float v)
{
    return v == 0.0f ? 100.0f : 1.0f / v;
}

// k = 2.51^s for s > 0, else 80^s; 1 exactly (without the call) for s == 0.
inline float saturationFactor(float s)
{
    if (s == 0.0f) return 1.0f;
    return s > 0.0f ? powf(2.51f, s) : powf(80.0f, s);
}

// The frame constants of a record's controls (P has float gamma[3], pushPull, saturation). Out of
// line: per pixel it runs only for a record whose constants are missing or stale, and inlined its
// powf calls would crowd every caller.
template <class P>
[[gnu::noinline]] FrameConstants deriveFrameConstants(const P& p)
{
    FrameConstants k{};
    for (int c = 0; c < 3; ++c) {
        k.gamma[c] = p.gamma[c];
        k.gammaExponent[c] = powerExponent(p.gamma[c]);
    }
    k.pushPull = p.pushPull;
    k.pushPullExponent = powerExponent(p.pushPull);
    k.saturation = p.saturation;
    k.saturationFactor = saturationFactor(p.saturation);
    k.valid = kFrameConstantsValid;
    return k;
}

// Whether `k` was derived from exactly these controls (bit for bit, so NaN and -0 included).
template <class P>
bool derivedFrom(const FrameConstants& k, const P& p)
{
    auto same = [](float a, float b) { return std::bit_cast<std::uint32_t>(a) == std::bit_cast<std::uint32_t>(b); };
    return k.valid == kFrameConstantsValid && same(k.gamma[0], p.gamma[0]) && same(k.gamma[1], p.gamma[1]) &&
           same(k.gamma[2], p.gamma[2]) && same(k.pushPull, p.pushPull) && same(k.saturation, p.saturation);
}

}  // namespace pixelmath
