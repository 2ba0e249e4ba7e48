#pragma once

// OpenFX images as the float RGBA rows the engine grades. An OpenFX image is rows of RGBA or RGB
// pixels of 8-bit, 16-bit or float channels, its bounds in pixel coordinates (x1, y1 inclusive,
// x2, y2 exclusive), rows bottom up `rowBytes` apart (which may be negative).
//
// Rows of a window: row r holds the window's row y1 + r, so the engine's first row is the
// window's lowest, in an image as in a row buffer.
//
// Float RGBA images whose rows lie a whole number of pixels apart are graded where they lie
// (floatRows). Others go through a buffer of the window's rows, read and written by the pixel
// model (Pixel/Pixel.h):
// In: 8-bit and 16-bit channels become v / 255 and v / 65535, floats are taken as they are (NaN
// and values outside 0..1 included: the effect decides what they mean); RGB reads alpha as 1.
// Pixels of the window outside the source's bounds read as transparent black.
// Out: floats as the effect wrote them; 8-bit and 16-bit channels round half up after clamping to
// 0..1 (NaN gives 0); RGB drops alpha.

#include "tintwell/Engine.h"

#include <cstddef>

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

// Whether the engine can grade `window` of `image` in the image's own memory: float RGBA holding
// the window, rows a whole number of pixels apart (either way) from an aligned first pixel.
bool holdsFloatRows(const ImageView& image, const Rect& window);
// The engine's image over `window` of an image that holds float rows.
tw_image floatRows(const ImageView& image, const Rect& window);

// Rows [first, end) of `window` from `source` into `rows` (window.width() RGBA pixels a row).
void imageToRows(const ImageView& source, const Rect& window, float* rows, int first, int end);
// Rows [first, end) of `window` from `rows` into `destination`, whose bounds hold the window.
void rowsToImage(const float* rows, const Rect& window, const ImageView& destination, int first, int end);

} // namespace tintwell::ofx
