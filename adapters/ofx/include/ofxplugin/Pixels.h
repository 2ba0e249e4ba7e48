#pragma once

// OpenFX images into and out of the host's float worlds. An OpenFX image is rows of RGBA or RGB
// pixels of 8-bit, 16-bit or float channels, its bounds in pixel coordinates (x1, y1 inclusive,
// x2, y2 exclusive), rows bottom up `rowBytes` apart (which may be negative).
//
// In: 8-bit and 16-bit channels become v / 255 and v / 65535, floats are taken as they are (NaN
// and values outside 0..1 included: the effect decides what they mean); RGB reads alpha as 1.
// Pixels of the window outside the source's bounds read as transparent black.
// Out: floats as the effect wrote them; 8-bit and 16-bit channels round half up after clamping to
// 0..1 (NaN gives 0); RGB drops alpha.

#include "hosts/World.h"

#include <cstddef>
#include <memory>

namespace tintwell::ofx {

enum class Depth { Byte, Short, Float };

struct Rect {
    int x1 = 0, y1 = 0, x2 = 0, y2 = 0;
    int width() const { return x2 - x1; }
    int height() const { return y2 - y1; }
    bool contains(const Rect& r) const { return r.x1 >= x1 && r.y1 >= y1 && r.x2 <= x2 && r.y2 <= y2; }
    friend bool operator==(const Rect&, const Rect&) = default;
};

struct ImageView {
    void* data = nullptr;
    Rect bounds;
    long rowBytes = 0;
    Depth depth = Depth::Float;
    int components = 4;  // 4 (RGBA) or 3 (RGB)

    std::byte* pixel(int x, int y) const
    {
        return static_cast<std::byte*>(data) + static_cast<long>(y - bounds.y1) * rowBytes +
               static_cast<long>(x - bounds.x1) * components * bytesPerChannel();
    }
    std::size_t bytesPerChannel() const { return depth == Depth::Byte ? 1 : depth == Depth::Short ? 2 : 4; }
};

// World row r holds window row window.y1 + r. Rows [first, end) of the world; `world` is
// ARGBFloat, BGRAFloat or GPUBGRAFloat of the window's size.
void imageToWorld(const ImageView& source, const Rect& window, hosts::World& world, int first, int end);
// `window` lies within the destination's bounds.
void worldToImage(const hosts::World& world, const Rect& window, const ImageView& destination, int first, int end);
// The same from a world that covers `area` (world row r is area row area.y1 + r), which holds the
// window: rows [first, end) of the window. The world may lie over the destination's own rows
// (worldOver): they then change order in place.
void worldToImage(const hosts::World& world, const Rect& area, const Rect& window, const ImageView& destination,
                  int first, int end);

// Whether a world can lie over the image's rows: float RGBA, rows a whole number of pixels apart
// with the window's bottom row first in memory (rowBytes > 0).
bool holdsWorldRows(const ImageView& image);
// A world of `format` over the window of an image that holds world rows; world row r is window
// row window.y1 + r, as imageToWorld fills it.
std::unique_ptr<hosts::World> worldOver(const ImageView& image, const Rect& window, hosts::PixelFormat format);

} // namespace tintwell::ofx
