#include "frei0rmodule/Pixels.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <stdexcept>
#include <thread>
#include <vector>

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

} // namespace

void frameToWorld(const std::uint32_t* frame, hosts::World& world, int threads)
{
    const Order order = orderOf(world.format());
    const std::array<float, 256>& unit = unitValues();
    inBands(world.height(), threads, [&](int first, int end) {
        const auto* bytes = reinterpret_cast<const std::uint8_t*>(frame) + std::size_t(first) * world.width() * 4;
        for (int y = first; y < end; ++y) {
            auto* out = reinterpret_cast<float*>(world.row(y));
            for (int x = 0; x < world.width(); ++x, bytes += 4, out += 4) {
                out[order.red] = unit[bytes[0]];
                out[order.green] = unit[bytes[1]];
                out[order.blue] = unit[bytes[2]];
                out[order.alpha] = unit[bytes[3]];
            }
        }
    });
}

void worldToFrame(const hosts::World& world, const std::uint32_t* alphaFrom, std::uint32_t* frame, int threads)
{
    const Order order = orderOf(world.format());
    inBands(world.height(), threads, [&](int first, int end) {
        const std::size_t start = std::size_t(first) * world.width() * 4;
        const auto* alpha = reinterpret_cast<const std::uint8_t*>(alphaFrom) + start + 3;
        auto* bytes = reinterpret_cast<std::uint8_t*>(frame) + start;
        for (int y = first; y < end; ++y) {
            const auto* in = reinterpret_cast<const float*>(world.row(y));
            for (int x = 0; x < world.width(); ++x, in += 4, bytes += 4, alpha += 4) {
                const std::uint8_t a = *alpha;  // read before the write: the frames may be one buffer
                bytes[0] = quantize(in[order.red]);
                bytes[1] = quantize(in[order.green]);
                bytes[2] = quantize(in[order.blue]);
                bytes[3] = a;
            }
        }
    });
}

} // namespace tintwell::frei0r
