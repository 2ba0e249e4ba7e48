#pragma once

// Image files through OpenImageIO (EXR, TIFF, DPX, PNG, JPEG; 8-bit to 32-bit integer, half and
// float) and their passage into and out of the host's worlds.
//
// A file is graded in one part (subimage) and one view: its red, green and blue channels (and
// alpha) at every MIP level. Everything else in the file (other channels, parts and views, MIP
// structure, tiling, metadata) is copied to an output of the same format byte for byte. A
// greyscale part is graded as RGB and written as RGB.
//
// In memory the graded channels are RGBA floats, row by row; integer channels are scaled to 0..1.
// Alpha is read as stored (straight alpha stays straight) and a part without alpha reads as
// alpha 1.

#include "hosts/World.h"

#include <OpenImageIO/imageio.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace tintwell {

namespace fs = std::filesystem;

// Which part and view of a file to grade (--subimage, --view); the first of each by default.
struct ImageSelection {
    std::optional<std::string> subimage;  // index or part name
    std::optional<std::string> view;
};

struct ImageInfo {
    fs::path path;
    std::string format;  // "openexr", "tiff", "dpx", "png" or "jpeg"
    // Every part of the file with the spec of each of its MIP levels, top level first.
    std::vector<std::vector<OIIO::ImageSpec>> parts;
    int part = 0;                      // the graded part
    std::string view;                  // the graded view; empty when the file names none
    OIIO::ImageSpec imageSpec;         // the graded part's top level
    std::array<int, 3> rgb{0, 1, 2};   // its red, green and blue channels (one channel for grey)
    int alpha = -1;                    // its alpha channel, if any
    bool hasAlpha = false;

    bool grey() const { return rgb[0] == rgb[1]; }
    // What the file holds besides the graded channels of one image ("" when nothing): the other
    // parts, MIP levels, views or channels, named for a message.
    std::string carriedContent() const;
    // "part 1 ("beauty"), view right" when the file has several parts or views, else "".
    std::string selectionText() const;
};

struct Image {
    int width = 0;
    int height = 0;
    std::vector<float> rgba;  // 4 floats per pixel, rows top to bottom
};

// The host world an image renders in by default: 8-bit for 8-bit channels, float for everything
// else. Float holds every value of 16-bit and 10-bit channels exactly (the 16-bit world holds 15
// bits), so integer files of more than 8 bits come back unchanged from a neutral grade.
enum class Depth { Eight = 8, Sixteen = 16, Float = 32 };
Depth defaultDepth(const ImageInfo& info);
hosts::PixelFormat worldFormat(Depth depth);

// Reads the headers and picks the graded part, view and channels. Throws ToolError for a missing
// or unreadable file, an unsupported format, a part or view that does not exist, a part without
// colour channels, and layouts that cannot be graded or carried (deep or volume images).
ImageInfo probeImage(const fs::path& path, const ImageSelection& selection = {});

// What an output file will be: its format (from the extension, which must name one of the five
// formats) and the spec of every part and level.
struct OutputPlan {
    fs::path path;
    std::string format;
    std::vector<std::vector<OIIO::ImageSpec>> parts;
    int gradedPart = 0;
    // For each channel of the graded part: the input channel it copies (0 or more), or the graded
    // value it holds (kGraded + 0..3 for red, green, blue, alpha).
    std::vector<int> channelSources;
    static constexpr int kGraded = -4;
};
// Same format: every part, level, channel and setting of the input (greyscale widened to RGB).
// Another format: the graded channels alone, stored in the nearest data type the format has.
// Throws ToolError for an extension of no supported format, or another format when the input
// holds more than can be written to it.
OutputPlan planOutput(const fs::path& output, const ImageInfo& input);
// A plan for a new RGB(A) file (demo pictures, contact sheets).
OutputPlan planNewOutput(const fs::path& output, int width, int height, bool alpha, OIIO::TypeDesc type);
// Writes a new single image through a temporary file renamed over the target. Throws ToolError.
void writeImage(const OutputPlan& plan, const Image& image);

// Memory one thread reuses from file to file.
struct FileBuffers {
    std::vector<std::byte> input;
    std::vector<std::byte> output;
    Image image;
};
// Copies `input` to `output`, passing the graded channels of every level of the graded part
// through `grade` on the way. Written through a temporary file renamed over the target. Throws
// ToolError (and whatever `grade` throws).
void gradeFile(const ImageInfo& input, const OutputPlan& output, const std::function<void(Image&)>& grade,
               FileBuffers& buffers);

// Host world <-> image. Integer worlds quantise with rounding after clamping to 0..1; float
// worlds keep every value (negatives, above 1, NaN).
void toWorld(const Image& image, hosts::World& world);
void fromWorld(const hosts::World& world, Image& image);

} // namespace tintwell
