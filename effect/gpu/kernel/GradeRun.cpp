// gradeRun on each instruction set: this file is compiled once per target (hwy/foreach_target.h)
// and the best target the machine supports is picked at run time.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <limits>

#include <gpu/Half.h>

#include "KernelFrame.h"

#undef HWY_TARGET_INCLUDE
// Highway includes this path once more for each further target, so it has to resolve to this very
// file; moving or renaming the file means changing it here too.
#define HWY_TARGET_INCLUDE "kernel/GradeRun.cpp"
#include <hwy/foreach_target.h>  // re-includes this file per target

#include <hwy/highway.h>

#include "pipeline/LaneMath-inl.h"

HWY_BEFORE_NAMESPACE();
namespace applyeffect {
namespace HWY_NAMESPACE {

namespace hn = hwy::HWY_NAMESPACE;
namespace lanes = pixelmath::HWY_NAMESPACE::lanes;
namespace chain = pixelmath::HWY_NAMESPACE::chain;

// Works through the run one gang at a time. Each gang is loaded whole before any of it is stored,
// and alpha stays in its own vectors, outside the colour chain.
void gradeRunLanes(const Frame& frame, const void* source, void* destination, std::size_t count, std::int32_t x,
                   std::int32_t y)
{
    using lanes::Gang;
    constexpr int kVectors = Gang::vectors();
    const lanes::D d;
    const std::size_t lanesPerVector = hn::Lanes(d);
    // With 2 vectors of 8 lanes, for example, n is 16, and a run of 45 pixels becomes gangs of 16,
    // 16 and 13 valid pixels.
    const std::size_t n = kVectors * lanesPerVector;  // pixels per gang
    const lanes::VF nan = hn::Set(d, std::numeric_limits<float>::quiet_NaN());
    // A partial gang, or half floats, pass through this staging area of a whole gang.
    HWY_ALIGN float staging[4 * kVectors * hn::MaxLanes(lanes::D())];

    for (std::size_t i = 0; i < count; i += n) {
        const std::size_t valid = std::min(n, count - i);
        // Only a full gang of 32-bit floats may touch the caller's memory directly, since the
        // vector loads and stores below always cover n pixels.
        const bool direct = !frame.halfFloat && valid == n;
        if (!direct) {
            // Lanes past the valid pixels are graded too; zeros give them defined input, and their
            // results are never copied out.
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
        for (int k = 0; k < kVectors; ++k) {
            lanes::VF b, g, r;
            // Memory order is blue first, while the chain takes red, green, blue; the store below
            // swaps them back.
            hn::LoadInterleaved4(d, in + 4 * k * lanesPerVector, b, g, r, alpha[k]);
            px.v[k] = {{r, g, b}};
        }

        // The column passed is that of the gang's first pixel: a run starting at x = 32 passes 48
        // when i is 16.
        px = chain::gradeColour<Gang>(px, frame.params, x + std::int32_t(i), y, frame.width, /*skipOverlays=*/false);

        float* out = direct ? static_cast<float*>(destination) + 4 * i : staging;
        for (int k = 0; k < kVectors; ++k) {
            for (auto& c : px.v[k].c) c = hn::IfThenElse(hn::IsNaN(c), nan, c);
            hn::StoreInterleaved4(px.v[k].c[2], px.v[k].c[1], px.v[k].c[0], alpha[k], d,
                                  out + 4 * k * lanesPerVector);
        }
        if (direct) continue;
        if (frame.halfFloat) {
            auto* h = static_cast<std::uint16_t*>(destination) + 4 * i;
            // Stops at the valid pixels, so memory beyond the run keeps its contents.
            for (std::size_t k = 0; k < 4 * valid; ++k) h[k] = gpu::floatToHalf(staging[k]);
        } else {
            std::copy(staging, staging + 4 * valid, static_cast<float*>(destination) + 4 * i);
        }
    }
}

}  // namespace HWY_NAMESPACE
}  // namespace applyeffect
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace applyeffect {

// Builds the table of per-target versions, which must exist once only and sit in the namespace
// that encloses HWY_NAMESPACE.
HWY_EXPORT(gradeRunLanes);

void gradeRun(const Frame& frame, const void* source, void* destination, std::size_t count, std::int32_t x,
              std::int32_t y)
{
    HWY_DYNAMIC_DISPATCH(gradeRunLanes)(frame, source, destination, count, x, y);
}

}  // namespace applyeffect
#endif
