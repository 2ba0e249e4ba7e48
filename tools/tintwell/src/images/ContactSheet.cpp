/*
 * Builds one labelled picture from a grid of images. thumbnail scales every cell first, because
 * the row heights and so the sheet's size depend on the results; then the background is filled,
 * and drawText and paste add titles and pictures row by row. Pixels are four floats in tightly
 * packed rows with colour not multiplied by alpha: thumbnail multiplies it in for averaging and
 * divides it out again, as paste applies alpha itself.
 */
#include "images/ContactSheet.h"

#include "images/TextRender.h"

#include <algorithm>
#include <array>
#include <vector>

namespace tintwell {

namespace {

constexpr int kMargin = 20;
constexpr int kGap = 14;
constexpr int kRowTitleWidth = 190;
constexpr int kTitleHeight = 46;
constexpr int kColumnTitleHeight = 34;
constexpr std::array<float, 3> kBackground = {0.11f, 0.11f, 0.12f};
constexpr std::array<float, 3> kText = {0.92f, 0.92f, 0.9f};
constexpr std::array<float, 3> kDimText = {0.7f, 0.7f, 0.68f};

// Clips pixel by pixel, so a picture reaching over an edge of the sheet loses only the part
// outside.
void paste(Image& target, const Image& source, int x0, int y0)
{
    for (int y = 0; y < source.height; ++y) {
        if (y0 + y < 0 || y0 + y >= target.height)
            continue;
        for (int x = 0; x < source.width; ++x) {
            if (x0 + x < 0 || x0 + x >= target.width)
                continue;
            const float* s = source.rgba.data() + (static_cast<std::size_t>(y) * source.width + x) * 4;
            float* d = target.rgba.data() + (static_cast<std::size_t>(y0 + y) * target.width + x0 + x) * 4;
            // Transparent pixels show a checkerboard, so alpha is visible.
            const bool light = ((x / 8) + (y / 8)) % 2 == 0;
            // The squares follow the source's own coordinates, 8 pixels a side. A colour of 1 at
            // alpha 0.5 over a light square gives 0.5 + 0.175 = 0.675.
            const float under = light ? 0.35f : 0.25f;
            const float a = std::clamp(s[3], 0.0f, 1.0f);
            for (int k = 0; k < 3; ++k)
                d[k] = s[k] * a + under * (1 - a);
            d[3] = 1.0f;
        }
    }
}

// Weights of the source samples each target sample covers when `from` samples are resized to
// `to`: the overlap of the target's footprint with every source sample, summing to one.
struct Tap {
    int index;
    float weight;
};

// Resizing 3 samples to 2 makes each target 1.5 samples wide: the first takes 2/3 of sample 0 and
// 1/3 of sample 1, the second 1/3 of sample 1 and 2/3 of sample 2. `to` must be above zero.
std::vector<std::vector<Tap>> areaTaps(int from, int to)
{
    std::vector<std::vector<Tap>> taps(static_cast<std::size_t>(to));
    const double scale = static_cast<double>(from) / to;
    for (int t = 0; t < to; ++t) {
        const double begin = t * scale, end = (t + 1) * scale;
        // The bound on `from` matters when rounding puts the last footprint's end slightly past
        // the source.
        for (int s = static_cast<int>(begin); s < from && s < end; ++s) {
            const double overlap = std::min(end, s + 1.0) - std::max(begin, static_cast<double>(s));
            if (overlap > 0)
                taps[static_cast<std::size_t>(t)].push_back({s, static_cast<float>(overlap / scale)});
        }
    }
    return taps;
}

} // namespace

// The height follows the picture's proportions, rounded down but at least 1: 4000 x 10 at width
// 200 would otherwise have no rows.
Image thumbnail(const Image& image, int width)
{
    // Area averaging on premultiplied colour, rows first, then columns: no ringing at hard edges,
    // and transparent pixels do not bleed their colour into the picture.
    const int height = std::max(1, image.height * width / std::max(1, image.width));
    const auto columns = areaTaps(image.width, width);
    const auto rows = areaTaps(image.height, height);
    // Holds the result of the first pass: already the target's width, still the source's height.
    std::vector<float> narrow(static_cast<std::size_t>(width) * image.height * 4, 0.0f);
    for (int y = 0; y < image.height; ++y)
        for (int x = 0; x < width; ++x) {
            float* d = narrow.data() + (static_cast<std::size_t>(y) * width + x) * 4;
            for (const Tap& tap : columns[static_cast<std::size_t>(x)]) {
                const float* s = image.rgba.data() + (static_cast<std::size_t>(y) * image.width + tap.index) * 4;
                // Only alpha is clamped; colour values above 1 go into the average unchanged.
                const float a = std::clamp(s[3], 0.0f, 1.0f) * tap.weight;
                d[0] += s[0] * a, d[1] += s[1] * a, d[2] += s[2] * a, d[3] += a;
            }
        }
    Image out;
    out.width = width;
    out.height = height;
    out.rgba.assign(static_cast<std::size_t>(width) * height * 4, 0.0f);
    for (int y = 0; y < height; ++y)
        for (const Tap& tap : rows[static_cast<std::size_t>(y)])
            for (int x = 0; x < width; ++x) {
                const float* s = narrow.data() + (static_cast<std::size_t>(tap.index) * width + x) * 4;
                float* d = out.rgba.data() + (static_cast<std::size_t>(y) * width + x) * 4;
                for (int k = 0; k < 4; ++k)
                    d[k] += s[k] * tap.weight;
            }
    for (std::size_t i = 0; i < out.rgba.size(); i += 4) {
        // Dividing by the averaged alpha undoes the premultiplication. Where nothing was visible
        // the colour becomes black, avoiding a division by zero.
        const float a = out.rgba[i + 3];
        for (int k = 0; k < 3; ++k)
            out.rgba[i + k] = a > 0 ? out.rgba[i + k] / a : 0.0f;
    }
    return out;
}

// Every cell pointer must point to an image, and layout.rows needs a title for each row of cells.
// The width comes from the column titles, so cells beyond them are clipped by paste.
Image makeContactSheet(const SheetLayout& layout)
{
    std::vector<std::vector<Image>> thumbs;
    std::vector<int> rowHeights;
    for (const auto& row : layout.cells) {
        std::vector<Image> line;
        int height = 0;
        for (const Image* cell : row) {
            line.push_back(thumbnail(*cell, layout.thumbnailWidth));
            height = std::max(height, line.back().height);
        }
        thumbs.push_back(std::move(line));
        rowHeights.push_back(height);
    }
    const int columns = static_cast<int>(layout.columns.size());
    Image sheet;
    // Gaps lie only between columns: three of 200 pixels need 40 + 190 + 600 + 28 = 858.
    sheet.width = 2 * kMargin + kRowTitleWidth + columns * layout.thumbnailWidth + (columns - 1) * kGap;
    sheet.height = 2 * kMargin + kTitleHeight + kColumnTitleHeight;
    // Each row brings its own gap, the last one included, matching how y advances when the rows
    // are drawn.
    for (const int h : rowHeights)
        sheet.height += h + kGap;
    sheet.rgba.resize(static_cast<std::size_t>(sheet.width) * sheet.height * 4);
    for (std::size_t i = 0; i < sheet.rgba.size(); i += 4) {
        sheet.rgba[i] = kBackground[0];
        sheet.rgba[i + 1] = kBackground[1];
        sheet.rgba[i + 2] = kBackground[2];
        sheet.rgba[i + 3] = 1.0f;
    }

    drawText(sheet, kMargin, kMargin, layout.title, 26, kText);
    const int gridLeft = kMargin + kRowTitleWidth;
    int y = kMargin + kTitleHeight;
    for (int c = 0; c < columns; ++c)
        drawText(sheet, gridLeft + c * (layout.thumbnailWidth + kGap), y + 4,
                 layout.columns[static_cast<std::size_t>(c)], 18, c == 0 ? kDimText : kText);
    y += kColumnTitleHeight;
    for (std::size_t r = 0; r < thumbs.size(); ++r) {
        // Half the row's height less half the text size of 18 puts the title near the middle of
        // its row.
        drawText(sheet, kMargin, y + rowHeights[r] / 2 - 9, layout.rows[r], 18, kText);
        for (std::size_t c = 0; c < thumbs[r].size(); ++c)
            paste(sheet, thumbs[r][c], gridLeft + static_cast<int>(c) * (layout.thumbnailWidth + kGap), y);
        y += rowHeights[r] + kGap;
    }
    return sheet;
}

} // namespace tintwell
