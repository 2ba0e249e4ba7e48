/*
 * Forwards one pixel to the shared grading chain; the chain needs no frame height.
 */
#include "pipeline/Pipeline.h"

rgba processPixel(const rgba& pixel, const RenderParams& params, std::int32_t x, std::int32_t y,
                  std::int32_t width, std::int32_t /*height*/, bool skipOverlays)
{
    return pixelmath::gradePixel(pixel, params, x, y, width, skipOverlays);
}
