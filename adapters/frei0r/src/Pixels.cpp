#include "frei0rmodule/Pixels.h"

#include <algorithm>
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
            pixel::quantiseRowKeepingAlpha(reinterpret_cast<const float*>(world.row(y)), order,
                                           reinterpret_cast<const std::uint8_t*>(alphaFrom) + start,
                                           reinterpret_cast<std::uint8_t*>(frame) + start, world.width());
        }
    });
}

} // namespace tintwell::frei0r
