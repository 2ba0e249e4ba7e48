/*
 * Chooses the pixel format an image is rendered in and moves pixels between the tool's packed RGBA
 * floats and a host world. Both directions go row by row, asking the world for each row's address,
 * so nothing is assumed about the spacing of its rows.
 */
#include "ImageWorld.h"

#include "Errors.h"
#include "ImageFormats.h"

#include "Pixel/Pixel.h"

namespace tintwell {

Depth defaultDepth(const ImageInfo& info)
{
    // The first colour channel alone decides.
    return isEightBit(info.imageSpec.channelformat(info.rgb[0])) ? Depth::Eight : Depth::Float;
}

hosts::PixelFormat worldFormat(Depth depth)
{
    switch (depth) {
    case Depth::Eight: return hosts::PixelFormat::ARGB8;
    case Depth::Sixteen: return hosts::PixelFormat::ARGB16;
    case Depth::Float: break;
    }
    return hosts::PixelFormat::ARGBFloat;
}

void toWorld(const Image& image, hosts::World& world)
{
    // The world is not resized here, so it must already match; fromWorld instead resizes the
    // image.
    if (world.width() != image.width || world.height() != image.height)
        throw ToolError("internal: world and image sizes differ");
    const pixel::Format format = hosts::pixelFormat(world.format());
    for (int y = 0; y < image.height; ++y)
        pixel::convertRow(reinterpret_cast<const std::byte*>(image.rgba.data() + std::size_t(y) * image.width * 4),
                          pixel::kRGBAFloat, world.row(y), format, image.width);
}

void fromWorld(const hosts::World& world, Image& image)
{
    image.width = world.width();
    image.height = world.height();
    // Widened before multiplying, so that large images do not overflow int.
    image.rgba.resize(static_cast<std::size_t>(image.width) * image.height * 4);
    const pixel::Format format = hosts::pixelFormat(world.format());
    for (int y = 0; y < image.height; ++y)
        pixel::convertRow(world.row(y), format,
                          reinterpret_cast<std::byte*>(image.rgba.data() + std::size_t(y) * image.width * 4),
                          pixel::kRGBAFloat, image.width);
}

} // namespace tintwell
