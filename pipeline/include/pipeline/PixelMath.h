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

// The arithmetic policy of ChainMath-inl.h on one pixel held in an SSE2 vector: red, green and
// blue in lanes 0..2, one channel per lane, and lane 3 carried along, never read back (it may
// hold anything, so masks are tested on lanes 0..2 only). SSE2's single-precision operations
// round exactly like scalar ones, so every element-wise formula gives the scalar form's bits.
// A table read in lane k takes channel k of its entry: neighbours reads float offset + k of the
// table (the caller passes the table itself, not one column). The chain never needs pow of a
// whole pixel: crunch's one luma power is a scalar.
struct Sse2Ops {
    // GCC vector types (__m128's element type without its aliasing attribute, which template
    // arguments drop): + - * and comparisons are single SSE2 instructions.
    using V = float __attribute__((vector_size(16)));
    using I = std::int32_t __attribute__((vector_size(16)));  // also the comparisons' masks
    using M = I;
    using MI = I;
    static constexpr bool kOneLane = false;
    // A NaN channel truncates to INT_MIN; lut3DLanes returns before reading any corner then.
    static constexpr bool kNaNCellUnread = true;

    static V set(float v) { return _mm_set1_ps(v); }
    static I setI(std::uint32_t v) { return I(_mm_set1_epi32(std::int32_t(v))); }
    static V select(M m, V a, V b) { return V((I(a) & m) | (I(b) & ~m)); }
    static I selectI(MI m, I a, I b) { return (a & m) | (b & ~m); }
    // min(1, v) keeps NaN and -0, and max(0, m) keeps them too: exactly chain::clamp01.
    static V clamp01(V v) { return _mm_max_ps(_mm_setzero_ps(), _mm_min_ps(_mm_set1_ps(1.0f), v)); }
    static MI toMI(M m) { return m; }
    static M toM(MI m) { return m; }
    static M andM(M a, M b) { return a & b; }
    static M orM(M a, M b) { return a | b; }
    static M butNot(M a, M b) { return a & ~b; }
    static M notM(M a) { return ~a; }
    static unsigned lanes(M m) { return unsigned(_mm_movemask_ps(V(m))) & 7u; }
    static bool anyOf(M m) { return lanes(m) != 0; }
    static bool allOf(M m) { return lanes(m) == 7u; }
    static I truncate(V v) { return I(_mm_cvttps_epi32(v)); }
    static V toFloat(I i) { return _mm_cvtepi32_ps(__m128i(i)); }
    static chain::Pair<V> neighbours(const float* table, I offsets, MI hasNext)
    {
        alignas(16) std::int32_t at[4], next[4];
        _mm_store_si128(reinterpret_cast<__m128i*>(at), __m128i(offsets));
        _mm_store_si128(reinterpret_cast<__m128i*>(next), __m128i(offsets + (hasNext & setI(3u))));
        return {_mm_setr_ps(table[at[0]], table[at[1] + 1], table[at[2] + 2], 0.0f),
                _mm_setr_ps(table[next[0]], table[next[1] + 1], table[next[2] + 2], 0.0f)};
    }
    static V powExcept(M keep, V c, V e)
    {
        const unsigned call = ~lanes(keep) & 7u;
        return call == 0 ? c : powLanes(c, e, call);
    }

    // powf on the lanes of `call`. Out of line: a neutral chain never comes here, and keeping the
    // calls out of the caller keeps its registers free of call clobbers.
    [[gnu::noinline]] static V powLanes(V c, V e, unsigned call)
    {
        alignas(16) float cs[4], es[4];
        _mm_store_ps(cs, c);
        _mm_store_ps(es, e);
        for (int i = 0; i < 3; ++i)
            if (call & (1u << i)) cs[i] = powf(cs[i], es[i]);
        return _mm_load_ps(cs);
    }
};

// Lane k of v in every lane.
template <int k>
inline __m128 broadcast(__m128 v)
{
    return _mm_shuffle_ps(v, v, _MM_SHUFFLE(k, k, k, k));
}

// The axes of the first row of chain::kTetraAxes whose test holds, and whether there is none,
// indexed by two SSE comparison masks: bit 0 fr>=fg, 1 fg>=fb, 2 fb>=fr (f >= f rotated), bit 3
// fg>=fr, 4 fb>=fg, 5 fr>=fb (rotated >= f), which are chain::tetraRowOf's bits 4, 0, 2, 5, 1 and
// 3. One load gives the whole choice.
struct TetraChoice {
    std::uint8_t axes[3];
    bool none;
};

struct TetraChoiceTable {
    TetraChoice choice[64];
};

constexpr TetraChoiceTable makeTetraChoiceTable()
{
    constexpr unsigned kBitOf[6] = {16u, 1u, 4u, 32u, 2u, 8u};
    TetraChoiceTable t{};
    for (unsigned m = 0; m < 64; ++m) {
        unsigned bits = 0;
        for (int b = 0; b < 6; ++b)
            if (m >> b & 1u) bits |= kBitOf[b];
        const std::uint8_t row = chain::tetraRowOf(bits);
        const auto& axes = chain::kTetraAxes[row];
        t.choice[m] = {{axes[0], axes[1], axes[2]}, row == chain::kNoTetrahedron};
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

// chain::sample3D on a pixel held in lanes 0..2 (lane 3 ignored); the result's lane 3 is 0. The
// three axes' cells lane by lane, the tetrahedron and its corners as scalars, and the corners'
// sum on the three channels at once.
inline __m128 lut3DLanes(const float* table, std::uint32_t size, __m128 in)
{
    using O = Sse2Ops;
    using Scalar = chain::ScalarOps;
    const std::uint32_t last = size - 1u;
    // Lane 3's stride is 0, so its step is 0 whatever it holds.
    const O::I stride = {3, std::int32_t(3u * size), std::int32_t(3u * size * size), 0};
    const chain::AxisCell<O> cell = chain::axisCell<O>(in, O::set(float(last)), stride, O::setI(last));

    const __m128 f = cell.fraction;
    const __m128 rotated = _mm_shuffle_ps(f, f, _MM_SHUFFLE(3, 0, 2, 1));  // fg, fb, fr
    const unsigned masks = (unsigned(_mm_movemask_ps(_mm_cmpge_ps(f, rotated))) & 7u) |
                           (unsigned(_mm_movemask_ps(_mm_cmpge_ps(rotated, f))) & 7u) << 3;
    // Lane k: the step along the two axes other than k.
    const O::I pair = chain::pairStep<O>(O::I(_mm_shuffle_epi32(__m128i(cell.step), _MM_SHUFFLE(3, 0, 2, 1))),
                                         O::I(_mm_shuffle_epi32(__m128i(cell.step), _MM_SHUFFLE(3, 1, 0, 2))));
    alignas(16) float fs[4];
    alignas(16) std::uint32_t los[4], steps[4], pairs[4];
    _mm_store_ps(fs, f);
    _mm_store_si128(reinterpret_cast<__m128i*>(los), __m128i(cell.lo));
    _mm_store_si128(reinterpret_cast<__m128i*>(steps), __m128i(cell.step));
    _mm_store_si128(reinterpret_cast<__m128i*>(pairs), __m128i(pair));
    const std::uint32_t base = 3u * los[0] + 3u * size * los[1] + 3u * size * size * los[2];

    const TetraChoice& choice = kTetraChoices.choice[masks];
    const chain::Tetrahedron<Scalar> t =
        chain::tetrahedronAlong<Scalar>(choice.axes, choice.none, fs, steps, pairs);
    if (t.none) return _mm_setzero_ps();
    const chain::TetraCorners<Scalar> corners = chain::tetraCorners<Scalar>(base, t, steps, pairs);
    const chain::TetraWeights<Scalar> w = chain::tetraWeights<Scalar>(t);
    return chain::tetraSum<O>({load3(table + corners.offset[0]), load3(table + corners.offset[1]),
                               load3(table + corners.offset[2]), load3(table + corners.offset[3])},
                              {{O::set(w.w[0]), O::set(w.w[1]), O::set(w.w[2]), O::set(w.w[3])}});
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
    using Ops = detail::Sse2Ops;

    static V load(const rgba& p) { return detail::loadRgb(p); }
    static rgba toRgba(V v) { return detail::toRgba(v); }
    // From values just written one by one: built in registers, not reloaded from memory.
    static V fromRgba(const rgba& p) { return _mm_setr_ps(p.red, p.green, p.blue, 0.0f); }

    static V lut3D(const float* table, std::uint32_t size, V p)
    {
        return detail::lut3DLanes(table, size, p);
    }

    static V closedForm(V c, const float* lights, const float* lift, const float* gains,
                        const float* gammaExponent, const float* temperature, const float* cmy,
                        float pushPullExponent)
    {
        const V lightsV = detail::load3(lights), liftV = detail::load3(lift), gainsV = detail::load3(gains);
        const V gammaV = detail::load3(gammaExponent), temperatureV = detail::load3(temperature);
        const V cmyV = detail::load3(cmy);
        // Every control exactly neutral (chain::closedFormIsNeutral, tested on all three lanes at
        // once; lane 3 of the ones is 0).
        const __m128i ones = _mm_castps_si128(_mm_set1_ps(1.0f));
        const __m128i off = _mm_or_si128(
            _mm_or_si128(_mm_castps_si128(_mm_or_ps(lightsV, liftV)),
                         _mm_xor_si128(_mm_castps_si128(gainsV), ones)),
            _mm_or_si128(_mm_or_si128(_mm_xor_si128(_mm_castps_si128(gammaV), ones),
                                      _mm_xor_si128(_mm_castps_si128(temperatureV), ones)),
                         _mm_xor_si128(_mm_castps_si128(cmyV), ones)));
        if ((_mm_movemask_ps(_mm_castsi128_ps(_mm_cmpeq_epi32(off, _mm_setzero_si128()))) & 7) == 7 &&
            pushPullExponent == 1.0f)
            return chain::closedFormNeutral<Ops>(c);
        return chain::closedForm<Ops>(c, lightsV, liftV, gainsV, gammaV, temperatureV, cmyV,
                                      Ops::set(pushPullExponent));
    }

    // The luma power is one scalar powf; the soft-light blend runs lane by lane.
    [[gnu::noinline]] static V crunch(V c, float amount)
    {
        alignas(16) float cs[4];
        _mm_store_ps(cs, c);
        const V l = Ops::set(chain::crunchLuma<Scalar>(chain::Rgb<float>{{cs[0], cs[1], cs[2]}}));
        return chain::softLight<Ops>(c, l, Ops::set(amount));
    }

    // lut1D per lane (lane k reads column k), then mix with the intensity.
    static V contrast(V c, const float* table, std::uint32_t size, float intensity)
    {
        return mix(c, chain::lut1D<Ops>(table, size, c), intensity);
    }

    // Every output at once: lane i of slope[j] is row i's slope for input j.
    static V saturation(V c, float k)
    {
        const auto& s = chain::kSaturationSlope;
        return chain::saturationSum<Ops>({detail::broadcast<0>(c), detail::broadcast<1>(c), detail::broadcast<2>(c)},
                                         {_mm_setr_ps(s[0][0], s[1][0], s[2][0], 0.0f),
                                          _mm_setr_ps(s[0][1], s[1][1], s[2][1], 0.0f),
                                          _mm_setr_ps(s[0][2], s[1][2], s[2][2], 0.0f)},
                                         Ops::set(k));
    }

    // k = 1 gives the exact identity matrix, and r * 1 + g * 0 + b * 0 is r for channels in 0..1
    // (no -0): only a NaN, which the zeros carry into every channel, changes anything.
    static V saturationNeutral(V c)
    {
        if ((_mm_movemask_ps(_mm_cmpunord_ps(c, c)) & 7) == 0) return c;
        return saturation(c, 1.0f);
    }

    static V mix(V a, V b, float k) { return chain::mix<Ops>(a, b, Ops::set(k)); }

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
