// gradeRun on each instruction set: this file is compiled once per target (hwy/foreach_target.h)
// and the best target the machine supports is picked at run time.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <limits>

#include <gpu/Half.h>

#include "KernelFrame.h"

#undef HWY_TARGET_INCLUDE
// foreach_target.h includes this path again for each further target, so it must resolve from an
// include directory and name this same file.
#define HWY_TARGET_INCLUDE "kernel/GradeRun.cpp"
#include <hwy/foreach_target.h>  // re-includes this file per target

#include <hwy/highway.h>

#include "pipeline/LaneMath-inl.h"

// Grades a run of pixels one gang of SIMD vectors at a time: a gang is loaded and split into
// channels, sent through the colour chain and interleaved back, while alpha bypasses the chain.
// The code up to HWY_AFTER_NAMESPACE is compiled for each target, and gradeRun, compiled once,
// picks the channel order and then the target's version. No state is kept between calls.
HWY_BEFORE_NAMESPACE();
namespace applyeffect {
namespace HWY_NAMESPACE {

namespace hn = hwy::HWY_NAMESPACE;
namespace lanes = pixelmath::HWY_NAMESPACE::lanes;
namespace chain = pixelmath::HWY_NAMESPACE::chain;

template <ChannelOrder kOrder>
void gradeRunIn(const Frame& frame, const void* source, void* destination, std::size_t count, std::int32_t x,
                std::int32_t y)
{
    using lanes::Gang;
    // Which of red, green, blue (0, 1, 2) is stored first; the third stored is the other end.
    constexpr int kFirst = kOrder == ChannelOrder::Bgra ? 2 : 0;
    constexpr int kVectors = Gang::vectors();
    const lanes::D d;
    const std::size_t lanesPerVector = hn::Lanes(d);
    const std::size_t n = kVectors * lanesPerVector;  // pixels per gang
    const lanes::VF nan = hn::Set(d, std::numeric_limits<float>::quiet_NaN());
    // A partial gang, or half floats, pass through this staging area of a whole gang.
    HWY_ALIGN float staging[4 * kVectors * hn::MaxLanes(lanes::D())];

    for (std::size_t i = 0; i < count; i += n) {
        // With 16 pixels per gang and a count of 37, gangs start at 0, 16 and 32, and the last has
        // 5 valid pixels.
        const std::size_t valid = std::min(n, count - i);
        const bool direct = !frame.halfFloat && valid == n;
        if (!direct) {
            // Zeros give the lanes past the valid pixels defined values; they are graded too, but
            // never copied out.
            std::fill(staging, staging + 4 * n, 0.0f);
            if (frame.halfFloat) {
                const auto* h = static_cast<const std::uint16_t*>(source) + 4 * i;
                for (std::size_t k = 0; k < 4 * valid; ++k) staging[k] = gpu::halfToFloat(h[k]);
            } else {
                const float* f = static_cast<const float*>(source) + 4 * i;
                std::copy(f, f + 4 * valid, staging);
            }
        }
        const float* in = direct ? static_cast<const float*>(source) + 4 * i : staging;
        Gang::V px;
        lanes::VF alpha[kVectors];
        // For Bgra kFirst is 2, so red is stored[2] and blue stored[0]; for Rgba it is 0 and the
        // order stands. Swapping the ends undoes itself, so the store below uses the same indices.
        for (int k = 0; k < kVectors; ++k) {
            lanes::VF stored[3];
            hn::LoadInterleaved4(d, in + 4 * k * lanesPerVector, stored[0], stored[1], stored[2], alpha[k]);
            px.v[k] = {{stored[kFirst], stored[1], stored[2 - kFirst]}};
        }

        px = chain::gradeColour<Gang>(px, frame.params, x + std::int32_t(i), y, frame.width, /*skipOverlays=*/false);

        // The whole gang is already in registers here, which is what lets a direct store overwrite
        // its own source.
        float* out = direct ? static_cast<float*>(destination) + 4 * i : staging;
        for (int k = 0; k < kVectors; ++k) {
            for (auto& c : px.v[k].c) c = hn::IfThenElse(hn::IsNaN(c), nan, c);
            hn::StoreInterleaved4(px.v[k].c[kFirst], px.v[k].c[1], px.v[k].c[2 - kFirst], alpha[k], d,
                                  out + 4 * k * lanesPerVector);
        }
        if (direct) continue;
        if (frame.halfFloat) {
            auto* h = static_cast<std::uint16_t*>(destination) + 4 * i;
            // Stopping at the valid pixels leaves memory after the run untouched.
            for (std::size_t k = 0; k < 4 * valid; ++k) h[k] = gpu::floatToHalf(staging[k]);
        } else {
            std::copy(staging, staging + 4 * valid, static_cast<float*>(destination) + 4 * i);
        }
    }
}

// HWY_EXPORT takes a plain function name, so each instantiation of the template gets a wrapper.
void gradeRunBgra(const Frame& frame, const void* source, void* destination, std::size_t count, std::int32_t x,
                  std::int32_t y)
{
    gradeRunIn<ChannelOrder::Bgra>(frame, source, destination, count, x, y);
}

void gradeRunRgba(const Frame& frame, const void* source, void* destination, std::size_t count, std::int32_t x,
                  std::int32_t y)
{
    gradeRunIn<ChannelOrder::Rgba>(frame, source, destination, count, x, y);
}

}  // namespace HWY_NAMESPACE
}  // namespace applyeffect
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace applyeffect {

HWY_EXPORT(gradeRunBgra);
HWY_EXPORT(gradeRunRgba);

// A count of 0 touches no pixel, as the gang loop never starts.
void gradeRun(const Frame& frame, ChannelOrder order, const void* source, void* destination, std::size_t count,
              std::int32_t x, std::int32_t y)
{
    if (order == ChannelOrder::Rgba)
        HWY_DYNAMIC_DISPATCH(gradeRunRgba)(frame, source, destination, count, x, y);
    else
        HWY_DYNAMIC_DISPATCH(gradeRunBgra)(frame, source, destination, count, x, y);
}

}  // namespace applyeffect
#endif
