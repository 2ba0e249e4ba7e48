// The grading chain's arithmetic, written once for every form that evaluates it.
//
// The formulas are templates over an arithmetic policy O:
//   O::V   a value: one float (the CPU chain's scalar form, one pixel), a vector holding one
//          pixel's three channels (its SSE2 form, one channel per lane), or a vector holding one
//          channel of a gang of pixels (the compute kernel, one pixel per lane)
//   O::M   a comparison result over V (bool, or a lane mask)
//   O::I   table offsets in floats, 32 bits (uint32_t, or int32 lanes)
//   O::MI  a comparison result over I
// with + - * on V and on I, comparisons on V and on I, and the statics
//   set(float) -> V, setI(uint32_t) -> I, select(M, V, V) and selectI(MI, I, I) (m ? a : b),
//   clamp01(V) (the rule below, NaN and -0 kept),
//   toMI(M) -> MI, toM(MI) -> M, andM, orM, butNot (a and not b), notM, anyOf(M) and
//   allOf(M) -> bool,
//   truncate(V) -> I (for V in 0..2^31), toFloat(I) -> V,
//   kNaNCellUnread (true when a form reads no corner of a pixel with a NaN channel, so that its
//   3D cell index may be anything; false makes the index 0, the only one a gather may read),
//   entries(const float* table, I offsets) -> Rgb<V> (the three floats at each offset),
//   neighbours(const float* column, I offsets, MI hasNext) -> Pair<V> (the float at each offset
//   and, where hasNext, the one three floats on, else the first again),
//   pow(V, V) -> V, powExcept(M keep, V c, V e) -> V (c where keep, else pow(c, e); c is in
//   0..1 or NaN, and keep holds where it is 0 or 1),
//   and kOneLane (true when V is one float).
// The element-wise formulas take any policy. Those that mix channels (crunch, saturation, the 3D
// sampler) take a pixel as Rgb<V> and are built from element-wise parts that a form holding a
// pixel in one V calls with channels broadcast or per-lane constants.
// Every form runs the same operations in the same order, each rounded once to single precision
// (every includer builds with -ffp-contract=off), so two forms give the same bits wherever their
// O::pow do. Only the power differs between the CPU chain (powf) and the kernel (a vector power
// within one unit in the last place of powf; see LaneMath-inl.h).
//
// NaN policy: NaN travels through the closed-form stages; a LUT sample of a NaN channel is 0.
// Which NaN (sign, payload) comes out is not specified.
// Clamping: clamp01(v) = 0 if v < 0, else min(v, 1) (so NaN stays NaN, -0 stays -0); only the
// stages that say so clamp. The samplers clamp their input to 0..1.
//
// Table layouts (three floats per entry: red, green, blue):
//   3D: N*N*N entries, entry (r, g, b) at float index 3 * (r + g*N + b*N*N), red fastest.
//   1D: N entries, entry i at float index 3 * i.
//
// Two ways to include this file, never both in one translation unit:
// - plainly: the definitions land in namespace pixelmath::chain, once (pipeline/PixelMath.h);
// - after hwy/highway.h, in a file that hwy/foreach_target.h re-includes per instruction set:
//   they land in pixelmath::HWY_NAMESPACE::chain once per target, compiled for that target.

// Per-target include guard, in Highway's way: it flips with HWY_TARGET_TOGGLE, which stays
// undefined for a plain include.
#if defined(TINTWELL_PIPELINE_CHAIN_MATH_INL_H_) == defined(HWY_TARGET_TOGGLE)
#ifdef TINTWELL_PIPELINE_CHAIN_MATH_INL_H_
#undef TINTWELL_PIPELINE_CHAIN_MATH_INL_H_
#else
#define TINTWELL_PIPELINE_CHAIN_MATH_INL_H_
#endif

#include <bit>
#include <cstdint>

#include "pipeline/FrameConstants.h"

#if defined(HWY_NAMESPACE)
HWY_BEFORE_NAMESPACE();
namespace pixelmath {
namespace HWY_NAMESPACE {
#else
namespace pixelmath {
#endif
namespace chain {

// Red, green and blue (c[0], c[1], c[2]), one policy value each.
template <class V>
struct Rgb {
    V c[3];
};

template <class V>
struct Pair {
    V first, second;
};

// 1/1.477 rounded to single precision.
inline constexpr float kCrunchExponent = float(1.0 / 1.477);  // 0.67704809

// One pixel: plain single-precision scalars.
struct ScalarOps {
    using V = float;
    using M = bool;
    using I = std::uint32_t;
    using MI = bool;
    static constexpr bool kOneLane = true;
    // int32_t(NaN) is undefined, so a NaN channel's cell index is made 0 first.
    static constexpr bool kNaNCellUnread = false;

    static V set(float v) { return v; }
    static I setI(std::uint32_t v) { return v; }
    static V select(M m, V a, V b) { return m ? a : b; }
    static I selectI(MI m, I a, I b) { return m ? a : b; }
    static V clamp01(V v) { return v < 0.0f ? 0.0f : (1.0f < v ? 1.0f : v); }
    static MI toMI(M m) { return m; }
    static M toM(MI m) { return m; }
    static constexpr M andM(M a, M b) { return a && b; }
    static constexpr M orM(M a, M b) { return a || b; }
    static constexpr M butNot(M a, M b) { return a && !b; }
    static constexpr M notM(M a) { return !a; }
    static bool anyOf(M m) { return m; }
    static bool allOf(M m) { return m; }
    static I truncate(V v) { return std::uint32_t(std::int32_t(v)); }
    static V toFloat(I i) { return float(i); }
    static Rgb<V> entries(const float* table, I offset)
    {
        return {{table[offset], table[offset + 1], table[offset + 2]}};
    }
    static Pair<V> neighbours(const float* column, I offset, MI hasNext)
    {
        return {column[offset], column[hasNext ? offset + 3u : offset]};
    }
    static V pow(V x, V y) { return powf(x, y); }
    static V powExcept(M keep, V c, V e) { return keep ? c : powf(c, e); }
};

// ---------------------------------------------------------------------------------------------
// Element-wise formulas

template <class O>
typename O::V clamp01(typename O::V v)
{
    return O::clamp01(v);
}

// a * (1 - k) + b * k.
template <class O>
typename O::V mix(typename O::V a, typename O::V b, typename O::V k)
{
    return a * (O::set(1.0f) - k) + b * k;
}

// c = clamp(c + light + (1 - (c + light)) * lift).
template <class O>
typename O::V printerLightsLift(typename O::V c, typename O::V light, typename O::V lift)
{
    c = c + light;
    c = c + (O::set(1.0f) - c) * lift;
    return clamp01<O>(c);
}

template <class O>
typename O::V gain(typename O::V c, typename O::V g)
{
    return clamp01<O>(c * g);
}

// c = clamp(0 if c is 0, else powf(c, exponent)). An exponent of exactly 1 or a c of exactly 1
// takes c itself, which is exact: powf(c, 1) == c and powf(1, e) == 1 for every e, NaN included.
template <class O>
typename O::V power(typename O::V c, typename O::V exponent)
{
    using V = typename O::V;
    const V zero = O::set(0.0f), one = O::set(1.0f);
    const typename O::M isZero = c == zero;
    const typename O::M keep = O::orM(O::orM(isZero, c == one), exponent == one);
    return O::select(isZero, zero, clamp01<O>(O::powExcept(keep, c, exponent)));
}

// Temperature then subtractive colour: d = 1 - clamp(c * temperature); c = 1 - clamp(d * cmy).
template <class O>
typename O::V temperatureCmy(typename O::V c, typename O::V temperature, typename O::V cmy)
{
    const typename O::V one = O::set(1.0f);
    const typename O::V d = one - clamp01<O>(c * temperature);
    return one - clamp01<O>(d * cmy);
}

// Printer lights and lift, gain, gamma, temperature and subtractive colour, push/pull on one
// channel; the exponents are powerExponent of the gamma and push/pull controls.
template <class O>
typename O::V closedForm(typename O::V c, typename O::V light, typename O::V lift, typename O::V g,
                         typename O::V gammaExponent, typename O::V temperature, typename O::V cmy,
                         typename O::V pushPullExponent)
{
    c = printerLightsLift<O>(c, light, lift);
    c = gain<O>(c, g);
    c = power<O>(c, gammaExponent);
    c = temperatureCmy<O>(c, temperature, cmy);
    return power<O>(c, pushPullExponent);
}

// Whether every closed-form control is exactly neutral: +0 lights and lift (bit for bit), 1 for
// gain, gamma exponent, temperature and cmy, and a push/pull exponent of 1.
inline bool closedFormIsNeutral(const float* lights, const float* lift, const float* gains,
                                const float* gammaExponent, const float* temperature, const float* cmy,
                                float pushPullExponent)
{
    const auto bits = [](float v) { return std::bit_cast<std::uint32_t>(v); };
    const std::uint32_t one = bits(1.0f);
#pragma GCC unroll 16
    for (int c = 0; c < 3; ++c) {
        if ((bits(lights[c]) | bits(lift[c])) != 0 || bits(gains[c]) != one || bits(gammaExponent[c]) != one ||
            bits(temperature[c]) != one || bits(cmy[c]) != one)
            return false;
    }
    return pushPullExponent == 1.0f;
}

// closedForm with every control neutral, in fewer steps with the same bits:
//   c1 = c + 0 is never -0, so lift's c1 + (1 - c1) * 0 equals c1 + c1 * 0 (c1 when finite,
//   NaN from an infinity, as before); the gain (* 1) and a second clamp change nothing; the
//   powers with exponent 1 see no -0 and return their input; temperature and cmy (* 1) keep
//   values in 0..1, leaving 1 - (1 - c).
template <class O>
typename O::V closedFormNeutral(typename O::V c)
{
    const typename O::V zero = O::set(0.0f), one = O::set(1.0f);
    const typename O::V c1 = c + zero;
    const typename O::V c2 = clamp01<O>(c1 + c1 * zero);
    return one - (one - c2);
}

// Crunch's soft-light blend of one channel with the luma power l, by `amount`.
template <class O>
typename O::V softLight(typename O::V c, typename O::V l, typename O::V amount)
{
    const typename O::V c2 = O::set(2.0f) * c;
    const typename O::V s = (c * c + c2 * l) - c * c2 * l;
    return c + (s - c) * amount;
}

// Crunch's luma power: Rec. 709 luma raised to 1/1.477.
template <class O>
typename O::V crunchLuma(const Rgb<typename O::V>& p)
{
    const typename O::V y = O::set(0.2126f) * p.c[0] + O::set(0.7152f) * p.c[1] + O::set(0.0722f) * p.c[2];
    return O::pow(y, O::set(kCrunchExponent));
}

// The luma power soft-light blended into each channel by `amount`.
// The caller skips the stage unless amount > 0.
template <class O>
Rgb<typename O::V> crunch(Rgb<typename O::V> p, typename O::V amount)
{
    const typename O::V l = crunchLuma<O>(p);
#pragma GCC unroll 16
    for (auto& c : p.c) c = softLight<O>(c, l, amount);
    return p;
}

// Saturation as a matrix: output i = sum over inputs j of c_j * (kSaturationSlope[i][j] * k +
// kLuma601[j]), which is luma + k * (c_i - luma) with Rec. 601 weights.
inline constexpr float kLuma601[3] = {0.299f, 0.587f, 0.114f};
inline constexpr float kSaturationSlope[3][3] = {
    {0.701f, -0.587f, -0.114f},
    {-0.299f, 0.413f, -0.114f},
    {-0.299f, -0.587f, 0.886f},
};

// One output of the matrix, summed left to right, from the inputs as that output sees them and
// the slopes of its row (a form holding a pixel in one V passes the inputs broadcast and the
// slopes of every row at once, lane by lane).
template <class O>
typename O::V saturationSum(const typename O::V (&in)[3], const typename O::V (&slope)[3], typename O::V k)
{
    typename O::V sum = in[0] * (slope[0] * k + O::set(kLuma601[0]));
    sum = sum + in[1] * (slope[1] * k + O::set(kLuma601[1]));
    return sum + in[2] * (slope[2] * k + O::set(kLuma601[2]));
}

template <class O>
Rgb<typename O::V> saturation(const Rgb<typename O::V>& p, typename O::V k)
{
    Rgb<typename O::V> out;
#pragma GCC unroll 16
    for (int i = 0; i < 3; ++i) {
        const auto& row = kSaturationSlope[i];
        out.c[i] = saturationSum<O>(p.c, {O::set(row[0]), O::set(row[1]), O::set(row[2])}, k);
    }
    return out;
}

// ---------------------------------------------------------------------------------------------
// LUT samplers

// Linear interpolation of one channel in a 1D table of `size` (N >= 1) entries; `column` is the
// table offset by the channel (0 red, 1 green, 2 blue), whose input the caller passes. The input
// is clamped to 0..1; a NaN input reads entry 0, like a LUT sample of NaN yielding no colour.
// The next entry is read only where it exists and used only where the fraction is not 0.
template <class O>
typename O::V lut1D(const float* column, std::uint32_t size, typename O::V c)
{
    using V = typename O::V;
    using I = typename O::I;
    const V zero = O::set(0.0f), one = O::set(1.0f);
    const V v = O::select(c > zero, O::select(c < one, c, one), zero);
    const V x = v * O::set(float(size - 1u));
    const I i = O::truncate(x);
    const typename O::MI below = i < O::setI(size - 1u);
    const Pair<V> entries = O::neighbours(column, O::setI(3u) * i, below);
    const V lo = entries.first, hi = entries.second;
    const V f = x - O::toFloat(i);
    const typename O::M interpolate = O::andM(O::toM(below), f != zero);
    return O::select(interpolate, lo + f * (hi - lo), lo);
}

// Tetrahedron rows, in test order: descending axis order (0 red, 1 green, 2 blue) per row.
inline constexpr std::uint8_t kNoTetrahedron = 6;
inline constexpr std::uint8_t kTetraAxes[7][3] = {
    {1, 2, 0},  // fg >= fb >= fr
    {2, 0, 1},  // fb >  fr >  fg
    {2, 1, 0},  // fb >  fg >= fr
    {0, 1, 2},  // fr >= fg >  fb
    {1, 0, 2},  // fg >  fr >= fb
    {0, 2, 1},  // fr >= fb >= fg
    {0, 0, 0},  // none: a fraction is NaN
};

template <class M>
struct TetraTests {
    M row[6];
};

// Whether each row's test holds, from the six non-strict comparisons (gb: fg >= fb, and so on).
// x > y is x >= y && !(y >= x), which also holds when either is NaN (all comparisons false), so
// taking the first row that holds reproduces the ordered tests exactly.
template <class O, class M = typename O::M>
constexpr TetraTests<M> tetraTests(M gb, M bg, M br, M rb, M rg, M gr)
{
    return {{
        O::andM(gb, br),
        O::andM(O::butNot(br, rb), O::butNot(rg, gr)),
        O::andM(O::butNot(bg, gb), gr),
        O::andM(rg, O::butNot(gb, bg)),
        O::andM(O::butNot(gr, rg), rb),
        O::andM(rb, bg),
    }};
}

// The first row whose test holds, from comparison bits (bit 0 gb, 1 bg, 2 br, 3 rb, 4 rg, 5 gr).
constexpr std::uint8_t tetraRowOf(unsigned bits)
{
    const auto bit = [bits](unsigned b) { return (bits >> b & 1u) != 0; };
    const TetraTests<bool> t = tetraTests<ScalarOps>(bit(0), bit(1), bit(2), bit(3), bit(4), bit(5));
    for (std::uint8_t row = 0; row < 6; ++row)
        if (t.row[row]) return row;
    return kNoTetrahedron;
}

struct TetraRowTable {
    std::uint8_t row[64];
};

constexpr TetraRowTable makeTetraRowTable()
{
    TetraRowTable t{};
    for (unsigned bits = 0; bits < 64; ++bits) t.row[bits] = tetraRowOf(bits);
    return t;
}

inline constexpr TetraRowTable kTetraRows = makeTetraRowTable();

// The chosen tetrahedron: the fractions along its axes in descending order, the offset step
// along the first axis and the one along the first two (pairStep of the third), and the lanes
// with no tetrahedron (a NaN fraction).
template <class O>
struct Tetrahedron {
    typename O::V fa, fb, fc;
    typename O::I stepA, stepAB;
    typename O::M none;
};

// The tetrahedron along `axes` (a row of kTetraAxes), for one pixel.
template <class O>
Tetrahedron<O> tetrahedronAlong(const std::uint8_t* axes, bool none, const typename O::V* f,
                                const typename O::I* step, const typename O::I* pair)
{
    static_assert(O::kOneLane);
    return {f[axes[0]], f[axes[1]], f[axes[2]], step[axes[0]], pair[axes[2]], none};
}

template <class O>
Tetrahedron<O> chooseTetrahedron(const typename O::V (&f)[3], const typename O::I (&step)[3],
                                 const typename O::I (&pair)[3])
{
    const auto gb = f[1] >= f[2], bg = f[2] >= f[1], br = f[2] >= f[0];
    const auto rb = f[0] >= f[2], rg = f[0] >= f[1], gr = f[1] >= f[0];
    Tetrahedron<O> t;
    if constexpr (O::kOneLane) {
        // One table load picks the row.
        const unsigned bits = unsigned(gb) | unsigned(bg) << 1 | unsigned(br) << 2 | unsigned(rb) << 3 |
                              unsigned(rg) << 4 | unsigned(gr) << 5;
        const std::uint8_t row = kTetraRows.row[bits];
        t = tetrahedronAlong<O>(kTetraAxes[row], row == kNoTetrahedron, f, step, pair);
    } else {
        // Per lane by masks: rows applied from last to first, so the first that holds wins.
        const TetraTests<typename O::M> tests = tetraTests<O>(gb, bg, br, rb, rg, gr);
        constexpr auto& last = kTetraAxes[5];
        t.fa = f[last[0]], t.fb = f[last[1]], t.fc = f[last[2]];
        t.stepA = step[last[0]], t.stepAB = pair[last[2]];
        typename O::M any = tests.row[5];
#pragma GCC unroll 16
        for (int row = 4; row >= 0; --row) {
            const auto m = tests.row[row];
            const auto mi = O::toMI(m);
            const std::uint8_t* axes = kTetraAxes[row];
            t.fa = O::select(m, f[axes[0]], t.fa);
            t.fb = O::select(m, f[axes[1]], t.fb);
            t.fc = O::select(m, f[axes[2]], t.fc);
            t.stepA = O::selectI(mi, step[axes[0]], t.stepA);
            t.stepAB = O::selectI(mi, pair[axes[2]], t.stepAB);
            any = O::orM(any, m);
        }
        t.none = O::notM(any);
    }
    return t;
}

// One axis of a 3D table's cell: the input clamped to 0..1 and scaled by N - 1 (`scale`), its
// truncation lo, the fraction x - lo, and the offset step from lo to lo + 1 along the axis (0 at
// lo = N - 1, `last`). A NaN input's fraction stays NaN and selects no tetrahedron; its lo is 0
// unless O::kNaNCellUnread.
template <class O>
struct AxisCell {
    typename O::V fraction;
    typename O::I lo, step;
};

template <class O>
AxisCell<O> axisCell(typename O::V in, typename O::V scale, typename O::I stride, typename O::I last)
{
    const typename O::V x = clamp01<O>(in) * scale;
    typename O::I lo;
    if constexpr (O::kNaNCellUnread)
        lo = O::truncate(x);
    else
        lo = O::truncate(O::select(x == x, x, O::set(0.0f)));
    return {x - O::toFloat(lo), lo, O::selectI(lo == last, O::setI(0u), stride)};
}

// The offset step along both axes other than axis k: step[k + 1] + step[k + 2] (axes mod 3),
// given those two. With it every corner is one sum away from V000.
template <class O>
typename O::I pairStep(typename O::I next, typename O::I afterNext)
{
    return next + afterNext;
}

// The offsets of the four corners read: V000 at `base`, then one step along the first axis, then
// one along the first two, and V111 (step[0] + pair[0]).
template <class O>
struct TetraCorners {
    typename O::I offset[4];
};

template <class O>
TetraCorners<O> tetraCorners(typename O::I base, const Tetrahedron<O>& t, const typename O::I* step,
                             const typename O::I* pair)
{
    return {{base, base + t.stepA, base + t.stepAB, base + step[0] + pair[0]}};
}

template <class O>
struct TetraWeights {
    typename O::V w[4];
};

template <class O>
TetraWeights<O> tetraWeights(const Tetrahedron<O>& t)
{
    return {{O::set(1.0f) - t.fa, t.fa - t.fb, t.fb - t.fc, t.fc}};
}

// V000*w0 + Va*w1 + Vab*w2 + V111*w3 left to right, on one channel of the corners (or on a pixel
// form's packed channels, with the weights broadcast).
template <class O>
typename O::V tetraSum(const typename O::V (&v)[4], const TetraWeights<O>& w)
{
    return v[0] * w.w[0] + v[1] * w.w[1] + v[2] * w.w[2] + v[3] * w.w[3];
}

// Tetrahedral interpolation in a 3D table of `size` (N >= 1) points per axis: per axis an
// axisCell, the tetrahedron the fractions' order chooses, and the sum of its four corners
// (tetraSum). Any NaN channel gives 0 on all three channels. Offsets are 32-bit: 3 * N^3 must stay
// below 2^31 for the lane forms.
template <class O>
Rgb<typename O::V> sample3D(const float* table, std::uint32_t size, const Rgb<typename O::V>& in)
{
    using V = typename O::V;
    using I = typename O::I;
    const std::uint32_t last = size - 1u;
    const V scale = O::set(float(last));
    const std::uint32_t strides[3] = {3u, 3u * size, 3u * size * size};

    V f[3];
    I step[3];
    I base = O::setI(0u);
#pragma GCC unroll 16
    for (int c = 0; c < 3; ++c) {
        const I stride = O::setI(strides[c]);
        const AxisCell<O> cell = axisCell<O>(in.c[c], scale, stride, O::setI(last));
        f[c] = cell.fraction;
        step[c] = cell.step;
        base = base + cell.lo * stride;
    }

    I pair[3];
#pragma GCC unroll 16
    for (int c = 0; c < 3; ++c) pair[c] = pairStep<O>(step[(c + 1) % 3], step[(c + 2) % 3]);

    const Tetrahedron<O> t = chooseTetrahedron<O>(f, step, pair);
    Rgb<V> out;
    if (O::allOf(t.none)) {
#pragma GCC unroll 16
        for (auto& c : out.c) c = O::set(0.0f);
        return out;
    }
    const TetraCorners<O> corners = tetraCorners<O>(base, t, step, pair);
    const TetraWeights<O> w = tetraWeights<O>(t);
    Rgb<V> v[4];
#pragma GCC unroll 16
    for (int i = 0; i < 4; ++i) v[i] = O::entries(table, corners.offset[i]);
#pragma GCC unroll 16
    for (int k = 0; k < 3; ++k)
        out.c[k] = O::select(t.none, O::set(0.0f), tetraSum<O>({v[0].c[k], v[1].c[k], v[2].c[k], v[3].c[k]}, w));
    return out;
}

// ---------------------------------------------------------------------------------------------
// The whole chain, over a pixel form `Lanes` that holds red, green and blue as Lanes::V (one
// pixel or a gang of pixels) and offers lut3D, mix, crunch, closedForm, saturation,
// saturationNeutral, contrast, testImage and zonesGuide on it (see PixelMath.h and
// LaneMath-inl.h). Alpha is not part of V: the caller keeps the input's.
//
// P is any record with the members of RenderParams by name and type: float lift[3], gamma[3],
// gamutLimit[3], gain[3], temperature[3], printerLights[3], cmy[3], saturation, pushPull, crunch,
// globalBlend, contrastIntensity, negativeIntensity, printIntensity, postIntensity; const float*
// idtLUT, contrastLUT, negativeLUT, printLUT, odtLUT, postLUT, gamutLimitLUT[3], zonesLUT;
// uint32 idtSize, contrastSize, negativeSize, printSize, odtSize, postSize, gamutLimitSize[3],
// zonesSize, testImageSize, zonesGuideImageSize; const uint8_t* testImage, zonesGuideImage.
// P also has `FrameConstants derived`, used when it was derived from P's current controls.
// A stage that is off (size 0, neutral value) costs one test; a power whose exponent or base is
// exactly 1 is not called.

// The LUT stages in groups, out of line: a chain with none of them on (the neutral look) then
// keeps few values live and pays one combined size test per group.

// Gamut limits (pixel * a + L * (1 - a), i.e. mix(L, pixel, a): the two sums commute exactly),
// then the input profile.
template <class Lanes, class P>
[[gnu::noinline]] typename Lanes::V inputStages(typename Lanes::V px, const P& p)
{
    for (int i = 0; i < 3; ++i) {
        if (p.gamutLimitSize[i] != 0)
            px = Lanes::mix(Lanes::lut3D(p.gamutLimitLUT[i], p.gamutLimitSize[i], px), px, p.gamutLimit[i]);
    }
    if (p.idtSize != 0) px = Lanes::lut3D(p.idtLUT, p.idtSize, px);
    return px;
}

// Contrast, negative, print, post-processing, zones.
template <class Lanes, class P>
[[gnu::noinline]] typename Lanes::V lookStages(typename Lanes::V px, const P& p)
{
    if (p.contrastSize != 0) px = Lanes::contrast(px, p.contrastLUT, p.contrastSize, p.contrastIntensity);
    if (p.negativeSize != 0)
        px = Lanes::mix(px, Lanes::lut3D(p.negativeLUT, p.negativeSize, px), p.negativeIntensity);
    if (p.printSize != 0) px = Lanes::mix(px, Lanes::lut3D(p.printLUT, p.printSize, px), p.printIntensity);
    if (p.postSize != 0) px = Lanes::mix(px, Lanes::lut3D(p.postLUT, p.postSize, px), p.postIntensity);
    if (p.zonesSize != 0) px = Lanes::lut3D(p.zonesLUT, p.zonesSize, px);
    return px;
}

// Output profile on the graded pixel and, when the blend needs it, on the ungraded base; then
// the global blend. mix(base, pixel, 1) is the pixel itself for every finite base, so a blend of
// 1 is skipped (and an infinite base cannot turn the graded pixel into NaN).
template <class Lanes, class P>
[[gnu::noinline]] typename Lanes::V outputStages(typename Lanes::V px, typename Lanes::V base, const P& p)
{
    if (p.odtSize != 0) px = Lanes::lut3D(p.odtLUT, p.odtSize, px);
    if (p.globalBlend != 1.0f) {
        if (p.odtSize != 0) base = Lanes::lut3D(p.odtLUT, p.odtSize, base);
        px = Lanes::mix(base, px, p.globalBlend);
    }
    return px;
}

// The chain on red, green and blue of the pixel (or gang) whose first pixel is (x, y) of a
// destination `width` pixels wide; `skipOverlays` leaves out the test picture and zones guide.
template <class Lanes, class P>
[[gnu::always_inline]] inline typename Lanes::V gradeColour(typename Lanes::V px, const P& p, std::int32_t x,
                                                           std::int32_t y, std::int32_t width,
                                                           bool skipOverlays)
{
    using V = typename Lanes::V;
    if ((p.gamutLimitSize[0] | p.gamutLimitSize[1] | p.gamutLimitSize[2] | p.idtSize) != 0)
        px = inputStages<Lanes>(px, p);
    if (p.testImageSize != 0 && !skipOverlays) px = Lanes::testImage(px, p.testImage, p.testImageSize, x, y, width);

    const V base = px;  // the ungraded picture for the output profile and the global blend

    FrameConstants local;
    const FrameConstants* k = &p.derived;
    if (!derivedFrom(*k, p)) [[unlikely]] {
        local = deriveFrameConstants(p);
        k = &local;
    }

    if (p.crunch > 0.0f) px = Lanes::crunch(px, p.crunch);
    px = Lanes::closedForm(px, p.printerLights, p.lift, p.gain, k->gammaExponent, p.temperature, p.cmy,
                           k->pushPullExponent);
    // The closed-form stages leave every channel in 0..1 (no -0) or NaN.
    px = p.saturation == 0.0f ? Lanes::saturationNeutral(px) : Lanes::saturation(px, k->saturationFactor);

    if ((p.contrastSize | p.negativeSize | p.printSize | p.postSize | p.zonesSize) != 0)
        px = lookStages<Lanes>(px, p);
    if (p.odtSize != 0 || p.globalBlend != 1.0f) px = outputStages<Lanes>(px, base, p);

    if (p.zonesGuideImageSize != 0 && !skipOverlays)
        px = Lanes::zonesGuide(px, p.zonesGuideImage, p.zonesGuideImageSize, x, y, width);
    return px;
}

}  // namespace chain
#if defined(HWY_NAMESPACE)
}  // namespace HWY_NAMESPACE
}  // namespace pixelmath
HWY_AFTER_NAMESPACE();
#else
}  // namespace pixelmath
#endif

#endif  // per-target include guard
