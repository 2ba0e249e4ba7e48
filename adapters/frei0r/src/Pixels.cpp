#include "frei0rmodule/Pixels.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <thread>
#include <vector>

namespace tintwell::frei0r {

namespace {

// The storage of a frame's world: float channels only.
pixel::Format floatFormat(const hosts::World& world)
{
    const pixel::Format format = hosts::pixelFormat(world.format());
    if (format.depth != pixel::Depth::Float)
        throw std::invalid_argument("frames go through float worlds only");
    return format;
}

// Calls rows(first, end) for bands of rows, one band per thread.
template <class Rows>
void inBands(int height, int threads, const Rows& rows)
{
    const int bands = std::clamp(threads, 1, std::max(1, height));
    std::vector<std::jthread> helpers;
    helpers.reserve(static_cast<std::size_t>(bands - 1));
    for (int band = 1; band < bands; ++band)
        helpers.emplace_back(
            [&rows, band, bands, height] { rows(height * band / bands, height * (band + 1) / bands); });
    rows(0, height / bands);
}

// One row of `width` world pixels (channels at `order`) into frame bytes, alpha taken from
// `alpha` (the input frame's row, which may be `bytes` itself).
void quantizeRow(const float* in, const pixel::Order& order, const std::uint8_t* alpha, std::uint8_t* bytes, int width)
{
    constexpr pixel::Order out = pixel::kRGBA;
    int x = 0;
#if defined(__SSE2__)
    // Four pixels at a time with the scalar rule's operations in the same order: NaN and
    // negatives to 0 (max keeps its second operand, 0, for NaN), at most 1, times 255, plus 0.5,
    // truncated; so every code equals quantize()'s. Lanes are reordered to red, green, blue, alpha
    // first, and the alpha bytes come from the input frame.
    if (order == pixel::kBGRA || order == pixel::kARGB) {
        const __m128 zero = _mm_setzero_ps(), one = _mm_set1_ps(1.0f);
        const __m128 scale = _mm_set1_ps(pixel::kScale8), half = _mm_set1_ps(0.5f);
        const __m128i alphaMask = _mm_set1_epi32(static_cast<int>(0xFF000000u));
        const auto code = [&](const float* p) {
            __m128 v = _mm_loadu_ps(p);
            v = order == pixel::kBGRA ? _mm_shuffle_ps(v, v, _MM_SHUFFLE(3, 0, 1, 2))   // B G R A -> R G B A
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
        const std::uint8_t a = alpha[out.alpha];  // read before the write: the frames may be one buffer
        bytes[out.red] = quantize(in[order.red]);
        bytes[out.green] = quantize(in[order.green]);
        bytes[out.blue] = quantize(in[order.blue]);
        bytes[out.alpha] = a;
    }
}

} // namespace

void frameToWorld(const std::uint32_t* frame, hosts::World& world, int threads)
{
    const pixel::Format format = floatFormat(world);
    const std::size_t frameRow = std::size_t(world.width()) * 4;
    inBands(world.height(), threads, [&](int first, int end) {
        const auto* bytes = reinterpret_cast<const std::byte*>(frame) + std::size_t(first) * frameRow;
        for (int y = first; y < end; ++y, bytes += frameRow)
            pixel::convertRow(bytes, pixel::kRGBA8, world.row(y), format, world.width());
    });
}

void worldToFrame(const hosts::World& world, const std::uint32_t* alphaFrom, std::uint32_t* frame, int threads)
{
    const pixel::Order order = floatFormat(world).order;
    const std::size_t frameRow = std::size_t(world.width()) * 4;
    inBands(world.height(), threads, [&](int first, int end) {
        for (int y = first; y < end; ++y) {
            const std::size_t start = std::size_t(y) * frameRow;
            quantizeRow(reinterpret_cast<const float*>(world.row(y)), order,
                        reinterpret_cast<const std::uint8_t*>(alphaFrom) + start,
                        reinterpret_cast<std::uint8_t*>(frame) + start, world.width());
        }
    });
}

} // namespace tintwell::frei0r
