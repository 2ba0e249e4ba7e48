#pragma once

// Labels drawn into RGBA float images: OpenImageIO's text renderer with a system sans font when
// one is installed, else a built-in 5x7 pixel font (capital letters, digits, common punctuation).

#include "images/Images.h"

#include <array>
#include <string_view>

namespace tintwell {

// Draws `text` with its top-left corner at (x, y), `size` pixels high, in `colour` (RGB).
void drawText(Image& image, int x, int y, std::string_view text, int size, const std::array<float, 3>& colour);

// The built-in font only (tests and systems without fonts).
void drawPixelText(Image& image, int x, int y, std::string_view text, int size, const std::array<float, 3>& colour);

} // namespace tintwell
