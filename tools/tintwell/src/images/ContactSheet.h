#pragma once

// A contact sheet: a grid of thumbnails with a title, column titles (the looks) and row titles
// (the pictures) on a dark background.

#include "images/Images.h"

#include <string>
#include <vector>

namespace tintwell {

struct SheetLayout {
    std::string title;
    std::vector<std::string> columns;
    std::vector<std::string> rows;
    // cells[row][column]; every row has columns.size() cells.
    std::vector<std::vector<const Image*>> cells;
    int thumbnailWidth = 300;
};

Image makeContactSheet(const SheetLayout& layout);

// `image` scaled to `width` pixels wide, keeping its aspect ratio.
Image thumbnail(const Image& image, int width);

} // namespace tintwell
