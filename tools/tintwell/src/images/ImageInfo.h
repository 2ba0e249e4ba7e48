#pragma once

// What a file holds and which of it is graded: one part (subimage) and one view, its red, green
// and blue channels (and alpha) at every MIP level. A greyscale part is graded as RGB.
//
// In memory the graded channels are RGBA floats, row by row; integer channels are scaled to 0..1.
// Alpha is read as stored (straight alpha stays straight) and a part without alpha reads as
// alpha 1.

#include <OpenImageIO/imageio.h>

#include <array>
#include <filesystem>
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

// Reads the headers and picks the graded part, view and channels. Throws ToolError for a missing
// or unreadable file, an unsupported format, a part or view that does not exist, a part without
// colour channels, and layouts that cannot be graded or carried (deep or volume images).
ImageInfo probeImage(const fs::path& path, const ImageSelection& selection = {});

} // namespace tintwell
