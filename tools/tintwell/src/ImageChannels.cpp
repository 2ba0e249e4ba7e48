/*
 * Locates each channel inside an interleaved pixel whose channels may differ in type, and converts
 * one channel at a time between strided buffers. A caller adds an offset from the first function
 * to its buffer's start before passing it to the second.
 */
#include "ImageChannels.h"

#include <cstring>

#include <Imath/half.h>

namespace tintwell {

std::vector<std::size_t> channelOffsets(const OIIO::ImageSpec& imageSpec)
{
    std::vector<std::size_t> offsets(static_cast<std::size_t>(imageSpec.nchannels));
    std::size_t at = 0;
    for (int c = 0; c < imageSpec.nchannels; ++c) {
        offsets[static_cast<std::size_t>(c)] = at;
        // Native sizes are summed, so a pixel of half, half, float gives offsets 0, 2 and 4.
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
    // Equal types are copied as bytes, so the stored bits survive, NaN payloads included.
    if (fromType == toType) {
        const std::size_t size = fromType.size();
        each([size](const std::byte* a, std::byte* b) { std::memcpy(b, a, size); });
    } else if (fromType == OIIO::TypeHalf && toType == OIIO::TypeFloat) {
        each([](const std::byte* a, std::byte* b) {
            Imath::half h;
            // memcpy, because a packed channel may lie at an address not aligned for its type.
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
        // The row stride is pixel stride times width, so rows must follow each other without
        // padding.
        OIIO::convert_image(1, width, height, 1, from, fromType, fromPixel, fromPixel * width, OIIO::AutoStride, to,
                            toType, toPixel, toPixel * width, OIIO::AutoStride);
    }
}

} // namespace tintwell
