#pragma once

// frei0r frames into and out of float rows. A frei0r frame is width x height pixels of four
// bytes, red, green, blue, alpha in memory order, rows without padding; the float rows hold four
// floats a pixel in kFloatOrder, which the engine grades as it does RGBA and the pixel model
// converts four pixels at a time.
//
// Channels convert by the pixel model (Pixel/Pixel.h), as the effect's own 8-bit path and the
// tool's 8-bit files do. In: each channel becomes v / 255. Out: red, green and blue are quantised
// (half up after clamping to 0..1, NaN gives 0); alpha is the input frame's, unchanged.

#include "Pixel/Pixel.h"

#include <cstdint>

namespace tintwell::frei0r {

inline constexpr pixel::Order kFloatOrder = pixel::kBGRA;

// Rows first .. first + rows - 1 of a frame `width` pixels wide into `floats`, rows of `width`
// pixels without padding.
void frameToFloat(const std::uint32_t* frame, int width, int first, int rows, float* floats);
// Those rows back into `frame`, alpha taken from the same rows of `alphaFrom` (which may be
// `frame`).
void floatToFrame(const float* floats, int width, int first, int rows, const std::uint32_t* alphaFrom,
                  std::uint32_t* frame);

// One channel of the output, by the pixel model's 8-bit rule.
inline std::uint8_t quantize(float v)
{
    return pixel::quantise<std::uint8_t>(v, pixel::kScale8);
}

} // namespace tintwell::frei0r
