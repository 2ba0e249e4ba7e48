/*
 * Moves pixels between an Image, whose floats run red, green, blue, alpha, and a host world, whose
 * channel order and sample type follow from its format. toWorld and fromWorld mirror each other
 * case by case, so a channel order or scale changed in one must change in the other. Values are
 * clamped to 0..1 only on the way into the integer formats. worldFormat turns a Depth into the
 * format to allocate, and defaultDepth picks a Depth from the file's own channels.
 */
#include "ImageWorld.h"

#include "Errors.h"
#include "ImageFormats.h"

#include <cmath>

namespace tintwell {

namespace {

float clamp01(float v)
{
    // NaN goes to 0: integer worlds have no NaN.
    return v > 0.0f ? (v < 1.0f ? v : 1.0f) : 0.0f;
}

template <class T>
T quantise(float v, float scale)
{
    // Clamping comes before the cast because an overbright value would wrap: 1.2 * 255 is 306,
    // which a byte holds as 50. Rounding is to nearest, so 0.5 at scale 255 gives 128.
    return static_cast<T>(std::lround(clamp01(v) * scale));
}

} // namespace

Depth defaultDepth(const ImageInfo& info)
{
    // Only the channel graded as red is looked at. Anything that is not eight-bit gets Float,
    // 16-bit integer files included; Sixteen is never chosen here.
    return isEightBit(info.imageSpec.channelformat(info.rgb[0])) ? Depth::Eight : Depth::Float;
}

hosts::PixelFormat worldFormat(Depth depth)
{
    switch (depth) {
    case Depth::Eight: return hosts::PixelFormat::ARGB8;
    case Depth::Sixteen: return hosts::PixelFormat::ARGB16;
    // Float leaves the switch for the return below it, which also gives the function a result on
    // every path.
    case Depth::Float: break;
    }
    return hosts::PixelFormat::ARGBFloat;
}

void toWorld(const Image& image, hosts::World& world)
{
    // The loops take their bounds from the image alone, so a smaller world would be written past
    // its end.
    if (world.width() != image.width || world.height() != image.height)
        throw ToolError("internal: world and image sizes differ");
    using hosts::PixelFormat;
    const PixelFormat format = world.format();
    for (int y = 0; y < image.height; ++y) {
        // The image is packed with no gap between rows, while the world's row address comes from
        // row(y), so both pointers are taken afresh for each row. The cast makes the product
        // std::size_t before it can overflow int.
        const float* src = image.rgba.data() + static_cast<std::size_t>(y) * image.width * 4;
        std::byte* row = world.row(y);
        switch (format) {
        case PixelFormat::ARGB8: {
            auto* dst = reinterpret_cast<std::uint8_t*>(row);
            for (int x = 0; x < image.width; ++x, src += 4, dst += 4) {
                dst[0] = quantise<std::uint8_t>(src[3], 255.0f);
                dst[1] = quantise<std::uint8_t>(src[0], 255.0f);
                dst[2] = quantise<std::uint8_t>(src[1], 255.0f);
                dst[3] = quantise<std::uint8_t>(src[2], 255.0f);
            }
            break;
        }
        case PixelFormat::ARGB16: {
            auto* dst = reinterpret_cast<std::uint16_t*>(row);
            for (int x = 0; x < image.width; ++x, src += 4, dst += 4) {
                // Full scale in this format is 32768, not 65535: 1.0 is stored as 32768 and 0.5 as
                // 16384.
                dst[0] = quantise<std::uint16_t>(src[3], 32768.0f);
                dst[1] = quantise<std::uint16_t>(src[0], 32768.0f);
                dst[2] = quantise<std::uint16_t>(src[1], 32768.0f);
                dst[3] = quantise<std::uint16_t>(src[2], 32768.0f);
            }
            break;
        }
        case PixelFormat::ARGBFloat: {
            auto* dst = reinterpret_cast<float*>(row);
            for (int x = 0; x < image.width; ++x, src += 4, dst += 4) {
                // Floats are only reordered, so negative values, values above 1 and NaN reach the
                // effect unchanged.
                dst[0] = src[3];
                dst[1] = src[0];
                dst[2] = src[1];
                dst[3] = src[2];
            }
            break;
        }
        case PixelFormat::BGRAFloat:
        // Both BGRA formats share one memory layout; red and blue swap places and alpha stays
        // last.
        case PixelFormat::GPUBGRAFloat: {
            auto* dst = reinterpret_cast<float*>(row);
            for (int x = 0; x < image.width; ++x, src += 4, dst += 4) {
                dst[0] = src[2];
                dst[1] = src[1];
                dst[2] = src[0];
                dst[3] = src[3];
            }
            break;
        }
        default:
            throw ToolError("internal: unexpected world format");
        }
    }
}

void fromWorld(const hosts::World& world, Image& image)
{
    using hosts::PixelFormat;
    image.width = world.width();
    image.height = world.height();
    // The image takes the world's size, whatever it held before, so unlike toWorld there is no
    // size to check.
    image.rgba.resize(static_cast<std::size_t>(image.width) * image.height * 4);
    const PixelFormat format = world.format();
    for (int y = 0; y < image.height; ++y) {
        float* dst = image.rgba.data() + static_cast<std::size_t>(y) * image.width * 4;
        const std::byte* row = world.row(y);
        switch (format) {
        case PixelFormat::ARGB8: {
            const auto* src = reinterpret_cast<const std::uint8_t*>(row);
            for (int x = 0; x < image.width; ++x, src += 4, dst += 4) {
                dst[0] = src[1] / 255.0f;
                dst[1] = src[2] / 255.0f;
                dst[2] = src[3] / 255.0f;
                dst[3] = src[0] / 255.0f;
            }
            break;
        }
        case PixelFormat::ARGB16: {
            const auto* src = reinterpret_cast<const std::uint16_t*>(row);
            for (int x = 0; x < image.width; ++x, src += 4, dst += 4) {
                // Samples above 32768 are not clamped and come out above 1.0.
                dst[0] = src[1] / 32768.0f;
                dst[1] = src[2] / 32768.0f;
                dst[2] = src[3] / 32768.0f;
                dst[3] = src[0] / 32768.0f;
            }
            break;
        }
        case PixelFormat::ARGBFloat: {
            const auto* src = reinterpret_cast<const float*>(row);
            for (int x = 0; x < image.width; ++x, src += 4, dst += 4) {
                dst[0] = src[1];
                dst[1] = src[2];
                dst[2] = src[3];
                dst[3] = src[0];
            }
            break;
        }
        case PixelFormat::BGRAFloat:
        case PixelFormat::GPUBGRAFloat: {
            const auto* src = reinterpret_cast<const float*>(row);
            for (int x = 0; x < image.width; ++x, src += 4, dst += 4) {
                dst[0] = src[2];
                dst[1] = src[1];
                dst[2] = src[0];
                dst[3] = src[3];
            }
            break;
        }
        default:
            throw ToolError("internal: unexpected world format");
        }
    }
}

} // namespace tintwell
