#pragma once

// Images into and out of the host's worlds.

#include "ImageInfo.h"

#include "hosts/World.h"

namespace tintwell {

// The host world an image renders in by default: 8-bit for 8-bit channels, float for everything
// else. Float holds every value of 16-bit and 10-bit channels exactly (the 16-bit world holds 15
// bits), so integer files of more than 8 bits come back unchanged from a neutral grade.
enum class Depth { Eight = 8, Sixteen = 16, Float = 32 };
Depth defaultDepth(const ImageInfo& info);
hosts::PixelFormat worldFormat(Depth depth);

// Host world <-> image. Integer worlds quantise with rounding after clamping to 0..1; float
// worlds keep every value (negatives, above 1, NaN).
void toWorld(const Image& image, hosts::World& world);
void fromWorld(const hosts::World& world, Image& image);

} // namespace tintwell
