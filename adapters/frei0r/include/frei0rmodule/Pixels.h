#pragma once

// frei0r frames into and out of the host's float worlds. A frei0r frame is width x height
// pixels of four bytes, red, green, blue, alpha in memory order, rows without padding.
//
// Channels convert by the pixel model (Pixel/Pixel.h), as the effect's own 8-bit path and the
// tool's 8-bit files do. In: each channel becomes v / 255. Out: red, green and blue are quantised
// (half up after clamping to 0..1, NaN gives 0); alpha is the input frame's, unchanged.

#include "Pixel/Pixel.h"
#include "Util/ThreadTeam.h"
#include "hosts/World.h"

#include <cstdint>

namespace tintwell::frei0r {

// `world` is ARGBFloat or GPUBGRAFloat, of the frame's size. The rows are shared out in bands
// among the team's helpers and the calling thread (the calling thread alone without a team).
void frameToWorld(const std::uint32_t* frame, hosts::World& world, kst::ThreadTeam* team = nullptr);
void worldToFrame(const hosts::World& world, const std::uint32_t* alphaFrom, std::uint32_t* frame,
                  kst::ThreadTeam* team = nullptr);

// One channel of the output, by the pixel model's 8-bit rule.
inline std::uint8_t quantize(float v)
{
    return pixel::quantise<std::uint8_t>(v, pixel::kScale8);
}

} // namespace tintwell::frei0r
