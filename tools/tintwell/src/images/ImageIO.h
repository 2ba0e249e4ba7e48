#pragma once

// Reading and writing image files through OpenImageIO (EXR, TIFF, DPX, PNG, JPEG; 8-bit to 32-bit
// integer, half and float). Every file is written to a temporary file renamed over the target
// when complete.
//
// A graded file is copied with its graded channels passed through the grade: everything else in
// it (other channels, parts and views, MIP structure, tiling, metadata) reaches an output of the
// same format byte for byte.

#include "images/ImageInfo.h"
#include "images/ImageLayout.h"

#include <OpenImageIO/imageio.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <vector>

namespace tintwell {

class WatchedInput;

// An open reader of `path` and the file it reads through (destroyed after the reader). Readers
// and writers must not be destroyed with an error nobody read (OpenImageIO prints such errors on
// its own), so every failure reads it into the message.
struct OpenedInput {
    std::unique_ptr<WatchedInput> file;
    std::unique_ptr<OIIO::ImageInput> in;
    OpenedInput();
    OpenedInput(OpenedInput&&) noexcept;
    ~OpenedInput();
};
OpenedInput openInput(const fs::path& path);

// Writes a new single image through a temporary file renamed over the target. Throws ToolError.
void writeImage(const OutputPlan& plan, const Image& image);

// Memory one thread reuses from file to file.
struct FileBuffers {
    std::vector<std::byte> input;
    std::vector<std::byte> output;
    Image image;
};
// Copies `input` to `output`, passing the graded channels of every level of the graded part
// through `grade` on the way, as one RGBA float image per level. Written through a temporary file renamed over the target. Throws
// ToolError (and whatever `grade` throws).
void gradeFile(const ImageInfo& input, const OutputPlan& output, const std::function<void(Image&)>& grade,
               FileBuffers& buffers);

// The memory gradeFile takes for a file at its largest part and level: the stored pixels read and
// written, and for the graded part the one RGBA float image it is graded in, its stored pixels
// held a band of rows at a time where it is a scanline level and no channel of it is carried (the
// output's too where it is a scanline level). Known from the headers before any pixel is read;
// saturates instead of overflowing.
struct GradingMemory {
    std::uint64_t bytes = 0;
    int part = 0;  // where it is largest
    int level = 0;
};
GradingMemory memoryToGrade(const ImageInfo& input, const OutputPlan& output);

} // namespace tintwell
