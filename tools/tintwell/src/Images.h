#pragma once

// Image files through OpenImageIO (EXR, TIFF, DPX, PNG, JPEG; 8-bit, 16-bit, half and float) and
// their passage into and out of the host's worlds.
//
// In memory an image is RGBA floats, row by row; integer files are scaled to 0..1. Alpha is read
// as stored (straight alpha stays straight) and a file without alpha reads as alpha 1. Greyscale
// files read as equal red, green and blue.

#include "hosts/World.h"

#include <OpenImageIO/imageio.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace tintwell {

namespace fs = std::filesystem;

struct ImageInfo {
    fs::path path;
    std::string format;  // "openexr", "tiff", "dpx", "png" or "jpeg"
    OIIO::ImageSpec imageSpec;
    bool hasAlpha = false;
};

struct Image {
    int width = 0;
    int height = 0;
    std::vector<float> rgba;  // 4 floats per pixel, rows top to bottom
};

// The host world an image renders in by default: 8-bit for 8-bit files, 16-bit for other integer
// files, float for half and float files.
enum class Depth { Eight = 8, Sixteen = 16, Float = 32 };
Depth defaultDepth(const ImageInfo& info);
hosts::PixelFormat worldFormat(Depth depth);

// Reads the header. Throws ToolError for a missing or unreadable file or an unsupported format.
ImageInfo probeImage(const fs::path& path);
// Reads the pixels of the first subimage. Throws ToolError.
Image readImage(const ImageInfo& info);
// The same into `image`, whose memory is reused when it already has the size.
void readImage(const ImageInfo& info, Image& image);

// What an output file will be: its format (from the extension, which must name one of the five
// formats), channels and data type (the input's where the format can store it).
struct OutputPlan {
    fs::path path;
    std::string format;
    OIIO::ImageSpec imageSpec;
};
// Throws ToolError for an extension of no supported format.
OutputPlan planOutput(const fs::path& output, const ImageInfo& input);
// A plan for a new 8-bit or 16-bit RGB(A) file (demo pictures, contact sheets).
OutputPlan planNewOutput(const fs::path& output, int width, int height, bool alpha, OIIO::TypeDesc type);
// Writes through a temporary file renamed over the target. Throws ToolError.
void writeImage(const OutputPlan& plan, const Image& image);

// Host world <-> image. Integer worlds quantise with rounding after clamping to 0..1; float
// worlds keep every value (negatives, above 1, NaN).
void toWorld(const Image& image, hosts::World& world);
void fromWorld(const hosts::World& world, Image& image);

} // namespace tintwell
