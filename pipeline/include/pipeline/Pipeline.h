#pragma once

// Per-frame precomputation and the per-pixel grading chain.

#include <cstdint>

#include "pipeline/PixelMath.h"
#include "pipeline/PluginParams.h"
#include "pipeline/RenderParams.h"

// Folds `record` into `out` (cleared first): master and channel controls into one value per
// channel, neutral values for stages that are off, the temperature offset into three channel
// multipliers, and every LUT stage and test picture into borrowed pointers from the LUT cache and
// the image cache. `width` and `height` size the destination-sized pictures (1 and 1 for a LUT
// export). A LUT that cannot be loaded leaves its stage absent (null, size 0). Safe to call from
// several threads at once; the caches serialise their own loading. Propagates the exception of a
// look document that can no longer be parsed.
void preprocessParams(const PluginParams& record, int width, int height, RenderParams& out);
// The same over `library` (preprocessParams above reads the process library): the two steps
// below.
void preprocessParams(const tw::Library& library, const PluginParams& record, int width, int height,
                      RenderParams& out);
// Everything but the destination-sized pictures: `out` is cleared first and its pictures left
// absent.
void preprocessControls(const tw::Library& library, const PluginParams& record, RenderParams& out);
// The test picture and the zones guide at `width` x `height`, when the record shows them (the
// pictures of `out` are replaced, or made absent).
void fetchPictures(const tw::Library& library, const PluginParams& record, int width, int height, RenderParams& out);
// True when the record shows a destination-sized picture (a test picture or the zones guide).
bool drawsPictures(const PluginParams& record);

// Grades one pixel with the frame's record: the whole chain, then the zones guide. (x, y) is the
// pixel's place in the destination of `width` x `height`; `skipOverlays` (LUT export) leaves out
// the test picture and the zones guide. The result's alpha is the input's. Pure and re-entrant:
// no allocation, lock or lookup.
rgba processPixel(const rgba& pixel, const RenderParams& params, std::int32_t x, std::int32_t y,
                  std::int32_t width, std::int32_t height, bool skipOverlays);
