#pragma once

// The depth an image is graded at: the effect's integer pixels (8 bits, or 16-bit channels of
// 0..32768) or floats. The engine grades floats; an integer depth holds the pixels on its steps
// before and after, as the effect's integer frames do.

#include "images/ImageInfo.h"

namespace tintwell {

// By default 8 bits for 8-bit channels, float for everything else. Float holds every value of
// 16-bit and 10-bit channels exactly (the 16-bit depth holds 15 bits), so integer files of more
// than 8 bits come back unchanged from a neutral grade.
enum class Depth { Eight = 8, Sixteen = 16, Float = 32 };
Depth defaultDepth(const ImageInfo& info);

// Every channel of `image` onto the steps of `depth` by the pixel model (Pixel/Pixel.h): clamped to
// 0..1 (NaN to 0) and rounded; float keeps every value (negatives, above 1, NaN).
void roundToDepth(Image& image, Depth depth);

} // namespace tintwell
