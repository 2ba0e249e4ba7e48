#include "ofxplugin/Pixels.h"

#include "Pixel/Pixel.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <type_traits>
#include <stdexcept>

namespace tintwell::ofx {

namespace {

using pixel::Order;

// The world's channel order, from the pixel model; the session renders float worlds only.
Order orderOf(hosts::PixelFormat format)
{
    const pixel::Format f = hosts::pixelFormat(format);
    if (f.depth != pixel::Depth::Float)
        throw std::invalid_argument("images go through float worlds only");
    return f.order;
}

// OpenFX integer images use every code of their type: 8-bit of 255, 16-bit of 65535.
template <class T>
constexpr float kFullScale = std::is_same_v<T, std::uint8_t> ? pixel::kScale8 : pixel::kScale16File;

template <class T>
float unit(T v)
{
    if constexpr (std::is_same_v<T, float>)
        return v;
    else
        return pixel::toUnit(v, kFullScale<T>);
}

template <class T>
T quantize(float v)
{
    if constexpr (std::is_same_v<T, float>)
        return v;
    else
        return pixel::quantise<T>(v, kFullScale<T>);
}

// Pixels [x1, x2) of image row y into `out` (the world row's pixels from x1 on).
template <class T>
void readPixels(const ImageView& source, int y, int x1, int x2, const Order& order, float* out)
{
    const T* in = reinterpret_cast<const T*>(source.pixel(x1, y));
    const int n = source.components;
    for (int x = x1; x < x2; ++x, in += n, out += 4) {
        out[order.red] = unit(in[0]);
        out[order.green] = unit(in[1]);
        out[order.blue] = unit(in[2]);
        out[order.alpha] = n == 4 ? unit(in[3]) : 1.0f;
    }
}

// Worlds larger than the largest last-level cache a core reaches (96 MiB) are written past the
// caches: such a world is gone from them by the time the effect reads it, and streaming stores
// save the reads of what they overwrite (a 4K float frame, 127 MiB: 3 ms of 96 in the render action).
constexpr std::size_t kStreamedWorldBytes = std::size_t{96} << 20;

template <class T>
void readRow(const ImageView& source, int y, int x1, int x2, const Order& order, float* out, pixel::Store store)
{
    // The window's part inside the source's bounds is read; the rest is transparent black.
    const Rect& b = source.bounds;
    const int first = (y >= b.y1 && y < b.y2) ? std::clamp(b.x1, x1, x2) : x2;
    const int end = (y >= b.y1 && y < b.y2) ? std::clamp(b.x2, first, x2) : x2;
    std::fill(out, out + 4 * (first - x1), 0.0f);
    std::fill(out + 4 * (end - x1), out + 4 * (x2 - x1), 0.0f);
    if (end <= first)
        return;
    float* inside = out + 4 * (first - x1);
    if constexpr (std::is_same_v<T, float>) {
        if (source.components == 4) {
            pixel::convertRow(source.pixel(first, y), pixel::kRGBAFloat, reinterpret_cast<std::byte*>(inside),
                              {order, pixel::Depth::Float}, end - first, store);
            return;
        }
    }
    readPixels<T>(source, y, first, end, order, inside);
}

template <class T>
void writeRow(const float* in, const Order& order, const ImageView& destination, int y, int x1, int x2)
{
    T* out = reinterpret_cast<T*>(destination.pixel(x1, y));
    const int n = destination.components;
    if constexpr (std::is_same_v<T, float>) {
        if (n == 4) {
            pixel::convertRow(reinterpret_cast<const std::byte*>(in), {order, pixel::Depth::Float},
                              reinterpret_cast<std::byte*>(out), pixel::kRGBAFloat, x2 - x1);
            return;
        }
    }
    for (int x = x1; x < x2; ++x, in += 4, out += n) {
        out[0] = quantize<T>(in[order.red]);
        out[1] = quantize<T>(in[order.green]);
        out[2] = quantize<T>(in[order.blue]);
        if (n == 4)
            out[3] = quantize<T>(in[order.alpha]);
    }
}

} // namespace

void imageToWorld(const ImageView& source, const Rect& window, hosts::World& world, int first, int end)
{
    const Order order = orderOf(world.format());
    const pixel::Store store =
        world.bytes().size() > kStreamedWorldBytes ? pixel::Store::Streaming : pixel::Store::Cached;
    for (int r = first; r < end; ++r) {
        auto* out = reinterpret_cast<float*>(world.row(r));
        const int y = window.y1 + r;
        switch (source.depth) {
        case Depth::Byte:
            readRow<std::uint8_t>(source, y, window.x1, window.x2, order, out, store);
            break;
        case Depth::Short:
            readRow<std::uint16_t>(source, y, window.x1, window.x2, order, out, store);
            break;
        case Depth::Float:
            readRow<float>(source, y, window.x1, window.x2, order, out, store);
            break;
        }
    }
}

void worldToImage(const hosts::World& world, const Rect& window, const ImageView& destination, int first, int end)
{
    worldToImage(world, window, window, destination, first, end);
}

void worldToImage(const hosts::World& world, const Rect& area, const Rect& window, const ImageView& destination,
                  int first, int end)
{
    const Order order = orderOf(world.format());
    for (int r = first; r < end; ++r) {
        const int y = window.y1 + r;
        const auto* in = reinterpret_cast<const float*>(world.row(y - area.y1)) + 4 * (window.x1 - area.x1);
        switch (destination.depth) {
        case Depth::Byte:
            writeRow<std::uint8_t>(in, order, destination, y, window.x1, window.x2);
            break;
        case Depth::Short:
            writeRow<std::uint16_t>(in, order, destination, y, window.x1, window.x2);
            break;
        case Depth::Float:
            writeRow<float>(in, order, destination, y, window.x1, window.x2);
            break;
        }
    }
}

bool holdsWorldRows(const ImageView& image)
{
    constexpr long kPixelBytes = 4 * sizeof(float);
    return image.depth == Depth::Float && image.components == 4 && image.rowBytes > 0 &&
           image.rowBytes % kPixelBytes == 0;
}

std::unique_ptr<hosts::World> worldOver(const ImageView& image, const Rect& window, hosts::PixelFormat format)
{
    return std::make_unique<hosts::World>(format, window.width(), window.height(), image.pixel(window.x1, window.y1),
                                          static_cast<std::size_t>(image.rowBytes));
}

} // namespace tintwell::ofx
