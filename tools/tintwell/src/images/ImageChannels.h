#pragma once

// Channels of interleaved pixels as OpenImageIO stores them natively (each channel in its own
// data type, no padding).

#include <OpenImageIO/imageio.h>

#include <cstddef>
#include <vector>

namespace tintwell {

// Byte offset of every channel within a native pixel.
std::vector<std::size_t> channelOffsets(const OIIO::ImageSpec& imageSpec);

// One channel of width x height interleaved pixels into a channel of another buffer, rows without
// padding. Same type is a copy; 8-bit and 16-bit integers to float and back follow the pixel model
// (Pixel/Pixel.h: the effect's own rule, the frei0r module's for its frames); half to
// float and back are plain loops (Imath's conversions, rounding to nearest even as OpenImageIO's);
// other types go through OpenImageIO, whose general converter steps pixel by pixel through the
// strides.
void convertChannel(const std::byte* from, OIIO::TypeDesc fromType, OIIO::stride_t fromPixel, std::byte* to,
                    OIIO::TypeDesc toType, OIIO::stride_t toPixel, int width, int height);

} // namespace tintwell
