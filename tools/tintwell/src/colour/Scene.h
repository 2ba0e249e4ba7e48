#pragma once

// A generated photographic-like scene for the demo: sky with a low sun, hazy hills, a lake, a
// meadow with a red barn and trees, and a colour chart; display-referred RGB in 0..1.

#include "images/Images.h"

namespace tintwell {

Image drawScene(int width, int height);

} // namespace tintwell
