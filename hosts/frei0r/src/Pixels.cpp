/*
 * Converts between packed 8-bit RGBA frames and the four-float pixels of a host world. Both
 * directions look up the channel positions once from the world's format, then go through the world
 * row by row while the frame is read or written as one run of bytes without row padding. The frame
 * pointers carry no size, so the caller must supply width times height pixels of the world.
 */
#include "frei0rmodule/Pixels.h"

#include <array>
#include <cstring>
#include <stdexcept>

namespace tintwell::frei0r {

namespace {

// Float channel positions of a world pixel.
struct Order {
    int red, green, blue, alpha;
};

Order orderOf(hosts::PixelFormat format)
{
    switch (format) {
    case hosts::PixelFormat::ARGBFloat:
        return {1, 2, 3, 0};
    case hosts::PixelFormat::GPUBGRAFloat:
    case hosts::PixelFormat::BGRAFloat:
        return {2, 1, 0, 3};
    default:
        throw std::invalid_argument("frames go through float worlds only");
    }
}

// Builds the table on the first call and shares it afterwards, which replaces a division per
// channel with a lookup; byte 51, for example, maps to 0.2.
const std::array<float, 256>& unitValues()
{
    static const std::array<float, 256> values = [] {
        std::array<float, 256> table{};
        for (int v = 0; v < 256; ++v)
            table[static_cast<std::size_t>(v)] = static_cast<float>(v) / 255.0f;
        return table;
    }();
    return values;
}

} // namespace

void frameToWorld(const std::uint32_t* frame, hosts::World& world)
{
    const Order order = orderOf(world.format());
    const std::array<float, 256>& unit = unitValues();
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(frame);
    for (int y = 0; y < world.height(); ++y) {
        auto* out = reinterpret_cast<float*>(world.row(y));
        for (int x = 0; x < world.width(); ++x, bytes += 4, out += 4) {
            out[order.red] = unit[bytes[0]];
            out[order.green] = unit[bytes[1]];
            out[order.blue] = unit[bytes[2]];
            out[order.alpha] = unit[bytes[3]];
        }
    }
}

// The colours come from the world and the alpha byte from alphaFrom; whatever alpha the world
// holds is ignored.
void worldToFrame(const hosts::World& world, const std::uint32_t* alphaFrom, std::uint32_t* frame)
{
    const Order order = orderOf(world.format());
    // Starts at the fourth byte, so steps of four stay on the alpha channel.
    const auto* alpha = reinterpret_cast<const std::uint8_t*>(alphaFrom) + 3;
    auto* bytes = reinterpret_cast<std::uint8_t*>(frame);
    for (int y = 0; y < world.height(); ++y) {
        const auto* in = reinterpret_cast<const float*>(world.row(y));
        for (int x = 0; x < world.width(); ++x, in += 4, bytes += 4, alpha += 4) {
            const std::uint8_t a = *alpha;  // read before the write: the frames may be one buffer
            bytes[0] = quantize(in[order.red]);
            bytes[1] = quantize(in[order.green]);
            bytes[2] = quantize(in[order.blue]);
            bytes[3] = a;
        }
    }
}

} // namespace tintwell::frei0r
