/*
 * Picks the depth an image is graded at, and puts float pixels on that depth's steps by a round
 * trip through its integer codes.
 */
#include "images/ImageDepth.h"

#include "images/ImageFormats.h"

#include "Pixel/Pixel.h"

#include <cstdint>

namespace tintwell {

namespace {

template <class T>
void roundTo(std::vector<float>& values, float scale)
{
    for (float& v : values)
        v = pixel::toUnit(pixel::quantise<T>(v, scale), scale);
}

} // namespace

Depth defaultDepth(const ImageInfo& info)
{
    // The first colour channel decides alone; the types of the others are not looked at.
    return isEightBit(info.imageSpec.channelformat(info.rgb[0])) ? Depth::Eight : Depth::Float;
}

void roundToDepth(Image& image, Depth depth)
{
    switch (depth) {
    case Depth::Eight: roundTo<std::uint8_t>(image.rgba, pixel::kScale8); break;
    case Depth::Sixteen: roundTo<std::uint16_t>(image.rgba, pixel::kScale16); break;
    case Depth::Float: break;
    }
}

} // namespace tintwell
