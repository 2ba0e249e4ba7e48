#include "frei0rmodule/Pixels.h"

#include <algorithm>
#include <stdexcept>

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

// Calls rows(first, end) for bands of rows, one band per thread of the team and the caller.
template <class Rows>
void inBands(int height, kst::ThreadTeam* team, const Rows& rows)
{
    const int bands = std::clamp(team ? static_cast<int>(team->helpers()) + 1 : 1, 1, std::max(1, height));
    if (bands == 1) {
        rows(0, height);
        return;
    }
    team->run([&](std::size_t thread) {
        const int band = static_cast<int>(thread);
        if (band < bands)
            rows(height * band / bands, height * (band + 1) / bands);
    });
}

} // namespace

void frameToWorld(const std::uint32_t* frame, hosts::World& world, kst::ThreadTeam* team)
{
    const pixel::Format format = floatFormat(world);
    const std::size_t frameRow = std::size_t(world.width()) * 4;
    inBands(world.height(), team, [&](int first, int end) {
        const auto* bytes = reinterpret_cast<const std::byte*>(frame) + std::size_t(first) * frameRow;
        for (int y = first; y < end; ++y, bytes += frameRow)
            pixel::convertRow(bytes, pixel::kRGBA8, world.row(y), format, world.width());
    });
}

void worldToFrame(const hosts::World& world, const std::uint32_t* alphaFrom, std::uint32_t* frame,
                  kst::ThreadTeam* team)
{
    const pixel::Order order = floatFormat(world).order;
    const std::size_t frameRow = std::size_t(world.width()) * 4;
    inBands(world.height(), team, [&](int first, int end) {
        for (int y = first; y < end; ++y) {
            const std::size_t start = std::size_t(y) * frameRow;
            pixel::quantiseRowKeepingAlpha(reinterpret_cast<const float*>(world.row(y)), order,
                                           reinterpret_cast<const std::uint8_t*>(alphaFrom) + start,
                                           reinterpret_cast<std::uint8_t*>(frame) + start, world.width());
        }
    });
}

} // namespace tintwell::frei0r
