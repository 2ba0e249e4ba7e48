/*
 * Exercises World through its pixel access, its raw bytes and its PF_EffectWorld view: channel
 * order, rounding, the way back from a view, and worlds laid over a caller's buffer. Small sizes
 * and uneven strides make addressing mistakes show.
 */
#include "hosts/World.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

namespace {

using hosts::PixelFormat;
using hosts::World;

TEST(World, StoresChannelsInTheFormatsOrder)
{
    struct Row {
        PixelFormat format;
        int redOffset;    // in channels
        int alphaOffset;
    };
    const Row rows[] = {
        {PixelFormat::ARGB8, 1, 0},  {PixelFormat::ARGB16, 1, 0}, {PixelFormat::ARGBFloat, 1, 0},
        {PixelFormat::BGRA8, 2, 3},  {PixelFormat::BGRA16, 2, 3}, {PixelFormat::BGRAFloat, 2, 3},
    };
    for (const Row& row : rows) {
        // Five bytes of padding make the row length differ from the pixel bytes and put row 1 at
        // an odd offset, and (2, 1) is the last pixel, so both the stride and the column step
        // count.
        World world(row.format, 3, 2, 5);
        EXPECT_EQ(world.rowBytes(), 3 * hosts::bytesPerPixel(row.format) + 5);
        world.set(2, 1, {10, 20, 30, 40});
        EXPECT_EQ(world.get(2, 1), (hosts::Pixel{10, 20, 30, 40})) << hosts::formatName(row.format);
        const std::byte* pixel = world.row(1) + 2 * hosts::bytesPerPixel(row.format);
        const std::size_t channel = hosts::bytesPerChannel(row.format);
        // Reads the bytes without World::get, which would hide an order mistake that set and get
        // share.
        auto read = [&](int offset) {
            const std::byte* c = pixel + offset * channel;
            if (channel == 1) return float(std::to_integer<std::uint8_t>(*c));
            if (channel == 2) {
                std::uint16_t v;
                std::memcpy(&v, c, 2);
                return float(v);
            }
            float v;
            std::memcpy(&v, c, 4);
            return v;
        };
        EXPECT_EQ(read(row.redOffset), 10) << hosts::formatName(row.format);
        EXPECT_EQ(read(row.alphaOffset), 40) << hosts::formatName(row.format);
    }
}

TEST(World, IntegerChannelsRoundAndClampFloatsPassThrough)
{
    World eight(PixelFormat::ARGB8, 1, 1);
    // -3 clamps to 0 and 300 to 255, while 254.6 rounds up to 255 and 127.4 down to 127.
    eight.set(0, 0, {-3, 254.6f, 300, 127.4f});
    EXPECT_EQ(eight.get(0, 0), (hosts::Pixel{0, 255, 255, 127}));
    World sixteen(PixelFormat::BGRA16, 1, 1);
    sixteen.set(0, 0, {32768, 70000, 0.5f, 1});  // halves go up, the effect's own rule
    EXPECT_EQ(sixteen.get(0, 0), (hosts::Pixel{32768, 65535, 1, 1}));
    World flt(PixelFormat::ARGBFloat, 1, 1);
    flt.set(0, 0, {-0.3f, 1.2f, 0.5f, 1});
    EXPECT_EQ(flt.get(0, 0), (hosts::Pixel{-0.3f, 1.2f, 0.5f, 1}));
}

TEST(World, ViewsLeadBackToTheirWorld)
{
    World world(PixelFormat::ARGB16, 4, 4);
    EXPECT_EQ(World::fromPF(world.pfWorld()), &world);
    // The copy has the same field values but another address, and that alone makes it foreign.
    PF_EffectWorld foreign = *world.pfWorld();
    EXPECT_EQ(World::fromPF(&foreign), nullptr);
    EXPECT_EQ(World::fromPF(nullptr), nullptr);
    // Without columns there are no pixels to point at, whatever the height.
    World empty(PixelFormat::BGRA8, 0, 3);
    EXPECT_EQ(empty.pfWorld()->data, nullptr);
}

// A 2x2 world over the middle of a caller's 4x3 BGRA8 image: its pixels are the image's, its span
// ends with its last pixel, and nothing outside it is written.
TEST(World, OverCallersMemoryReadsAndWritesOnlyItsPixels)
{
    std::vector<std::byte> image(4 * 3 * 4, std::byte{7});
    // Starts 4 + 16 = 20 bytes in, at the image's (1, 1), and keeps the image's 16-byte stride, so
    // the view covers image pixels 5, 6, 9 and 10.
    World view(PixelFormat::BGRA8, 2, 2, image.data() + 4 + 16, 16);
    EXPECT_EQ(view.rowBytes(), 16u);
    EXPECT_EQ(view.bytes().size(), 16u + 8u);
    EXPECT_EQ(view.pfWorld()->data, image.data() + 20);
    EXPECT_EQ(World::fromPF(view.pfWorld()), &view);
    view.set(1, 1, {1, 2, 3, 4});
    EXPECT_EQ(image[4 * (2 * 4 + 2)], std::byte{3});  // blue first, at the image's (2, 2)
    EXPECT_EQ(view.get(0, 0), (hosts::Pixel{7, 7, 7, 7}));
    view.fill({0, 0, 0, 0});
    const auto untouched = [&](std::size_t pixel) { return image[4 * pixel] == std::byte{7}; };
    for (std::size_t p : {0u, 1u, 2u, 3u, 4u, 7u, 8u, 11u}) EXPECT_TRUE(untouched(p)) << p;
    // Two BGRA8 pixels need 8 bytes, so a 4-byte stride is refused.
    EXPECT_THROW(World(PixelFormat::BGRA8, 2, 2, image.data(), 4), std::invalid_argument);  // rows overlap
    EXPECT_THROW(World(PixelFormat::BGRA8, 2, 2, nullptr, 8), std::invalid_argument);
}

}  // namespace
