/*
 * Finds where each channel sits inside a packed native pixel, and moves one channel at a time
 * between two interleaved buffers, changing its data type on the way. Callers add a channel's
 * offset to the buffer start and pass the whole pixel's size as the stride, so each step lands on
 * the same channel of the next pixel. Values go through memcpy because a packed channel need not
 * be aligned for its type.
 */
#include "images/ImageChannels.h"

#include "Pixel/Pixel.h"

#include <cstdint>
#include <cstring>

#include <Imath/half.h>

namespace tintwell {

namespace {

// One integer code of a file as a unit float, and back, by the pixel model's rule.
template <class T>
void toUnit(const std::byte* from, std::byte* to, float scale)
{
    T code;
    std::memcpy(&code, from, sizeof code);
    const float f = pixel::toUnit(code, scale);
    std::memcpy(to, &f, sizeof f);
}

template <class T>
void quantise(const std::byte* from, std::byte* to, float scale)
{
    float f;
    std::memcpy(&f, from, sizeof f);
    const T code = pixel::quantise<T>(f, scale);
    std::memcpy(to, &code, sizeof code);
}

} // namespace

// A running sum of channel sizes: three half channels followed by a float give 0, 2, 4 and 6, so
// that float starts off a 4-byte boundary.
std::vector<std::size_t> channelOffsets(const OIIO::ImageSpec& imageSpec)
{
    std::vector<std::size_t> offsets(static_cast<std::size_t>(imageSpec.nchannels));
    std::size_t at = 0;
    for (int c = 0; c < imageSpec.nchannels; ++c) {
        offsets[static_cast<std::size_t>(c)] = at;
        // With true, each channel counts at its own stored size; otherwise all would count at the
        // spec's common format and mixed-type offsets would be wrong.
        at += imageSpec.channel_bytes(c, true);
    }
    return offsets;
}

void convertChannel(const std::byte* from, OIIO::TypeDesc fromType, OIIO::stride_t fromPixel, std::byte* to,
                    OIIO::TypeDesc toType, OIIO::stride_t toPixel, int width, int height)
{
    const std::size_t pixels = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
    const auto each = [&](auto convert) {
        for (std::size_t i = 0; i < pixels; ++i)
            convert(from + static_cast<std::ptrdiff_t>(i) * fromPixel, to + static_cast<std::ptrdiff_t>(i) * toPixel);
    };
    // Tested first so that equal types are copied bit for bit, with no rounding or clamping, which
    // keeps carried channels exact.
    if (fromType == toType) {
        const std::size_t size = fromType.size();
        each([size](const std::byte* a, std::byte* b) { std::memcpy(b, a, size); });
    } else if (fromType == OIIO::TypeUInt8 && toType == OIIO::TypeFloat) {
        each([](const std::byte* a, std::byte* b) { toUnit<std::uint8_t>(a, b, pixel::kScale8); });
    } else if (fromType == OIIO::TypeFloat && toType == OIIO::TypeUInt8) {
        each([](const std::byte* a, std::byte* b) { quantise<std::uint8_t>(a, b, pixel::kScale8); });
    } else if (fromType == OIIO::TypeUInt16 && toType == OIIO::TypeFloat) {
        each([](const std::byte* a, std::byte* b) { toUnit<std::uint16_t>(a, b, pixel::kScale16File); });
    } else if (fromType == OIIO::TypeFloat && toType == OIIO::TypeUInt16) {
        each([](const std::byte* a, std::byte* b) { quantise<std::uint16_t>(a, b, pixel::kScale16File); });
    } else if (fromType == OIIO::TypeHalf && toType == OIIO::TypeFloat) {
        each([](const std::byte* a, std::byte* b) {
            Imath::half h;
            std::memcpy(&h, a, sizeof h);
            const float f = h;
            std::memcpy(b, &f, sizeof f);
        });
    } else if (fromType == OIIO::TypeFloat && toType == OIIO::TypeHalf) {
        each([](const std::byte* a, std::byte* b) {
            float f;
            std::memcpy(&f, a, sizeof f);
            const Imath::half h(f);
            std::memcpy(b, &h, sizeof h);
        });
    } else {
        // Passed as a one-channel image: the pixel stride skips the neighbouring channels, and a
        // row is exactly width pixels long.
        OIIO::convert_image(1, width, height, 1, from, fromType, fromPixel, fromPixel * width, OIIO::AutoStride, to,
                            toType, toPixel, toPixel * width, OIIO::AutoStride);
    }
}

} // namespace tintwell
