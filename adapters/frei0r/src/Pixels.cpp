/*
 * Converts a band of rows between the host's 8-bit frame and a float buffer. Frame pointers
 * address the whole frame and are moved to row `first`; the float buffer holds only the band.
 */
#include "frei0rmodule/Pixels.h"

#include <cstddef>

namespace tintwell::frei0r {

// Neither side pads its rows: a run of rows converts as one long row.

void frameToFloat(const std::uint32_t* frame, int width, int first, int rows, float* floats)
{
    // Widened before multiplying: width 1920 and first 540 start at pixel 1036800.
    const std::size_t start = std::size_t(first) * std::size_t(width);
    pixel::convertRow(reinterpret_cast<const std::byte*>(frame + start), pixel::kRGBA8,
                      reinterpret_cast<std::byte*>(floats), {kFloatOrder, pixel::Depth::Float}, width * rows);
}

void floatToFrame(const float* floats, int width, int first, int rows, const std::uint32_t* alphaFrom,
                  std::uint32_t* frame)
{
    const std::size_t start = std::size_t(first) * std::size_t(width);
    pixel::quantiseRowKeepingAlpha(floats, kFloatOrder, reinterpret_cast<const std::uint8_t*>(alphaFrom + start),
                                   reinterpret_cast<std::uint8_t*>(frame + start), width * rows);
}

} // namespace tintwell::frei0r
