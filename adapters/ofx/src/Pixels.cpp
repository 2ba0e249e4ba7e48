/*
 * Moves pixels between a host image (8-bit, 16-bit or float, RGB or RGBA) and rows of RGBA floats.
 * Row 0 of a buffer is the window's y1, and imageToRows and rowsToImage take a half-open range of
 * rows, so ranges that don't overlap touch separate rows. Reading accepts a window that reaches
 * past the source, while writing clips nothing and needs the window inside the destination. An
 * image that passes holdsFloatRows can be described in place by floatRows, with no copy.
 */
#include "ofxplugin/Pixels.h"

#include "Pixel/Pixel.h"

#include <algorithm>
#include <cstdint>
#include <type_traits>

namespace tintwell::ofx {

namespace {

constexpr long kPixelBytes = 4 * sizeof(float);

// OpenFX integer images use every code of their type: 8-bit of 255, 16-bit of 65535.
template <class T>
constexpr float kFullScale = std::is_same_v<T, std::uint8_t> ? pixel::kScale8 : pixel::kScale16File;

template <class T>
float unit(T v)
{
    // Floats pass as they are, so values below 0 or above 1 are kept; quantize does the same on
    // the way out.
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

// Pixels [x1, x2) of image row y into `out` (RGBA floats).
template <class T>
void readPixels(const ImageView& source, int y, int x1, int x2, float* out)
{
    const T* in = reinterpret_cast<const T*>(source.pixel(x1, y));
    const int n = source.components;
    for (int x = x1; x < x2; ++x, in += n, out += 4) {
        out[0] = unit(in[0]);
        out[1] = unit(in[1]);
        out[2] = unit(in[2]);
        // An RGB source has no alpha to read and becomes opaque.
        out[3] = n == 4 ? unit(in[3]) : 1.0f;
    }
}

template <class T>
void readRow(const ImageView& source, int y, int x1, int x2, float* out)
{
    // The window's part inside the source's bounds is read; the rest is transparent black.
    const Rect& b = source.bounds;
    // Source columns 10 to 50 in a window of 0 to 100 give first 10 and end 50: 40 floats are
    // cleared before them and 200 after. On a row outside the source both are x2, so the first
    // fill clears the whole row.
    const int first = (y >= b.y1 && y < b.y2) ? std::clamp(b.x1, x1, x2) : x2;
    // Clamping from first keeps end from falling below it when the source lies wholly beside the
    // window.
    const int end = (y >= b.y1 && y < b.y2) ? std::clamp(b.x2, first, x2) : x2;
    std::fill(out, out + 4 * (first - x1), 0.0f);
    std::fill(out + 4 * (end - x1), out + 4 * (x2 - x1), 0.0f);
    // Leaves before a pixel outside the source's bounds is asked for.
    if (end <= first)
        return;
    float* inside = out + 4 * (first - x1);
    if constexpr (std::is_same_v<T, float>) {
        if (source.components == 4) {
            pixel::convertRow(source.pixel(first, y), pixel::kRGBAFloat, reinterpret_cast<std::byte*>(inside),
                              pixel::kRGBAFloat, end - first);
            return;
        }
    }
    readPixels<T>(source, y, first, end, inside);
}

template <class T>
void writeRow(const float* in, const ImageView& destination, int y, int x1, int x2)
{
    T* out = reinterpret_cast<T*>(destination.pixel(x1, y));
    const int n = destination.components;
    if constexpr (std::is_same_v<T, float>) {
        if (n == 4) {
            pixel::convertRow(reinterpret_cast<const std::byte*>(in), pixel::kRGBAFloat,
                              reinterpret_cast<std::byte*>(out), pixel::kRGBAFloat, x2 - x1);
            return;
        }
    }
    for (int x = x1; x < x2; ++x, in += 4, out += n) {
        out[0] = quantize<T>(in[0]);
        out[1] = quantize<T>(in[1]);
        out[2] = quantize<T>(in[2]);
        // An RGB destination drops the alpha.
        if (n == 4)
            out[3] = quantize<T>(in[3]);
    }
}

} // namespace

bool holdsFloatRows(const ImageView& image, const Rect& window)
{
    // The stride must be whole 16-byte pixels: 1920 pixels in 30720 bytes pass, padded to 30728
    // they don't.
    return image.depth == Depth::Float && image.components == 4 && image.rowBytes % kPixelBytes == 0 &&
           reinterpret_cast<std::uintptr_t>(image.data) % alignof(float) == 0 && image.bounds.contains(window);
}

tw_image floatRows(const ImageView& image, const Rect& window)
{
    // Points into the image's own memory, so the image must outlive the result.
    return {sizeof(tw_image), image.pixel(window.x1, window.y1), image.rowBytes, window.width(), window.height(),
            TW_ORDER_RGBA};
}

void imageToRows(const ImageView& source, const Rect& window, float* rows, int first, int end)
{
    const std::size_t rowFloats = 4 * static_cast<std::size_t>(window.width());
    for (int r = first; r < end; ++r) {
        // `rows` is the start of the whole window, not of row `first`: at a width of 1920, row 3
        // starts at float 23040 whatever range is converted.
        float* out = rows + rowFloats * static_cast<std::size_t>(r);
        const int y = window.y1 + r;
        switch (source.depth) {
        case Depth::Byte:
            readRow<std::uint8_t>(source, y, window.x1, window.x2, out);
            break;
        case Depth::Short:
            readRow<std::uint16_t>(source, y, window.x1, window.x2, out);
            break;
        case Depth::Float:
            readRow<float>(source, y, window.x1, window.x2, out);
            break;
        }
    }
}

void rowsToImage(const float* rows, const Rect& window, const ImageView& destination, int first, int end)
{
    const std::size_t rowFloats = 4 * static_cast<std::size_t>(window.width());
    for (int r = first; r < end; ++r) {
        const float* in = rows + rowFloats * static_cast<std::size_t>(r);
        const int y = window.y1 + r;
        switch (destination.depth) {
        case Depth::Byte:
            writeRow<std::uint8_t>(in, destination, y, window.x1, window.x2);
            break;
        case Depth::Short:
            writeRow<std::uint16_t>(in, destination, y, window.x1, window.x2);
            break;
        case Depth::Float:
            writeRow<float>(in, destination, y, window.x1, window.x2);
            break;
        }
    }
}

} // namespace tintwell::ofx
