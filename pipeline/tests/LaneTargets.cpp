// LaneTargets.h on each instruction set: compiled once per target (hwy/foreach_target.h).

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>

#include "LaneTargets.h"
#include "pipeline/RenderParams.h"

#undef HWY_TARGET_INCLUDE
// foreach_target.h includes the file named here again for each further target, so the name has to
// resolve on the include path.
#define HWY_TARGET_INCLUDE "LaneTargets.cpp"
#include <hwy/foreach_target.h>  // re-includes this file per target

#include <hwy/highway.h>

#include "pipeline/LaneMath-inl.h"

HWY_BEFORE_NAMESPACE();
namespace lanetest {
namespace HWY_NAMESPACE {

namespace hn = hwy::HWY_NAMESPACE;
namespace lanes = pixelmath::HWY_NAMESPACE::lanes;
namespace chain = pixelmath::HWY_NAMESPACE::chain;

// Works through fixed-size buffers, so n need not be a multiple of the lane count. With 8 lanes
// and n = 10 the second pass has valid = 2, and the other six lanes compute padding that is never
// copied out.
void lanePowerOn(const float* x, const float* y, float* out, std::size_t n, bool ofUnit)
{
    const lanes::D d;
    const std::size_t step = hn::Lanes(d);
    // MaxLanes is a compile-time bound and can size an array, while Lanes may be known only at run
    // time. Load and Store need the alignment.
    HWY_ALIGN float xs[hn::MaxLanes(lanes::D())], ys[hn::MaxLanes(lanes::D())], rs[hn::MaxLanes(lanes::D())];
    for (std::size_t i = 0; i < n; i += step) {
        const std::size_t valid = std::min(step, n - i);
        // The padding 0.5 to the power 1 also meets the precondition of powOfUnit, a base strictly
        // between 0 and 1.
        std::fill(xs, xs + step, 0.5f);
        std::fill(ys, ys + step, 1.0f);
        std::copy(x + i, x + i + valid, xs);
        std::copy(y + i, y + i + valid, ys);
        const lanes::VF vx = hn::Load(d, xs), vy = hn::Load(d, ys);
        hn::Store(ofUnit ? lanes::powOfUnit(d, vx, vy) : lanes::pow(d, vx, vy), d, rs);
        std::copy(rs, rs + valid, out + i);
    }
}

// powf lane by lane.
struct LibmPower {
    static lanes::VF pow(lanes::VF x, lanes::VF y)
    {
        const lanes::D d;
        HWY_ALIGN float xs[hn::MaxLanes(lanes::D())], ys[hn::MaxLanes(lanes::D())];
        hn::Store(x, d, xs);
        hn::Store(y, d, ys);
        for (std::size_t i = 0; i < hn::Lanes(d); ++i) xs[i] = powf(xs[i], ys[i]);
        return hn::Load(d, xs);
    }
    // powf takes the whole range of bases, so the restricted form needs no code of its own.
    static lanes::VF powOfUnit(lanes::VF x, lanes::VF y) { return pow(x, y); }
};

// Pads the last gang with black pixels, so the chain is given full gangs whatever n is. If a gang
// holds 16 pixels, a row of 45 takes gangs at 0, 16 and 32, the last with valid = 13.
void gradeWithPowfOn(const RenderParams& p, const float* in, float* out, std::size_t n, std::int32_t x,
                     std::int32_t y, std::int32_t width, bool skipOverlays)
{
    using Gang = lanes::GangWith<lanes::OpsWith<LibmPower>, lanes::Gang::vectors()>;
    const lanes::D d;
    const std::size_t perVector = hn::Lanes(d);
    const std::size_t perGang = Gang::vectors() * perVector;
    HWY_ALIGN float staging[4 * Gang::vectors() * hn::MaxLanes(lanes::D())];
    for (std::size_t i = 0; i < n; i += perGang) {
        const std::size_t valid = std::min(perGang, n - i);
        std::fill(staging, staging + 4 * perGang, 0.0f);
        std::copy(in + 4 * i, in + 4 * (i + valid), staging);
        Gang::V px;
        for (int k = 0; k < Gang::vectors(); ++k) {
            lanes::VF r, g, b, a;
            hn::LoadInterleaved4(d, staging + 4 * k * perVector, r, g, b, a);
            px.v[k] = {{r, g, b}};
        }
        // The column passed is that of the gang's first pixel, so it has to advance with i.
        px = chain::gradeColour<Gang>(px, p, x + std::int32_t(i), y, width, skipOverlays);
        for (int k = 0; k < Gang::vectors(); ++k) {
            float* at = staging + 4 * k * perVector;
            // A filler for the fourth channel of the interleaved store. The loop below takes three
            // floats per pixel from staging and the alpha from the input.
            const lanes::VF a = hn::Set(d, 0.0f);
            hn::StoreInterleaved4(px.v[k].c[0], px.v[k].c[1], px.v[k].c[2], a, d, at);
        }
        for (std::size_t j = 0; j < valid; ++j) {
            std::copy(staging + 4 * j, staging + 4 * j + 3, out + 4 * (i + j));
            out[4 * (i + j) + 3] = in[4 * (i + j) + 3];
        }
    }
}

}  // namespace HWY_NAMESPACE
}  // namespace lanetest
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace lanetest {

// The table of per-target functions is built once, in the pass where HWY_ONCE is true, after the
// targets have been compiled.
HWY_EXPORT(lanePowerOn);
HWY_EXPORT(gradeWithPowfOn);

void lanePower(const float* x, const float* y, float* out, std::size_t n)
{
    HWY_DYNAMIC_DISPATCH(lanePowerOn)(x, y, out, n, false);
}

void lanePowerOfUnit(const float* x, const float* y, float* out, std::size_t n)
{
    HWY_DYNAMIC_DISPATCH(lanePowerOn)(x, y, out, n, true);
}

void gradeWithPowf(const RenderParams& p, const float* in, float* out, std::size_t n, std::int32_t x,
                   std::int32_t y, std::int32_t width, bool skipOverlays)
{
    HWY_DYNAMIC_DISPATCH(gradeWithPowfOn)(p, in, out, n, x, y, width, skipOverlays);
}

}  // namespace lanetest
#endif
