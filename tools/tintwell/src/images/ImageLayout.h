#pragma once

// The layout of an output file: its format, and every part, level and channel with where each
// channel's values come from.

#include "images/ImageInfo.h"

#include <OpenImageIO/imageio.h>

#include <filesystem>
#include <string>
#include <vector>

namespace tintwell {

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

} // namespace tintwell
