#include "Pixel/Pixel.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <array>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <type_traits>

namespace pixel {

namespace {

// Every 8-bit code as a unit float, the bits toUnit gives (a lookup is cheaper than a division).
const std::array<float, 256>& unitOf8()
{
    static const std::array<float, 256> table = [] {
        std::array<float, 256> values{};
        for (int v = 0; v < 256; ++v)
            values[static_cast<std::size_t>(v)] = toUnit(static_cast<std::uint8_t>(v), kScale8);
        return values;
    }();
    return table;
}

// Integer channels to unit floats, 8-bit ones through the table.
template <class T>
struct Reader {
    const std::array<float, 256>& unit8 = unitOf8();
    float operator()(T v) const
    {
        if constexpr (std::is_same_v<T, std::uint8_t>)
            return unit8[v];
        else if constexpr (std::is_same_v<T, std::uint16_t>)
            return toUnit(v, kScale16);
        else
            return v;
    }
};

template <class T>
T write(float f)
{
    if constexpr (std::is_same_v<T, std::uint8_t>)
        return quantise<std::uint8_t>(f, kScale8);
    else if constexpr (std::is_same_v<T, std::uint16_t>)
        return quantise<std::uint16_t>(f, kScale16);
    else
        return f;
}

// Rows of every format are aligned for their channel type (worlds, frames and images are).
template <class In, class Out>
void convertPixels(const std::byte* from, Order fromOrder, std::byte* to, Order toOrder, int width)
{
    const auto* in = reinterpret_cast<const In*>(from);
    auto* out = reinterpret_cast<Out*>(to);
    const Reader<In> read;
    for (int x = 0; x < width; ++x, in += 4, out += 4) {
        if constexpr (std::is_same_v<In, Out>) {
            const In r = in[fromOrder.red], g = in[fromOrder.green], b = in[fromOrder.blue], a = in[fromOrder.alpha];
            out[toOrder.red] = r;
            out[toOrder.green] = g;
            out[toOrder.blue] = b;
            out[toOrder.alpha] = a;
        } else {
            const float r = read(in[fromOrder.red]), g = read(in[fromOrder.green]), b = read(in[fromOrder.blue]),
                        a = read(in[fromOrder.alpha]);
            out[toOrder.red] = write<Out>(r);
            out[toOrder.green] = write<Out>(g);
            out[toOrder.blue] = write<Out>(b);
            out[toOrder.alpha] = write<Out>(a);
        }
    }
}

#if defined(__SSE2__)
// 8-bit RGBA into float BGRA or ARGB, four pixels at a time: each code converted and divided by
// 255 in single precision, the same operations (and bits) as toUnit. Output lane k takes input
// channel Lk.
template <int L0, int L1, int L2, int L3>
int rgba8ToFloat(const std::byte* from, std::byte* to, int width)
{
    const auto* in = reinterpret_cast<const std::uint8_t*>(from);
    auto* out = reinterpret_cast<float*>(to);
    const __m128i zero = _mm_setzero_si128();
    const __m128 scale = _mm_set1_ps(kScale8);
    const auto store = [&](__m128i codes, float* p) {
        const __m128 v = _mm_div_ps(_mm_cvtepi32_ps(codes), scale);
        _mm_storeu_ps(p, _mm_shuffle_ps(v, v, _MM_SHUFFLE(L3, L2, L1, L0)));
    };
    int x = 0;
    for (; x + 4 <= width; x += 4, in += 16, out += 16) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in));
        const __m128i low = _mm_unpacklo_epi8(bytes, zero), high = _mm_unpackhi_epi8(bytes, zero);
        store(_mm_unpacklo_epi16(low, zero), out);
        store(_mm_unpackhi_epi16(low, zero), out + 4);
        store(_mm_unpacklo_epi16(high, zero), out + 8);
        store(_mm_unpackhi_epi16(high, zero), out + 12);
    }
    return x;
}

// Float pixels into another order, a shuffle each: output lane k takes input lane Lk. Each pixel
// is read whole before it is written, so `from` may be `to`. Streaming stores need 16-byte pixels
// at 16-byte addresses, and are fenced before the row is done.
template <int L0, int L1, int L2, int L3>
int shuffleFloats(const std::byte* from, std::byte* to, int width, Store store)
{
    const auto shuffle = [&](auto put) {
        const auto* in = reinterpret_cast<const float*>(from);
        auto* out = reinterpret_cast<float*>(to);
        for (int x = 0; x < width; ++x, in += 4, out += 4) {
            const __m128 v = _mm_loadu_ps(in);
            put(out, _mm_shuffle_ps(v, v, _MM_SHUFFLE(L3, L2, L1, L0)));
        }
    };
    if (store == Store::Streaming && from != to && reinterpret_cast<std::uintptr_t>(to) % 16 == 0) {
        shuffle([](float* p, __m128 v) { _mm_stream_ps(p, v); });
        _mm_sfence();
    } else {
        shuffle([](float* p, __m128 v) { _mm_storeu_ps(p, v); });
    }
    return width;
}

int reorderFloats(const std::byte* from, Order fromOrder, std::byte* to, Order toOrder, int width, Store store)
{
    if (fromOrder == toOrder) {
        if (from != to) std::memmove(to, from, static_cast<std::size_t>(width) * 4 * sizeof(float));
        return width;
    }
    const auto is = [&](Order a, Order b) { return fromOrder == a && toOrder == b; };
    if (is(kRGBA, kBGRA) || is(kBGRA, kRGBA))
        return shuffleFloats<2, 1, 0, 3>(from, to, width, store);
    if (is(kRGBA, kARGB))
        return shuffleFloats<3, 0, 1, 2>(from, to, width, store);
    if (is(kARGB, kRGBA))
        return shuffleFloats<1, 2, 3, 0>(from, to, width, store);
    return 0;
}
#endif

// Pixels converted by a vector path from the start of the row: the rest is the caller's.
int convertFast(const std::byte* from, Format fromFormat, std::byte* to, Format toFormat, int width, Store store)
{
#if defined(__SSE2__)
    if (fromFormat == kRGBA8 && toFormat == kBGRAFloat)
        return rgba8ToFloat<2, 1, 0, 3>(from, to, width);
    if (fromFormat == kRGBA8 && toFormat == kARGBFloat)
        return rgba8ToFloat<3, 0, 1, 2>(from, to, width);
    if (fromFormat.depth == Depth::Float && toFormat.depth == Depth::Float)
        return reorderFloats(from, fromFormat.order, to, toFormat.order, width, store);
#endif
    (void)from, (void)fromFormat, (void)to, (void)toFormat, (void)width, (void)store;
    return 0;
}

template <class In>
void convertFrom(const std::byte* from, Order fromOrder, std::byte* to, Format toFormat, int width)
{
    switch (toFormat.depth) {
    case Depth::Int8:
        return convertPixels<In, std::uint8_t>(from, fromOrder, to, toFormat.order, width);
    case Depth::Int16:
        return convertPixels<In, std::uint16_t>(from, fromOrder, to, toFormat.order, width);
    case Depth::Float:
        return convertPixels<In, float>(from, fromOrder, to, toFormat.order, width);
    }
    throw std::invalid_argument("unknown channel depth");
}

} // namespace

void convertRow(const std::byte* from, Format fromFormat, std::byte* to, Format toFormat, int width, Store store)
{
    const int done = convertFast(from, fromFormat, to, toFormat, width, store);
    from += static_cast<std::size_t>(done) * pixelBytes(fromFormat);
    to += static_cast<std::size_t>(done) * pixelBytes(toFormat);
    width -= done;
    switch (fromFormat.depth) {
    case Depth::Int8:
        return convertFrom<std::uint8_t>(from, fromFormat.order, to, toFormat, width);
    case Depth::Int16:
        return convertFrom<std::uint16_t>(from, fromFormat.order, to, toFormat, width);
    case Depth::Float:
        return convertFrom<float>(from, fromFormat.order, to, toFormat, width);
    }
    throw std::invalid_argument("unknown channel depth");
}

void quantiseRowKeepingAlpha(const float* in, Order order, const std::uint8_t* alpha, std::uint8_t* bytes, int width)
{
    constexpr Order out = kRGBA;
    int x = 0;
#if defined(__SSE2__)
    // Four pixels at a time with the scalar rule's operations in the same order: NaN and
    // negatives to 0 (max keeps its second operand, 0, for NaN), at most 1, times 255, plus 0.5,
    // truncated; so every code equals quantise()'s. Lanes are reordered to red, green, blue, alpha
    // first, and the alpha bytes come from `alpha`.
    if (order == kBGRA || order == kARGB) {
        const __m128 zero = _mm_setzero_ps(), one = _mm_set1_ps(1.0f);
        const __m128 scale = _mm_set1_ps(kScale8), half = _mm_set1_ps(0.5f);
        const __m128i alphaMask = _mm_set1_epi32(static_cast<int>(0xFF000000u));
        const auto code = [&](const float* p) {
            __m128 v = _mm_loadu_ps(p);
            v = order == kBGRA ? _mm_shuffle_ps(v, v, _MM_SHUFFLE(3, 0, 1, 2))   // B G R A -> R G B A
                               : _mm_shuffle_ps(v, v, _MM_SHUFFLE(0, 3, 2, 1));  // A R G B -> R G B A
            v = _mm_min_ps(_mm_max_ps(v, zero), one);
            return _mm_cvttps_epi32(_mm_add_ps(_mm_mul_ps(v, scale), half));
        };
        for (; x + 4 <= width; x += 4, in += 16, bytes += 16, alpha += 16) {
            const __m128i low = _mm_packs_epi32(code(in), code(in + 4));
            const __m128i high = _mm_packs_epi32(code(in + 8), code(in + 12));
            const __m128i rgb = _mm_packus_epi16(low, high);
            const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(alpha));  // before the store
            _mm_storeu_si128(reinterpret_cast<__m128i*>(bytes),
                             _mm_or_si128(_mm_andnot_si128(alphaMask, rgb), _mm_and_si128(alphaMask, a)));
        }
    }
#endif
    for (; x < width; ++x, in += 4, bytes += 4, alpha += 4) {
        const std::uint8_t a = alpha[out.alpha];  // read before the write: the rows may be one
        bytes[out.red] = quantise<std::uint8_t>(in[order.red], kScale8);
        bytes[out.green] = quantise<std::uint8_t>(in[order.green], kScale8);
        bytes[out.blue] = quantise<std::uint8_t>(in[order.blue], kScale8);
        bytes[out.alpha] = a;
    }
}

} // namespace pixel
