// The grading chain on a gang of pixels held as SIMD lanes: one vector per channel (structure of
// arrays), one pixel per lane, with the formulas of ChainMath-inl.h.
//
// Include after hwy/highway.h in a file that hwy/foreach_target.h re-includes per instruction set
// (never beside pipeline/PixelMath.h); everything lands in pixelmath::HWY_NAMESPACE::lanes, once
// per target, compiled for that target, and builds with -ffp-contract=off (tw_pixelmath).
//
// Every instruction set gives the same bits: the lane forms use only IEEE single and double
// additions, subtractions, multiplications, divisions, comparisons, exact conversions and exact
// selections (no fused multiply-add, no approximate reciprocal), in the same order.
//
// The power, pow(x, y), is evaluated in double precision as 2^(y * log2 x):
//   log2 x = k + log2 m with x = 2^k * m, m in [sqrt(1/2), sqrt(2)), and
//   log2 m = 2/ln 2 * atanh(s), s = (m - 1) / (m + 1), |s| <= 0.1716, summed to s^15 (the first
//   term left out is below 2^-44 of the sum);
//   2^t = 2^n * 2^f with n = t rounded to an integer, |f| <= 1/2, 2^f by its Taylor series to
//   degree 10 (the rest below 2^-42); both series summed by Estrin's scheme.
// For every result that is a normal or subnormal float, the double value lies within 2^-38 of
// the exact power in relative terms (|t| <= 151 there, so the error of log2 m moves t * ln 2 by at
// most about 150 * 2^-44 * ln 2), so after rounding to single precision the result is within
// 0.5 + 2^-14 units in the last place of the exact power: faithfully rounded, and equal to the
// correctly rounded power unless the exact power lies within 2^-14 units of a rounding midpoint. glibc's powf is within 0.82 units, so the two differ by at most one unit in
// the last place and usually not at all. Zeros, infinities, NaN, negative bases and integer
// exponents follow C's pow.

#if defined(TINTWELL_PIPELINE_LANE_MATH_INL_H_) == defined(HWY_TARGET_TOGGLE)
#ifdef TINTWELL_PIPELINE_LANE_MATH_INL_H_
#undef TINTWELL_PIPELINE_LANE_MATH_INL_H_
#else
#define TINTWELL_PIPELINE_LANE_MATH_INL_H_
#endif

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>

#include <hwy/highway.h>

#include "pipeline/ChainMath-inl.h"

HWY_BEFORE_NAMESPACE();
namespace pixelmath {
namespace HWY_NAMESPACE {
namespace lanes {

namespace hn = hwy::HWY_NAMESPACE;

using D = hn::ScalableTag<float>;
using DI = hn::RebindToSigned<D>;
using VF = hn::Vec<D>;
using VI = hn::Vec<DI>;

// Pixels per gang on this instruction set.
inline std::size_t gangSize()
{
    return hn::Lanes(D());
}

namespace detail {

// The series' coefficients, fixed at compile time: 2 / ((2j + 1) ln 2) of log2 m as an odd series
// in s, and (ln 2)^j / j! of 2^f.
struct PowSeries {
    double log2[8];
    double exp2[11];
};

constexpr PowSeries makePowSeries()
{
    constexpr double ln2 = 0.69314718055994530942;
    PowSeries c{};
    for (int j = 0; j < 8; ++j) c.log2[j] = 2.0 / (double(2 * j + 1) * ln2);
    double term = 1.0;
    for (int j = 0; j < 11; ++j) {
        c.exp2[j] = term;
        term = term * ln2 / double(j + 1);
    }
    return c;
}

inline constexpr PowSeries kPowSeries = makePowSeries();

// The largest power of two below `count` (count >= 3).
constexpr std::size_t estrinSplit(std::size_t count)
{
    std::size_t h = 1;
    while (h * 2 < count) h *= 2;
    return h;
}

constexpr int log2Of(std::size_t h)
{
    int k = 0;
    while (h > 1) h /= 2, ++k;
    return k;
}

// sum of c[j] * x^j for first <= j < first + count, by Estrin's scheme: the lower half plus
// x^h times the upper half, pw[k] holding x^(2^k); the dependent chain is about log2(count)
// steps long instead of count.
template <std::size_t first, std::size_t count, std::size_t n, class VD>
HWY_INLINE VD estrinRange(const double (&c)[n], const VD (&pw)[4])
{
    const hn::DFromV<VD> d;
    if constexpr (count == 1) {
        return hn::Set(d, c[first]);
    } else if constexpr (count == 2) {
        return hn::Set(d, c[first]) + hn::Set(d, c[first + 1]) * pw[0];
    } else {
        constexpr std::size_t h = estrinSplit(count);
        return estrinRange<first, h>(c, pw) + estrinRange<first + h, count - h>(c, pw) * pw[log2Of(h)];
    }
}

// sum of c[j] * x^j for j < n (n <= 16).
template <std::size_t n, class VD>
HWY_INLINE VD estrin(const double (&c)[n], VD x)
{
    static_assert(n >= 1 && n <= 16);
    VD pw[4] = {x, x, x, x};
    pw[1] = x * x;
    pw[2] = pw[1] * pw[1];
    pw[3] = pw[2] * pw[2];
    return estrinRange<0, n>(c, pw);
}

// |x|^y for x a finite positive double (a float widened) and y a float widened; the clamp of the
// exponent to +-200 leaves results outside the float range at 0 or infinity once narrowed.
template <class DD>
HWY_INLINE hn::Vec<DD> powPositive(DD dd, hn::Vec<DD> x, hn::Vec<DD> y)
{
    using VD = hn::Vec<DD>;
    const hn::RebindToUnsigned<DD> du;
    const auto set = [dd](double v) { return hn::Set(dd, v); };

    // x = 2^k * m, m in [1, 2), then in [sqrt(1/2), sqrt(2)).
    const auto bits = hn::BitCast(du, x);
    const VD m1 = hn::BitCast(
        dd, hn::Or(hn::And(bits, hn::Set(du, 0x000FFFFFFFFFFFFFull)), hn::Set(du, 0x3FF0000000000000ull)));
    // The exponent field as a double: its bits under 2^52's exponent, less 2^52.
    const VD field = hn::BitCast(dd, hn::Or(hn::ShiftRight<52>(bits), hn::Set(du, 0x4330000000000000ull))) -
                     set(0x1p52);
    const auto high = m1 > set(1.41421356237309504880);
    const VD m = hn::IfThenElse(high, m1 * set(0.5), m1);
    const VD k = hn::IfThenElse(high, field - set(1022.0), field - set(1023.0));

    const VD s = (m - set(1.0)) / (m + set(1.0));
    const VD z = s * s;
    const VD log2x = k + s * estrin(kPowSeries.log2, z);

    VD t = y * log2x;
    t = hn::IfThenElse(t < set(-200.0), set(-200.0), t);
    t = hn::IfThenElse(t > set(200.0), set(200.0), t);
    // Round to the nearest integer by the 1.5 * 2^52 shift; its low bits then hold n.
    const VD shifted = t + set(0x1.8p52);
    const VD n = shifted - set(0x1.8p52);
    const VD f = t - n;
    const VD p = estrin(kPowSeries.exp2, f);
    // 2^n from n + 1023 in the exponent field (n is in -200..200).
    const auto scaleBits =
        hn::ShiftLeft<52>(hn::BitCast(du, shifted) - hn::Set(du, 0x4338000000000000ull - 1023u));
    return p * hn::BitCast(dd, scaleBits);
}

}  // namespace detail

namespace detail {

// |x|^y narrowed to float, for |x| finite and positive; other lanes hold any value.
template <class DF>
HWY_INLINE hn::Vec<DF> powMagnitude(DF df, hn::Vec<DF> ax, hn::Vec<DF> y)
{
#if HWY_TARGET == HWY_SCALAR
    // Narrowed as the vector targets' conversion does it (this target's DemoteTo saturates at the
    // largest float instead of rounding to infinity); the value is positive or NaN.
    const hn::Rebind<double, DF> dd;
    const double wide = hn::GetLane(powPositive(dd, hn::PromoteTo(dd, ax), hn::PromoteTo(dd, y)));
    const double overflow = 0x1p128 - 0x1p103;  // from here on, rounding to float gives infinity
    return hn::Set(df, wide >= overflow ? std::numeric_limits<float>::infinity() : static_cast<float>(wide));
#else
    const hn::Half<DF> dh;
    const hn::Repartition<double, DF> dd;
    const auto lo = powPositive(dd, hn::PromoteTo(dd, hn::LowerHalf(dh, ax)), hn::PromoteTo(dd, hn::LowerHalf(dh, y)));
    const auto hi = powPositive(dd, hn::PromoteTo(dd, hn::UpperHalf(dh, ax)), hn::PromoteTo(dd, hn::UpperHalf(dh, y)));
    return hn::Combine(df, hn::DemoteTo(dh, hi), hn::DemoteTo(dh, lo));
#endif
}

}  // namespace detail

// pow(x, y) for x in 0..1 but neither 0 nor 1, or NaN, and any y: there it is pow, with only NaN
// to treat apart (an exponent of 0 or an infinity comes out of the arithmetic right, x^0 = 1 even
// for a NaN x). The gamma and push/pull powers, whose input the clamps keep in 0..1, call it for c
// other than 0 and 1.
template <class DF>
hn::Vec<DF> powOfUnit(DF df, hn::Vec<DF> x, hn::Vec<DF> y)
{
    const hn::Vec<DF> r = detail::powMagnitude(df, x, y);
    const auto nan = hn::Or(hn::And(hn::IsNaN(x), y != hn::Zero(df)), hn::IsNaN(y));
    return hn::IfThenElse(nan, hn::Set(df, std::numeric_limits<float>::quiet_NaN()), r);
}

// pow(x, y) per lane as C's powf defines it, within one unit in the last place of powf (see the
// top of this file).
template <class DF>
hn::Vec<DF> pow(DF df, hn::Vec<DF> x, hn::Vec<DF> y)
{
    using V = hn::Vec<DF>;
    const hn::RebindToSigned<DF> di;
    const V zero = hn::Zero(df), one = hn::Set(df, 1.0f);
    const V inf = hn::Set(df, std::numeric_limits<float>::infinity());
    const V ax = hn::Abs(x);

    // |x|^y where |x| is finite and positive; other lanes are replaced below.
    V r = detail::powMagnitude(df, ax, y);

    // 0^y and inf^y.
    const auto negativeY = y < zero;
    r = hn::IfThenElse(ax == zero, hn::IfThenElse(negativeY, inf, zero), r);
    r = hn::IfThenElse(ax == inf, hn::IfThenElse(negativeY, zero, inf), r);

    // A negative base (the sign bit, so -0 too): an odd integer y keeps the sign, a finite base
    // with a y that is not an integer has no real power. Floats from 2^24 on are even integers.
    const V ay = hn::Abs(y);
    const auto small = ay < hn::Set(df, 16777216.0f);
    const auto yi = hn::ConvertTo(di, hn::IfThenElseZero(small, y));
    const auto isInteger = hn::Or(hn::Not(small), hn::ConvertTo(df, yi) == y);
    const auto isOdd = hn::And(hn::RebindMask(df, hn::And(yi, hn::Set(di, 1)) == hn::Set(di, 1)), small);
    const auto negativeBase = hn::RebindMask(df, hn::BitCast(di, x) < hn::Zero(di));
    r = hn::IfThenElse(hn::And(negativeBase, isOdd), hn::Neg(r), r);
    const auto noRealPower = hn::And(hn::And(negativeBase, hn::Not(isInteger)), hn::And(ax < inf, ax > zero));
    const V nan = hn::Set(df, std::numeric_limits<float>::quiet_NaN());
    r = hn::IfThenElse(noRealPower, nan, r);

    r = hn::IfThenElse(hn::Or(hn::IsNaN(x), hn::IsNaN(y)), nan, r);
    // (-1)^+-inf, x^0 and 1^y are 1, NaN or not.
    r = hn::IfThenElse(hn::And(ax == one, ay == inf), one, r);
    r = hn::IfThenElse(hn::Or(y == zero, x == one), one, r);
    return r;
}

// Whether the target has masked 16-byte loads for loadQuads (evaluated per target).
#ifndef TINTWELL_LANE_QUADS
#define TINTWELL_LANE_QUADS (HWY_TARGET == HWY_AVX3 || HWY_TARGET == HWY_AVX3_DL || HWY_TARGET == HWY_AVX2)
#endif

#if TINTWELL_LANE_QUADS

// Four floats from each lane's offset (in floats) of `base`, transposed: out[e] holds float e of
// every lane. keep(lane) gives the lane's load mask (bit e set: float e is read; the others read
// as 0 and are not touched, so a lane may sit at the very end of its table): one masked 16-byte
// load per lane and a transpose, far cheaper than a gather per float.
template <class Keep>
HWY_INLINE void loadQuads(const float* base, VI offsets, Keep keep, VF (&out)[4])
{
    HWY_ALIGN std::int32_t o[hn::MaxLanes(D())];
    hn::Store(offsets, DI(), o);
#if HWY_TARGET == HWY_AVX2
    // Lanes j and j + 4 side by side.
    struct MaskTable {
        alignas(16) std::int32_t mask[16][4];
    };
    static constexpr MaskTable kMasks = [] {
        MaskTable t{};
        for (int m = 0; m < 16; ++m)
            for (int e = 0; e < 4; ++e) t.mask[m][e] = (m >> e & 1) ? -1 : 0;
        return t;
    }();
    const auto at = [&](int lane) {
        return _mm_maskload_ps(base + o[lane], _mm_load_si128(reinterpret_cast<const __m128i*>(kMasks.mask[keep(lane)])));
    };
    __m256 z[4];
#pragma GCC unroll 16
    for (int j = 0; j < 4; ++j) z[j] = _mm256_insertf128_ps(_mm256_castps128_ps256(at(j)), at(j + 4), 1);
    const __m256 t01 = _mm256_unpacklo_ps(z[0], z[1]), t23 = _mm256_unpacklo_ps(z[2], z[3]);
    const __m256 u01 = _mm256_unpackhi_ps(z[0], z[1]), u23 = _mm256_unpackhi_ps(z[2], z[3]);
    const auto low = [](__m256 a, __m256 b) {
        return _mm256_castpd_ps(_mm256_unpacklo_pd(_mm256_castps_pd(a), _mm256_castps_pd(b)));
    };
    const auto high = [](__m256 a, __m256 b) {
        return _mm256_castpd_ps(_mm256_unpackhi_pd(_mm256_castps_pd(a), _mm256_castps_pd(b)));
    };
#else
    // Lanes j, j + 4, j + 8 and j + 12 side by side.
    const auto at = [&](int lane) { return _mm_maskz_loadu_ps(__mmask8(keep(lane)), base + o[lane]); };
    __m512 z[4];
#pragma GCC unroll 16
    for (int j = 0; j < 4; ++j) {
        __m512 v = _mm512_castps128_ps512(at(j));
        v = _mm512_insertf32x4(v, at(j + 4), 1);
        v = _mm512_insertf32x4(v, at(j + 8), 2);
        z[j] = _mm512_insertf32x4(v, at(j + 12), 3);
    }
    const __m512 t01 = _mm512_unpacklo_ps(z[0], z[1]), t23 = _mm512_unpacklo_ps(z[2], z[3]);
    const __m512 u01 = _mm512_unpackhi_ps(z[0], z[1]), u23 = _mm512_unpackhi_ps(z[2], z[3]);
    const auto low = [](__m512 a, __m512 b) {
        return _mm512_castpd_ps(_mm512_unpacklo_pd(_mm512_castps_pd(a), _mm512_castps_pd(b)));
    };
    const auto high = [](__m512 a, __m512 b) {
        return _mm512_castpd_ps(_mm512_unpackhi_pd(_mm512_castps_pd(a), _mm512_castps_pd(b)));
    };
#endif
    // Within each 16-byte block, (a0 a1 b0 b1) and (a2 a3 b2 b3) give floats 0 and 1 of four
    // lanes, (c0 c1 d0 d1) and (c2 c3 d2 d3) floats 2 and 3.
    out[0] = VF{low(t01, t23)}, out[1] = VF{high(t01, t23)};
    out[2] = VF{low(u01, u23)}, out[3] = VF{high(u01, u23)};
}
#endif

// The three floats of the table entry at each lane's offset (in floats), as one vector per
// channel; each lane reads exactly its 12 bytes.
HWY_INLINE chain::Rgb<VF> entries(const float* table, VI offsets)
{
#if TINTWELL_LANE_QUADS
    VF q[4];
    loadQuads(table, offsets, [](int) { return 0x7; }, q);
    return {{q[0], q[1], q[2]}};
#else
    const D d;
    return {{hn::GatherIndex(d, table, offsets), hn::GatherIndex(d, table + 1, offsets),
             hn::GatherIndex(d, table + 2, offsets)}};
#endif
}

// The floats at each lane's offset in `column` and, where `hasNext`, three floats on (the next
// entry of a 1D table's column); elsewhere the second is the first. Two gathers on AVX-512: a
// quad there costs a mask per lane and a transpose for two floats of its four (measured slower).
struct Neighbours {
    VF at, next;
};

HWY_INLINE Neighbours neighbours(const float* column, VI offsets, hn::Mask<DI> hasNext)
{
#if TINTWELL_LANE_QUADS && HWY_TARGET == HWY_AVX2
    std::uint8_t bits[(hn::MaxLanes(DI()) + 7) / 8];
    hn::StoreMaskBits(DI(), hasNext, bits);
    VF q[4];
    loadQuads(column, offsets, [&](int lane) { return (bits[lane / 8] >> (lane % 8) & 1) ? 0x9 : 0x1; }, q);
    return {q[0], hn::IfThenElse(hn::RebindMask(D(), hasNext), q[3], q[0])};
#else
    const D d;
    const VI next = hn::IfThenElse(hasNext, offsets + hn::Set(DI(), 3), offsets);
    return {hn::GatherIndex(d, column, offsets), hn::GatherIndex(d, column, next)};
#endif
}

// The arithmetic policy of ChainMath-inl.h on full vectors; Power supplies pow and powOfUnit
// (the lane power below, or another for tests).
template <class Power>
struct OpsWith {
    using V = VF;
    using M = hn::Mask<D>;
    using I = VI;
    using MI = hn::Mask<DI>;
    static constexpr bool kOneLane = false;

    static V set(float v) { return hn::Set(D(), v); }
    static I setI(std::uint32_t v) { return hn::Set(DI(), std::int32_t(v)); }
    static V select(M m, V a, V b) { return hn::IfThenElse(m, a, b); }
    static I selectI(MI m, I a, I b) { return hn::IfThenElse(m, a, b); }
    static V clamp01(V v)
    {
#if HWY_TARGET == HWY_SCALAR
        return select(v < set(0.0f), set(0.0f), select(set(1.0f) < v, set(1.0f), v));
#else
        // x86's min(a, b) is a < b ? a : b and max(a, b) is a > b ? a : b, so min(1, v) keeps NaN
        // and -0, and max(0, m) keeps them too: exactly the rule.
        return hn::Max(set(0.0f), hn::Min(set(1.0f), v));
#endif
    }
    static MI toMI(M m) { return hn::RebindMask(DI(), m); }
    static M toM(MI m) { return hn::RebindMask(D(), m); }
    static M andM(M a, M b) { return hn::And(a, b); }
    static M orM(M a, M b) { return hn::Or(a, b); }
    static M butNot(M a, M b) { return hn::AndNot(b, a); }
    static M notM(M a) { return hn::Not(a); }
    static bool anyOf(M m) { return !hn::AllFalse(D(), m); }
    static bool allOf(M m) { return hn::AllTrue(D(), m); }
    // A NaN lane's corners are gathered with the others, so its cell index must be 0.
    static constexpr bool kNaNCellUnread = false;
    // v is in 0..2^31, so the conversion needs none of ConvertTo's care for overflow.
    static I truncate(V v)
    {
#if HWY_TARGET == HWY_AVX3 || HWY_TARGET == HWY_AVX3_DL
        return I{_mm512_cvttps_epi32(v.raw)};
#elif HWY_TARGET == HWY_AVX2
        return I{_mm256_cvttps_epi32(v.raw)};
#elif HWY_TARGET == HWY_SSE4
        return I{_mm_cvttps_epi32(v.raw)};
#else
        return hn::ConvertTo(DI(), v);
#endif
    }
    static V toFloat(I i) { return hn::ConvertTo(D(), i); }
    static chain::Rgb<V> entries(const float* table, I offsets) { return lanes::entries(table, offsets); }
    static chain::Pair<V> neighbours(const float* column, I offsets, MI hasNext)
    {
        const Neighbours n = lanes::neighbours(column, offsets, hasNext);
        return {n.at, n.next};
    }
    static V pow(V x, V y) { return Power::pow(x, y); }
    // c is in 0..1 or NaN (chain::power's input), and keep holds where it is 0 or 1.
    static V powExcept(M keep, V c, V e)
    {
        if (allOf(keep)) return c;
        return select(keep, c, Power::powOfUnit(c, e));
    }
};

struct LanePower {
    static VF pow(VF x, VF y) { return lanes::pow(D(), x, y); }
    static VF powOfUnit(VF x, VF y) { return lanes::powOfUnit(D(), x, y); }
};

using Ops = OpsWith<LanePower>;

// The pixel form of chain::gradeColour for a gang: red, green and blue of kVectors * gangSize()
// pixels of one row, the first at (x, y), pixel i in lane i % gangSize() of vector
// i / gangSize(). Each step runs on every vector of the gang back to back: their chains are
// independent, so the processor overlaps them (one vector's chain of dependent table samples
// would leave most of its execution units idle). Lanes past the end of a partial gang hold any
// finite values (the caller fills them with zeros) and are never stored.
template <class O, int kVectors>
struct GangWith {
    struct V {
        chain::Rgb<VF> v[kVectors];
    };

    static constexpr int vectors() { return kVectors; }

    static V lut3D(const float* table, std::uint32_t size, const V& p)
    {
        V out;
#pragma GCC unroll 16
        for (int k = 0; k < kVectors; ++k) out.v[k] = chain::sample3D<O>(table, size, p.v[k]);
        return out;
    }

    static V mix(const V& a, const V& b, float k)
    {
        const VF kv = O::set(k);
        V out;
#pragma GCC unroll 16
        for (int i = 0; i < kVectors; ++i)
#pragma GCC unroll 16
            for (int c = 0; c < 3; ++c) out.v[i].c[c] = chain::mix<O>(a.v[i].c[c], b.v[i].c[c], kv);
        return out;
    }

    static V crunch(V p, float amount)
    {
        const VF a = O::set(amount);
#pragma GCC unroll 16
        for (auto& v : p.v) v = chain::crunch<O>(v, a);
        return p;
    }

    static V closedForm(V p, const float* lights, const float* lift, const float* gains,
                        const float* gammaExponent, const float* temperature, const float* cmy,
                        float pushPullExponent)
    {
        if (chain::closedFormIsNeutral(lights, lift, gains, gammaExponent, temperature, cmy, pushPullExponent)) {
#pragma GCC unroll 16
            for (auto& v : p.v)
#pragma GCC unroll 16
                for (auto& c : v.c) c = chain::closedFormNeutral<O>(c);
            return p;
        }
        const VF pushPull = O::set(pushPullExponent);
#pragma GCC unroll 16
        for (int c = 0; c < 3; ++c) {
            const VF light = O::set(lights[c]), lifted = O::set(lift[c]), g = O::set(gains[c]);
            const VF gamma = O::set(gammaExponent[c]), t = O::set(temperature[c]), subtract = O::set(cmy[c]);
#pragma GCC unroll 16
            for (auto& v : p.v)
                v.c[c] = chain::closedForm<O>(v.c[c], light, lifted, g, gamma, t, subtract, pushPull);
        }
        return p;
    }

    static V saturation(V p, float k)
    {
        const VF kv = O::set(k);
#pragma GCC unroll 16
        for (auto& v : p.v) v = chain::saturation<O>(v, kv);
        return p;
    }

    // k = 1 gives the exact identity matrix on channels in 0..1 without -0 (the closed-form
    // stages' output): only a NaN, which the zeros carry into every channel, changes anything.
    static V saturationNeutral(const V& p)
    {
        bool anyNaN = false;
        for (const auto& v : p.v)
            anyNaN = anyNaN || O::anyOf(hn::Or(hn::Or(hn::IsNaN(v.c[0]), hn::IsNaN(v.c[1])), hn::IsNaN(v.c[2])));
        return anyNaN ? saturation(p, 1.0f) : p;
    }

    static V contrast(V p, const float* table, std::uint32_t size, float intensity)
    {
        const VF k = O::set(intensity);
#pragma GCC unroll 16
        for (auto& v : p.v)
#pragma GCC unroll 16
            for (int c = 0; c < 3; ++c) v.c[c] = chain::mix<O>(v.c[c], chain::lut1D<O>(table + c, size, v.c[c]), k);
        return p;
    }

    // The test picture's colour where it covers the gang's pixels (pixelmath::imageOffset's rule).
    static V testImage(V p, const std::uint8_t* image, std::uint32_t byteSize, std::int32_t x, std::int32_t y,
                       std::int32_t width)
    {
        const std::int32_t n = std::int32_t(gangSize());
        for (int i = 0; i < kVectors; ++i) {
            Picture q;
            if (!readPicture(image, byteSize, x + i * n, y, width, q)) continue;
            for (int c = 0; c < 3; ++c) p.v[i].c[c] = hn::IfThenElse(q.covered, q.c[c], p.v[i].c[c]);
        }
        return p;
    }

    // The zones guide's colour where it covers the pixel with an alpha byte that is not 0.
    static V zonesGuide(V p, const std::uint8_t* image, std::uint32_t byteSize, std::int32_t x, std::int32_t y,
                        std::int32_t width)
    {
        const std::int32_t n = std::int32_t(gangSize());
        for (int i = 0; i < kVectors; ++i) {
            Picture q;
            if (!readPicture(image, byteSize, x + i * n, y, width, q)) continue;
            const auto opaque = hn::And(q.covered, q.alpha != hn::Zero(D()));
            for (int c = 0; c < 3; ++c) p.v[i].c[c] = hn::IfThenElse(opaque, q.c[c], p.v[i].c[c]);
        }
        return p;
    }

private:
    struct Picture {
        VF c[3];   // bytes / 255
        VF alpha;  // the alpha bytes as they are
        hn::Mask<D> covered;
    };

    // Pixels x.. of row y of an RGBA8 picture `width` pixels wide; false when none lies inside.
    static bool readPicture(const std::uint8_t* image, std::uint32_t byteSize, std::int32_t x, std::int32_t y,
                            std::int32_t width, Picture& out)
    {
        const D d;
        const std::int64_t n = std::int64_t(hn::Lanes(d));
        if (y < 0) return false;
        const std::int64_t first = std::max<std::int64_t>(0, -std::int64_t(x));
        const std::int64_t row = std::int64_t(y) * width + x;
        const std::int64_t end = std::min({n, std::int64_t(width) - x, std::int64_t(byteSize / 4) - row});
        if (end <= first) return false;

        HWY_ALIGN std::uint8_t bytes[4 * hn::MaxLanes(D())] = {};
        std::memcpy(bytes + 4 * first, image + 4 * (row + first), std::size_t(4 * (end - first)));
        const hn::Rebind<std::uint8_t, D> d8;
        hn::Vec<decltype(d8)> r8, g8, b8, a8;
        hn::LoadInterleaved4(d8, bytes, r8, g8, b8, a8);
        const DI di;
        const VF k255 = hn::Set(d, 255.0f);
        out.c[0] = hn::ConvertTo(d, hn::PromoteTo(di, r8)) / k255;
        out.c[1] = hn::ConvertTo(d, hn::PromoteTo(di, g8)) / k255;
        out.c[2] = hn::ConvertTo(d, hn::PromoteTo(di, b8)) / k255;
        out.alpha = hn::ConvertTo(d, hn::PromoteTo(di, a8));
        out.covered = hn::AndNot(hn::FirstN(d, std::size_t(first)), hn::FirstN(d, std::size_t(end)));
        return true;
    }
};

// Two vectors per gang: enough independent work to keep a core's units busy.
using Gang = GangWith<Ops, 2>;

}  // namespace lanes
}  // namespace HWY_NAMESPACE
}  // namespace pixelmath
HWY_AFTER_NAMESPACE();

#endif  // per-target include guard
