#pragma once

// frei0r frames into and out of the host's float worlds. A frei0r frame is width x height
// pixels of four bytes, red, green, blue, alpha in memory order, rows without padding.
//
// In: each channel becomes v / 255 in single precision, the value the effect's own 8-bit path
// reads. Out: red, green and blue become round-half-up of v * 255 after clamping to 0..1 (NaN gives
// 0), the same bits the effect's own 8-bit path writes; alpha is the input frame's, unchanged.

#include "hosts/World.h"

#include <cstdint>

namespace tintwell::frei0r {

// `world` is ARGBFloat or GPUBGRAFloat, of the frame's size. The rows are shared out among
// `threads` threads (the calling one included).
void frameToWorld(const std::uint32_t* frame, hosts::World& world, int threads = 1);
void worldToFrame(const hosts::World& world, const std::uint32_t* alphaFrom, std::uint32_t* frame,
                  int threads = 1);

// One channel of the output.
inline std::uint8_t quantize(float v)
{
    if (!(v > 0.0f))  // v <= 0, or NaN
        return 0;
    if (v >= 1.0f)
        return 255;
    return static_cast<std::uint8_t>(v * 255.0f + 0.5f);
}

} // namespace tintwell::frei0r
