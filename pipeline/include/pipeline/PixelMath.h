#pragma once

// The CPU chain: the grading chain one pixel at a time, from the formulas of ChainMath-inl.h.
//
// Plain single-precision arithmetic evaluated in the order written; every file that includes this
// header must be compiled with -ffp-contract=off (link the tw_pixelmath target) so that no
// multiply-add is fused and every form of the chain stays bit-identical. Nothing here allocates,
// locks, looks anything up or touches a host type. The NaN and clamping policy and the table
// layouts are those of ChainMath-inl.h.
//
// Images: 8-bit RGBA, row-major, `width` pixels per row, pixel (x, y) at byte 4 * (y*width + x).

#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>

#include "pipeline/ChainMath-inl.h"
#include "pipeline/FrameConstants.h"

#if defined(__SSE2__) && !defined(TINTWELL_PIXELMATH_SCALAR)
#include <emmintrin.h>
#define TINTWELL_PIXELMATH_SSE2 1
#endif

// Four 32-bit floats; 1.0 is full scale, values outside 0..1 are allowed.
struct rgba {
    float red;
    float green;
    float blue;
    float alpha;
};

namespace pixelmath {

using chain::kCrunchExponent;
using Scalar = chain::ScalarOps;
using Rgb = chain::Rgb<float>;

inline Rgb toRgb(const rgba& p)
{
    return Rgb{{p.red, p.green, p.blue}};
}

// The colour of `c` with the alpha of `alpha`.
inline rgba toRgba(const Rgb& c, float alpha)
{
    return rgba{c.c[0], c.c[1], c.c[2], alpha};
}

// 0 if v < 0, else min(v, 1); NaN stays NaN, -0 stays -0.
inline float clamp01(float v)
{
    return chain::clamp01<Scalar>(v);
}

// a * (1 - k) + b * k.
inline float mix(float a, float b, float k)
{
    return chain::mix<Scalar>(a, b, k);
}

// ---------------------------------------------------------------------------------------------
// LUT samplers

namespace detail {

#if defined(TINTWELL_PIXELMATH_SSE2)
// Entry of three floats into lanes 0..2, lane 3 zero; reads exactly 12 bytes.
inline __m128 load3(const float* p)
{
    const __m128 xy = _mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)));
    return _mm_movelh_ps(xy, _mm_load_ss(p + 2));
}
#endif

}  // namespace detail

// Tetrahedral interpolation in a 3D table of `size` (N >= 1) points per axis (chain::sample3D).
// The result's alpha is 0. This is the plain scalar form.
inline rgba lut3DScalar(const float* table, std::uint32_t size, const rgba& pixel)
{
    return toRgba(chain::sample3D<Scalar>(table, size, toRgb(pixel)), 0.0f);
}

#if defined(TINTWELL_PIXELMATH_SSE2)
namespace detail {

// The chosen row's axes, indexed by two SSE comparison masks: bit 0 fr>=fg, 1 fg>=fb, 2 fb>=fr
// (f >= f rotated), bit 3 fg>=fr, 4 fb>=fg, 5 fr>=fb (rotated >= f), remapped to tetraRowOf's
// bits. One load gives the three axes and the no-tetrahedron flag.
struct TetraChoice {
    std::uint8_t axis[3];
    std::uint8_t none;
};

struct TetraChoiceTable {
    TetraChoice choice[64];
};

constexpr TetraChoiceTable makeTetraChoiceTable()
{
    TetraChoiceTable t{};
    for (unsigned m = 0; m < 64; ++m) {
        unsigned bits = 0;
        if (m & 1u) bits |= 16u;
        if (m & 2u) bits |= 1u;
        if (m & 4u) bits |= 4u;
        if (m & 8u) bits |= 32u;
        if (m & 16u) bits |= 2u;
        if (m & 32u) bits |= 8u;
        const std::uint8_t row = chain::tetraRowOf(bits);
        const auto& axes = chain::kTetraAxes[row];
        t.choice[m] = {{axes[0], axes[1], axes[2]}, std::uint8_t(row == chain::kNoTetrahedron)};
    }
    return t;
}

inline constexpr TetraChoiceTable kTetraChoices = makeTetraChoiceTable();

// Red, green, blue of p in lanes 0..2 and 0 in lane 3, so that alpha (which may hold anything,
// denormals included) never enters the arithmetic.
inline __m128 loadRgb(const rgba& p)
{
    const __m128 keep = _mm_castsi128_ps(_mm_setr_epi32(-1, -1, -1, 0));
    return _mm_and_ps(_mm_loadu_ps(&p.red), keep);
}

inline rgba toRgba(__m128 v)
{
    alignas(16) float out[4];
    _mm_store_ps(out, v);
    return rgba{out[0], out[1], out[2], out[3]};
}

// lut3D on a pixel held in lanes 0..2 (lane 3 ignored); the result's lane 3 is 0. The two chosen
// corners are picked from candidate offsets computed for every axis beforehand, so the chosen
// row costs one load per corner after the row itself is known.
inline __m128 lut3DLanes(const float* table, std::uint32_t size, __m128 in)
{
    const std::uint32_t last = size - 1u;
    // min(1, v) keeps NaN and max(0, m) keeps NaN and -0: exactly clamp01 per lane.
    const __m128 v = _mm_max_ps(_mm_setzero_ps(), _mm_min_ps(_mm_set1_ps(1.0f), in));
    const __m128 x = _mm_mul_ps(v, _mm_set1_ps(float(last)));
    // A NaN lane truncates to INT_MIN and its fraction stays NaN: no tetrahedron is chosen, so
    // the meaningless offsets derived from it are never read.
    const __m128i lo = _mm_cvttps_epi32(x);
    const __m128 f = _mm_sub_ps(x, _mm_cvtepi32_ps(lo));
    const __m128 rotated = _mm_shuffle_ps(f, f, _MM_SHUFFLE(3, 0, 2, 1));  // fg, fb, fr
    const unsigned masks = (unsigned(_mm_movemask_ps(_mm_cmpge_ps(f, rotated))) & 7u) |
                           (unsigned(_mm_movemask_ps(_mm_cmpge_ps(rotated, f))) & 7u) << 3;

    // Per axis k: the step along k (0 at the last index) and the steps along both other axes,
    // so that each chosen corner is V000 plus one stored value. Lane 3 of the stride is 0.
    const __m128i stride = _mm_setr_epi32(3, int(3u * size), int(3u * size * size), 0);
    const __m128i step = _mm_andnot_si128(_mm_cmpeq_epi32(lo, _mm_set1_epi32(int(last))), stride);
    const __m128i others = _mm_add_epi32(_mm_shuffle_epi32(step, _MM_SHUFFLE(3, 0, 2, 1)),
                                         _mm_shuffle_epi32(step, _MM_SHUFFLE(3, 1, 0, 2)));
    alignas(16) float fs[4];
    alignas(16) std::uint32_t los[4], steps[8];
    _mm_store_ps(fs, f);
    _mm_store_si128(reinterpret_cast<__m128i*>(los), lo);
    _mm_store_si128(reinterpret_cast<__m128i*>(steps), step);
    _mm_store_si128(reinterpret_cast<__m128i*>(steps + 4), others);
    const std::uint32_t base = 3u * los[0] + 3u * size * los[1] + 3u * size * size * los[2];
    const std::uint32_t o111 = base + steps[0] + steps[4];

    const TetraChoice choice = kTetraChoices.choice[masks];
    if (choice.none) return _mm_setzero_ps();
    const float fa = fs[choice.axis[0]], fb = fs[choice.axis[1]], fc = fs[choice.axis[2]];
    const std::uint32_t oa = base + steps[choice.axis[0]];
    const std::uint32_t oab = base + steps[4 + choice.axis[2]];  // along the first two axes

    __m128 acc = _mm_mul_ps(load3(table + base), _mm_set1_ps(1.0f - fa));
    acc = _mm_add_ps(acc, _mm_mul_ps(load3(table + oa), _mm_set1_ps(fa - fb)));
    acc = _mm_add_ps(acc, _mm_mul_ps(load3(table + oab), _mm_set1_ps(fb - fc)));
    return _mm_add_ps(acc, _mm_mul_ps(load3(table + o111), _mm_set1_ps(fc)));
}

}  // namespace detail
#endif

// lut3DScalar with the channels in vector lanes where the target has SSE2: the clamp, scaling,
// truncation and fractions lane by lane, then the same products and left-to-right sums per
// channel, so the results are bit-identical to the scalar form.
inline rgba lut3D(const float* table, std::uint32_t size, const rgba& pixel)
{
#if defined(TINTWELL_PIXELMATH_SSE2)
    return detail::toRgba(detail::lut3DLanes(table, size, detail::loadRgb(pixel)));
#else
    return lut3DScalar(table, size, pixel);
#endif
}

// Linear interpolation of one channel in a 1D table of `size` (N >= 1) entries; `channel` (0 red,
// 1 green, 2 blue) selects both the column read and, by the caller, the input channel
// (chain::lut1D).
inline float lut1D(const float* table, std::uint32_t size, int channel, float c)
{
    return chain::lut1D<Scalar>(table + channel, size, c);
}

// ---------------------------------------------------------------------------------------------
// Stages, in chain order, one pixel at a time. Each works on red, green, blue in place; alpha is
// untouched.

// pixel = pixel * amount + L * (1 - amount), L the gamut-limit table sampled at the pixel; the
// same sum as mix(L, pixel, amount), since addition commutes exactly.
inline void gamutLimit(rgba& p, const float* table, std::uint32_t size, float amount)
{
    const rgba l = lut3D(table, size, p);
    p.red = mix(l.red, p.red, amount);
    p.green = mix(l.green, p.green, amount);
    p.blue = mix(l.blue, p.blue, amount);
}

// Rec. 709 luma raised to 1/1.477, soft-light blended into each channel by `amount`.
// The caller skips the stage unless amount > 0.
inline void crunch(rgba& p, float amount)
{
    p = toRgba(chain::crunch<Scalar>(toRgb(p), amount), p.alpha);
}

// c = clamp(c + light + (1 - (c + light)) * lift).
inline float printerLightsLift(float c, float light, float lift)
{
    return chain::printerLightsLift<Scalar>(c, light, lift);
}

inline float gain(float c, float g)
{
    return chain::gain<Scalar>(c, g);
}

// c = clamp(0 if c is 0, else powf(c, exponent)); an exponent of exactly 1 or a c of exactly 1
// skips the call.
inline float power(float c, float exponent)
{
    return chain::power<Scalar>(c, exponent);
}

// Temperature then subtractive colour: d = 1 - clamp(c * temperature); c = 1 - clamp(d * cmy).
inline float temperatureCmy(float c, float temperature, float cmy)
{
    return chain::temperatureCmy<Scalar>(c, temperature, cmy);
}

// luma + k * (c - luma) with Rec. 601 weights.
inline void saturation(rgba& p, float k)
{
    p = toRgba(chain::saturation<Scalar>(toRgb(p), k), p.alpha);
}

// Contrast: mix(pixel, per-channel 1D lookup, intensity).
inline void contrast(rgba& p, const float* table, std::uint32_t size, float intensity)
{
    const float tr = lut1D(table, size, 0, p.red);
    const float tg = lut1D(table, size, 1, p.green);
    const float tb = lut1D(table, size, 2, p.blue);
    p.red = mix(p.red, tr, intensity);
    p.green = mix(p.green, tg, intensity);
    p.blue = mix(p.blue, tb, intensity);
}

// A 3D LUT stage: mix(pixel, lut3D(pixel), intensity).
inline void lutStage(rgba& p, const float* table, std::uint32_t size, float intensity)
{
    const rgba l = lut3D(table, size, p);
    p.red = mix(p.red, l.red, intensity);
    p.green = mix(p.green, l.green, intensity);
    p.blue = mix(p.blue, l.blue, intensity);
}

// Byte offset of pixel (x, y) in an image of `byteSize` bytes, or -1 when it lies outside.
inline std::int64_t imageOffset(std::uint32_t byteSize, std::int32_t x, std::int32_t y,
                                std::int32_t width)
{
    if (x < 0 || y < 0 || x >= width) return -1;
    const std::int64_t offset = 4 * (std::int64_t(y) * width + x);
    return offset + 4 <= std::int64_t(byteSize) ? offset : -1;
}

// The test picture's colour at (x, y), each byte b read as b / 255.
inline void testImage(rgba& p, const std::uint8_t* image, std::uint32_t byteSize, std::int32_t x,
                      std::int32_t y, std::int32_t width)
{
    const std::int64_t o = imageOffset(byteSize, x, y, width);
    if (o < 0) return;
    p.red = float(image[o]) / 255.0f;
    p.green = float(image[o + 1]) / 255.0f;
    p.blue = float(image[o + 2]) / 255.0f;
}

// The zones guide replaces the colour wherever its alpha byte is not 0 (no blending).
inline void zonesGuide(rgba& p, const std::uint8_t* image, std::uint32_t byteSize, std::int32_t x,
                       std::int32_t y, std::int32_t width)
{
    const std::int64_t o = imageOffset(byteSize, x, y, width);
    if (o < 0 || image[o + 3] == 0) return;
    p.red = float(image[o]) / 255.0f;
    p.green = float(image[o + 1]) / 255.0f;
    p.blue = float(image[o + 2]) / 255.0f;
}

// ---------------------------------------------------------------------------------------------
// One-pixel forms of the chain (see chain::gradeColour). A form holds the pixel's red, green and
// blue as its value type V and applies the operations of ChainMath-inl.h in their order; the SSE2
// form keeps the three channels in vector lanes, which round exactly like scalar
// single-precision operations, so both forms give bit-identical results (NaN payloads aside).

// Plain scalar code: chain's formulas on one float per channel.
struct ScalarLanes {
    using V = rgba;

    static V load(const rgba& p) { return p; }
    static rgba toRgba(const V& v) { return v; }
    static V fromRgba(const rgba& p) { return p; }

    static V lut3D(const float* table, std::uint32_t size, const V& p)
    {
        return lut3DScalar(table, size, p);
    }

    // Printer lights and lift, gain, gamma, temperature and subtractive colour, push/pull; the
    // exponents are powerExponent of the gamma and push/pull controls.
    static V closedForm(V p, const float* lights, const float* lift, const float* gains,
                        const float* gammaExponent, const float* temperature, const float* cmy,
                        float pushPullExponent)
    {
        float* ch[3] = {&p.red, &p.green, &p.blue};
        for (int c = 0; c < 3; ++c)
            *ch[c] = chain::closedForm<Scalar>(*ch[c], lights[c], lift[c], gains[c], gammaExponent[c],
                                               temperature[c], cmy[c], pushPullExponent);
        return p;
    }

    static V crunch(V p, float amount)
    {
        pixelmath::crunch(p, amount);
        return p;
    }

    static V saturation(V p, float k)
    {
        pixelmath::saturation(p, k);
        return p;
    }

    // Saturation 0 (k = 1) on channels in 0..1 or NaN.
    static V saturationNeutral(V p) { return saturation(p, 1.0f); }

    static V contrast(V p, const float* table, std::uint32_t size, float intensity)
    {
        pixelmath::contrast(p, table, size, intensity);
        return p;
    }

    // a * (1 - k) + b * k per channel.
    static V mix(const V& a, const V& b, float k)
    {
        return V{pixelmath::mix(a.red, b.red, k), pixelmath::mix(a.green, b.green, k),
                 pixelmath::mix(a.blue, b.blue, k), a.alpha};
    }

    static V testImage(V p, const std::uint8_t* image, std::uint32_t byteSize, std::int32_t x, std::int32_t y,
                       std::int32_t width)
    {
        pixelmath::testImage(p, image, byteSize, x, y, width);
        return p;
    }

    static V zonesGuide(V p, const std::uint8_t* image, std::uint32_t byteSize, std::int32_t x, std::int32_t y,
                        std::int32_t width)
    {
        pixelmath::zonesGuide(p, image, byteSize, x, y, width);
        return p;
    }
};

#if defined(TINTWELL_PIXELMATH_SSE2)
// Lanes 0..2 red, green, blue; lane 3 starts at 0 and is never read back.
struct Sse2Lanes {
    using V = __m128;

    static V load(const rgba& p) { return detail::loadRgb(p); }
    static rgba toRgba(V v) { return detail::toRgba(v); }
    // From values just written one by one: built in registers, not reloaded from memory.
    static V fromRgba(const rgba& p) { return _mm_setr_ps(p.red, p.green, p.blue, 0.0f); }

    static V lut3D(const float* table, std::uint32_t size, V p)
    {
        return detail::lut3DLanes(table, size, p);
    }

    static V clamp01(V v) { return _mm_max_ps(_mm_setzero_ps(), _mm_min_ps(_mm_set1_ps(1.0f), v)); }

    // pixelmath::power(c, exponent) per lane, for c already in 0..1 or NaN (so the final clamp
    // changes only powf's results). Only the lanes that need it call powf.
    static V power(V c, V exponent)
    {
        const V one = _mm_set1_ps(1.0f);
        const V isZero = _mm_cmpeq_ps(c, _mm_setzero_ps());
        const V skip = _mm_or_ps(_mm_or_ps(isZero, _mm_cmpeq_ps(c, one)), _mm_cmpeq_ps(exponent, one));
        const unsigned call = ~unsigned(_mm_movemask_ps(skip)) & 7u;
        if (call == 0) return _mm_andnot_ps(isZero, c);
        return powerCalls(c, exponent, isZero, call);
    }

    // The lanes of `call` through powf. Out of line: a neutral chain never comes here, and
    // keeping the calls out of the caller keeps its registers free of call clobbers.
    [[gnu::noinline]] static V powerCalls(V c, V exponent, V isZero, unsigned call)
    {
        alignas(16) float cs[4], es[4];
        _mm_store_ps(cs, c);
        _mm_store_ps(es, exponent);
        for (int i = 0; i < 3; ++i)
            if (call & (1u << i)) cs[i] = powf(cs[i], es[i]);
        return _mm_andnot_ps(isZero, clamp01(_mm_load_ps(cs)));
    }

    static V closedForm(V c, const float* lights, const float* lift, const float* gains,
                        const float* gammaExponent, const float* temperature, const float* cmy,
                        float pushPullExponent)
    {
        const V one = _mm_set1_ps(1.0f);
        const V lightsV = detail::load3(lights), liftV = detail::load3(lift), gainsV = detail::load3(gains);
        const V gammaV = detail::load3(gammaExponent), temperatureV = detail::load3(temperature);
        const V cmyV = detail::load3(cmy);
        // Every control exactly neutral (chain::closedFormIsNeutral, tested on all three lanes at
        // once; lane 3 of the ones is 0).
        const __m128i ones = _mm_castps_si128(one);
        const __m128i off = _mm_or_si128(
            _mm_or_si128(_mm_castps_si128(_mm_or_ps(lightsV, liftV)),
                         _mm_xor_si128(_mm_castps_si128(gainsV), ones)),
            _mm_or_si128(_mm_or_si128(_mm_xor_si128(_mm_castps_si128(gammaV), ones),
                                      _mm_xor_si128(_mm_castps_si128(temperatureV), ones)),
                         _mm_xor_si128(_mm_castps_si128(cmyV), ones)));
        if ((_mm_movemask_ps(_mm_castsi128_ps(_mm_cmpeq_epi32(off, _mm_setzero_si128()))) & 7) == 7 &&
            pushPullExponent == 1.0f)
            return closedFormNeutral(c);

        c = _mm_add_ps(c, lightsV);
        c = clamp01(_mm_add_ps(c, _mm_mul_ps(_mm_sub_ps(one, c), liftV)));
        c = clamp01(_mm_mul_ps(c, gainsV));
        c = power(c, gammaV);
        const V density = _mm_sub_ps(one, clamp01(_mm_mul_ps(c, temperatureV)));
        c = _mm_sub_ps(one, clamp01(_mm_mul_ps(density, cmyV)));
        return power(c, _mm_set1_ps(pushPullExponent));
    }

    // chain::closedFormNeutral on the three lanes.
    static V closedFormNeutral(V c)
    {
        const V one = _mm_set1_ps(1.0f);
        const V c1 = _mm_add_ps(c, _mm_setzero_ps());
        const V c2 = clamp01(_mm_add_ps(c1, _mm_mul_ps(c1, _mm_setzero_ps())));
        return _mm_sub_ps(one, _mm_sub_ps(one, c2));
    }

    // The luma power is one scalar powf; the soft-light blend runs lane by lane.
    [[gnu::noinline]] static V crunch(V c, float amount)
    {
        alignas(16) float cs[4];
        _mm_store_ps(cs, c);
        const float y = 0.2126f * cs[0] + 0.7152f * cs[1] + 0.0722f * cs[2];
        const V l = _mm_set1_ps(powf(y, kCrunchExponent));
        const V c2 = _mm_mul_ps(_mm_set1_ps(2.0f), c);
        const V s = _mm_sub_ps(_mm_add_ps(_mm_mul_ps(c, c), _mm_mul_ps(c2, l)),
                               _mm_mul_ps(_mm_mul_ps(c, c2), l));
        return _mm_add_ps(c, _mm_mul_ps(_mm_sub_ps(s, c), _mm_set1_ps(amount)));
    }

    // lut1D per lane (lane k reads column k), then mix with the intensity.
    static V contrast(V c, const float* table, std::uint32_t size, float intensity)
    {
        const std::int32_t last = std::int32_t(size - 1u);
        const V one = _mm_set1_ps(1.0f);
        // c > 0 ? min(c, 1) : 0, NaN giving 0.
        const V v = _mm_and_ps(_mm_cmpgt_ps(c, _mm_setzero_ps()), _mm_min_ps(c, one));
        const V x = _mm_mul_ps(v, _mm_set1_ps(float(size - 1u)));
        const __m128i i = _mm_cvttps_epi32(x);
        const V f = _mm_sub_ps(x, _mm_cvtepi32_ps(i));
        const __m128i below = _mm_cmplt_epi32(i, _mm_set1_epi32(last));
        // The next entry is read only where it exists; it is used only where f is not 0.
        const __m128i next = _mm_sub_epi32(i, below);
        const V interpolate = _mm_and_ps(_mm_castsi128_ps(below), _mm_cmpneq_ps(f, _mm_setzero_ps()));
        alignas(16) std::int32_t is[4], ns[4];
        _mm_store_si128(reinterpret_cast<__m128i*>(is), i);
        _mm_store_si128(reinterpret_cast<__m128i*>(ns), next);
        const V lo = _mm_setr_ps(table[3 * is[0]], table[3 * is[1] + 1], table[3 * is[2] + 2], 0.0f);
        const V hi = _mm_setr_ps(table[3 * ns[0]], table[3 * ns[1] + 1], table[3 * ns[2] + 2], 0.0f);
        const V lerp = _mm_add_ps(lo, _mm_mul_ps(f, _mm_sub_ps(hi, lo)));
        const V t = _mm_or_ps(_mm_and_ps(interpolate, lerp), _mm_andnot_ps(interpolate, lo));
        return mix(c, t, intensity);
    }

    // Column by column: lane i of column j is the coefficient of channel j in output i.
    static V saturation(V c, float k)
    {
        const V kv = _mm_set1_ps(k);
        const V fromR = _mm_add_ps(_mm_mul_ps(_mm_setr_ps(0.701f, -0.299f, -0.299f, 0.0f), kv),
                                   _mm_set1_ps(0.299f));
        const V fromG = _mm_add_ps(_mm_mul_ps(_mm_setr_ps(-0.587f, 0.413f, -0.587f, 0.0f), kv),
                                   _mm_set1_ps(0.587f));
        const V fromB = _mm_add_ps(_mm_mul_ps(_mm_setr_ps(-0.114f, -0.114f, 0.886f, 0.0f), kv),
                                   _mm_set1_ps(0.114f));
        const V r = _mm_shuffle_ps(c, c, _MM_SHUFFLE(0, 0, 0, 0));
        const V g = _mm_shuffle_ps(c, c, _MM_SHUFFLE(1, 1, 1, 1));
        const V b = _mm_shuffle_ps(c, c, _MM_SHUFFLE(2, 2, 2, 2));
        return _mm_add_ps(_mm_add_ps(_mm_mul_ps(r, fromR), _mm_mul_ps(g, fromG)), _mm_mul_ps(b, fromB));
    }

    // k = 1 gives the exact identity matrix, and r * 1 + g * 0 + b * 0 is r for channels in 0..1
    // (no -0): only a NaN, which the zeros carry into every channel, changes anything.
    static V saturationNeutral(V c)
    {
        if ((_mm_movemask_ps(_mm_cmpunord_ps(c, c)) & 7) == 0) return c;
        return saturation(c, 1.0f);
    }

    static V mix(V a, V b, float k)
    {
        const V kv = _mm_set1_ps(k);
        return _mm_add_ps(_mm_mul_ps(a, _mm_sub_ps(_mm_set1_ps(1.0f), kv)), _mm_mul_ps(b, kv));
    }

    static V testImage(V p, const std::uint8_t* image, std::uint32_t byteSize, std::int32_t x, std::int32_t y,
                       std::int32_t width)
    {
        rgba q = toRgba(p);
        pixelmath::testImage(q, image, byteSize, x, y, width);
        return fromRgba(q);
    }

    static V zonesGuide(V p, const std::uint8_t* image, std::uint32_t byteSize, std::int32_t x, std::int32_t y,
                        std::int32_t width)
    {
        rgba q = toRgba(p);
        pixelmath::zonesGuide(q, image, byteSize, x, y, width);
        return fromRgba(q);
    }
};
using DefaultLanes = Sse2Lanes;
#else
using DefaultLanes = ScalarLanes;
#endif

// ---------------------------------------------------------------------------------------------
// The whole chain on one pixel (chain::gradeColour); Lanes chooses scalar or vector evaluation,
// both give the same bits. The output alpha is the input's.

template <class Lanes, class P>
[[gnu::always_inline]] inline rgba gradePixelWith(const rgba& in, const P& p, std::int32_t x,
                                                  std::int32_t y, std::int32_t width,
                                                  bool skipOverlays)
{
    rgba out = Lanes::toRgba(chain::gradeColour<Lanes>(Lanes::load(in), p, x, y, width, skipOverlays));
    out.alpha = in.alpha;
    return out;
}

template <class P>
[[gnu::always_inline]] inline rgba gradePixel(const rgba& in, const P& p, std::int32_t x,
                                              std::int32_t y, std::int32_t width, bool skipOverlays)
{
    return gradePixelWith<DefaultLanes>(in, p, x, y, width, skipOverlays);
}

}  // namespace pixelmath

// The sampler under its plain name, for callers outside the pixelmath namespace.
using pixelmath::lut3D;
