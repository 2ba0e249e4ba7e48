// The plug-in's parts in this process: values a host sends into the effect's units, choices in
// another library, and images as the float rows the engine grades.

#include "ofxplugin/Catalog.h"
#include "ofxplugin/Pixels.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <cstdint>
#include <limits>
#include <vector>

namespace {

using namespace tintwell::ofx;

TEST(OfxCatalog, HostValuesBecomeEffectValues)
{
    // A value inside the range passes through unchanged, an infinite or oversized one stops at the
    // nearer limit, and NaN becomes the default. The default of 0.25 is neither zero nor a limit,
    // so the NaN row can't pass by way of clamping.
    Param slider;
    slider.type = Type::Double;
    slider.low = -1, slider.high = 1, slider.defaultValue = 0.25;
    // Copied from the slider, then the type, both limits and the default are replaced. Its rows
    // check rounding to the nearest whole number (449.6 gives 450) as well as the limits.
    Param whole = slider;
    whole.type = Type::Integer;
    whole.low = -1500, whole.high = 1500, whole.defaultValue = 0;
    Param choice;  // the effect's "Select|(-|A|B", its separator left out
    choice.type = Type::Choice;
    choice.choices = {"Select", "A", "B"};
    // Runs parallel to choices: the host's position i stands for the effect's value
    // popupValues[i]. Value 2 is missing because the separator holds that place in the effect's
    // own popup.
    choice.popupValues = {1, 3, 4};
    // The limit and the default are positions in choices, not popup values, so the last option is
    // 2 although its effect value is 4.
    choice.high = 2, choice.defaultValue = 0;
    // The type, the limit of 2 and the default of 0 carry over from the copy. Only the texts and
    // values differ, with 0 as the effect value of the added first option.
    Param headerless = choice;  // the effect's "A|B", nothing chosen at 0
    headerless.choices = {"(none)", "A", "B"};
    headerless.popupValues = {0, 1, 2};
    Param box;
    box.type = Type::Boolean;
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Row {
        const Param* param;
        double host;
        double effect;
    };
    // A choice is not clamped as the numbers are: position 3 lies past the last option and gives
    // the value at position 0, which is 1, rather than B's 4. For the headerless popup the same
    // fallback gives 0.
    for (const Row& row : std::vector<Row>{{&slider, 0.5, 0.5},
                                           {&slider, nan, 0.25},
                                           {&slider, 7, 1},
                                           {&slider, -inf, -1},
                                           {&whole, 449.6, 450},
                                           {&whole, 1e12, 1500},
                                           {&choice, 1, 3},  // popups count from 1, past the separator
                                           {&choice, 2, 4},
                                           {&choice, -1, 1},
                                           {&choice, 3, 1},
                                           {&choice, nan, 1},
                                           {&headerless, 0, 0},
                                           {&headerless, 2, 2},
                                           {&headerless, 3, 0},
                                           {&box, 7, 1},
                                           {&box, 0, 0},
                                           {&box, nan, 0}})
        EXPECT_EQ(Catalog::effectValue(*row.param, row.host), row.effect) << row.host;
}

// The default is in the effect's own numbering, which counts entries from 1 with the separator
// included, and 0 means no entry. One text serves as both the name and the setting name.
Declared popup(int index, const char* name, std::vector<std::string> entries, double dflt)
{
    Declared d;
    d.index = index;
    d.kind = tintwell::ParamKind::Popup;
    d.name = d.settingName = name;
    d.choices = std::move(entries);
    d.defaultValue = dflt;
    return d;
}

// Popups as the effect declares them: a header and a separator before the library's entries
// (those of an empty category included), a default on an entry or on the separator (an output
// profile preselected from a library without it), and a popup without a header.
TEST(OfxCatalog, ChoicesHoldTheEntriesAndNoSeparators)
{
    // "Output Profile" defaults to 3, its third entry, which is REC709 and so position 1 once the
    // separator is dropped. "Input Profile" defaults to 2, the separator itself, and has to fall
    // back to position 0.
    const std::vector<Declared> declared = {popup(1, "Print Stock", {"Select Print Stock", "(-", "A", "B"}, 0),
                                            popup(2, "Output Profile", {"Select Output", "(-", "REC709", "sRGB"}, 3),
                                            popup(3, "Input Profile", {"Select Camera", "(-", "Alexa"}, 2),
                                            popup(4, "Contrast Option", {"Select Contrast", "(-"}, 0),
                                            popup(5, "PP Options", {"ENR", "FPE"}, 0)};
    const Catalog catalog(declared);
    struct Row {
        const char* name;
        std::vector<std::string> choices;
        std::vector<int> popupValues;
        int defaultPosition;
    };
    for (const Row& row : std::vector<Row>{{"Print Stock", {"Select Print Stock", "A", "B"}, {1, 3, 4}, 0},
                                           {"Output Profile", {"Select Output", "REC709", "sRGB"}, {1, 3, 4}, 1},
                                           {"Input Profile", {"Select Camera", "Alexa"}, {1, 3}, 0},
                                           {"Contrast Option", {"Select Contrast"}, {1}, 0},
                                           {"PP Options", {"(none)", "ENR", "FPE"}, {0, 1, 2}, 0}}) {
        SCOPED_TRACE(row.name);
        const Param* param = catalog.find(row.name);
        // An assertion that ends the test, since the pointer is dereferenced right below.
        ASSERT_NE(param, nullptr);
        EXPECT_EQ(param->type, Type::Choice);
        EXPECT_EQ(param->choices, row.choices);
        EXPECT_EQ(param->popupValues, row.popupValues);
        EXPECT_EQ(param->defaultValue, row.defaultPosition);
        // The highest position, not the highest popup value: three choices give 2, and a header
        // alone gives 0, leaving a single valid position.
        EXPECT_EQ(param->high, static_cast<double>(row.choices.size() - 1));
        // Each popup also yields a second parameter, found under the popup's name plus " label",
        // whose default text is the text of the default choice.
        const Param* label = catalog.find(std::string(row.name) + " label");
        ASSERT_NE(label, nullptr);
        EXPECT_EQ(label->defaultText, row.choices[static_cast<std::size_t>(row.defaultPosition)]);
        // Every option comes back from its effect value; the separator and no entry select nothing.
        for (std::size_t i = 0; i < row.choices.size(); ++i)
            EXPECT_EQ(Catalog::choicePosition(*param, Catalog::effectValue(*param, static_cast<double>(i))),
                      static_cast<int>(i));
        // A number that is a real value in this row is skipped. With a header, 0, 2 and 99 are all
        // tried, 2 being the separator; for "PP Options" 0 and 2 belong to options, so only 99 is
        // left.
        for (const double nothing : {0.0, 2.0, 99.0}) {
            if (std::find(row.popupValues.begin(), row.popupValues.end(), nothing) == row.popupValues.end()) {
                EXPECT_EQ(Catalog::choicePosition(*param, nothing), 0) << nothing;
            }
        }
    }
}

// An instance on another library than the catalog's takes each option's entry by its text there.
TEST(OfxCatalog, ChoicesTakeTheirEntriesByTextInAnotherLibrary)
{
    const Catalog catalog({popup(1, "Print Stock", {"Select Print Stock", "(-", "A", "B", "C"}, 0),
                           popup(2, "PP Options", {"ENR", "FPE"}, 0)});
    struct Row {
        const char* name;
        std::vector<std::string> entries;  // the other library's popup
        std::vector<int> popupValues;      // each option's value there
    };
    // The expected values follow the catalog's order of options, not the library's. With entries
    // C, A, B after the separator, C is 3, A is 4 and B is 5, so the options header, A, B, C read
    // 1, 4, 5, 3. An option whose text is absent takes the value of the first option: 1 with a
    // header, 0 without one, as for ENR in the last row.
    for (const Row& row : std::vector<Row>{
             {"Print Stock", {"Select Print Stock", "(-", "A", "B", "C"}, {1, 3, 4, 5}},  // the same library
             {"Print Stock", {"Select Print Stock", "(-", "B", "C"}, {1, 1, 3, 4}},       // A gone: nothing
             {"Print Stock", {"Select Print Stock", "(-", "C", "A", "B"}, {1, 4, 5, 3}},
             {"Print Stock", {"Select Print Stock", "(-"}, {1, 1, 1, 1}},
             {"PP Options", {"FPE"}, {0, 0, 1}}}) {
        SCOPED_TRACE(row.name);
        const Param* choice = catalog.find(row.name);
        ASSERT_NE(choice, nullptr);
        // The texts and their order stay the catalog's and only the values change, so a position
        // held by the host keeps meaning the same option in either library.
        const Param valued = Catalog::inLibrary(*choice, row.entries);
        EXPECT_EQ(valued.popupValues, row.popupValues);
        EXPECT_EQ(valued.choices, choice->choices);
    }
}

// One pixel per depth and components, read into float RGBA rows and written back.
TEST(OfxPixels, ImagesRoundTripThroughRows)
{
    struct Row {
        Depth depth;
        int components;
        std::vector<float> in;    // the image's channels, as numbers
        std::vector<float> rows;  // red, green, blue, alpha
        std::vector<float> back;  // what the image holds after the round trip
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Integer depths are divided by their largest code, so byte 51 reads as 51 / 255 = 0.2.
    // Three-component images get an alpha of 1 that is not written back. Float values pass through
    // untouched, including negatives, values above 1 and NaN.
    const std::vector<Row> rows = {
        {Depth::Byte, 4, {0, 128, 255, 51}, {0, 128 / 255.0f, 1, 0.2f}, {0, 128, 255, 51}},
        {Depth::Short, 3, {0, 32768, 65535}, {0, 32768 / 65535.0f, 1, 1}, {0, 32768, 65535}},
        {Depth::Float, 4, {-0.5f, 2.0f, nan, 0.5f}, {-0.5f, 2.0f, nan, 0.5f}, {-0.5f, 2.0f, nan, 0.5f}},
        {Depth::Float, 3, {-0.5f, 2.0f, 0.25f}, {-0.5f, 2.0f, 0.25f, 1}, {-0.5f, 2.0f, 0.25f}},
    };
    for (const Row& row : rows) {
        // Sixteen bytes hold the largest pixel tested, four floats; the smaller formats use only
        // the front of it.
        std::vector<std::byte> storage(16);
        ImageView image;
        image.data = storage.data();
        // The bounds start away from zero, so data has to be taken as the address of pixel (10,
        // 20), not of (0, 0). The upper edges are exclusive, which makes this one pixel.
        image.bounds = {10, 20, 11, 21};
        image.rowBytes = 16;
        image.depth = row.depth;
        image.components = row.components;
        for (int c = 0; c < row.components; ++c) {
            if (row.depth == Depth::Byte)
                reinterpret_cast<std::uint8_t*>(storage.data())[c] = static_cast<std::uint8_t>(row.in[c]);
            else if (row.depth == Depth::Short)
                reinterpret_cast<std::uint16_t*>(storage.data())[c] = static_cast<std::uint16_t>(row.in[c]);
            else
                reinterpret_cast<float*>(storage.data())[c] = row.in[c];
        }
        // No expected row contains 9, so a channel left unwritten shows up as a mismatch.
        std::vector<float> got(4, 9.0f);
        const Rect window{10, 20, 11, 21};
        imageToRows(image, window, got.data(), 0, 1);
        // NaN never equals itself, so a pair of NaNs needs its own test to count as a match.
        for (int c = 0; c < 4; ++c)
            EXPECT_TRUE(got[c] == row.rows[c] || (std::isnan(got[c]) && std::isnan(row.rows[c])))
                << "channel " << c << ": " << got[c];
        // Cleared so that the values read below must come from rowsToImage and not from the input
        // still lying in storage.
        std::fill(storage.begin(), storage.end(), std::byte{0});
        rowsToImage(got.data(), window, image, 0, 1);
        for (int c = 0; c < row.components; ++c) {
            float back = 0;
            if (row.depth == Depth::Byte)
                back = reinterpret_cast<std::uint8_t*>(storage.data())[c];
            else if (row.depth == Depth::Short)
                back = reinterpret_cast<std::uint16_t*>(storage.data())[c];
            else
                back = reinterpret_cast<float*>(storage.data())[c];
            EXPECT_TRUE(back == row.back[c] || (std::isnan(back) && std::isnan(row.back[c]))) << "channel " << c;
        }
    }
}

TEST(OfxPixels, OutputClampsAndRoundsHalfUp)
{
    // Row values -> 8-bit codes: clamped to 0..1 first, NaN is 0.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Row {
        float value;
        int code;
    };
    // The value 0.5 / 255 scales to exactly half a code and must give 1, where rounding half to
    // even would give 0. Just below it, 0.49 / 255 stays at 0.
    for (const Row& row : {Row{-1, 0}, Row{nan, 0}, Row{2, 255}, Row{0.5f / 255, 1}, Row{0.49f / 255, 0}}) {
        const std::vector<float> rows = {row.value, row.value, row.value, 1};
        std::vector<std::uint8_t> bytes(4);
        ImageView image{bytes.data(), {0, 0, 1, 1}, 4, Depth::Byte, 4};
        rowsToImage(rows.data(), {0, 0, 1, 1}, image, 0, 1);
        EXPECT_EQ(bytes[0], row.code) << row.value;
    }
}

TEST(OfxPixels, WindowPixelsOutsideTheSourceReadAsTransparentBlack)
{
    std::vector<float> pixel = {0.25f, 0.5f, 0.75f, 1.0f};
    // A single pixel at (1, 1), the upper corner of the 2 by 2 window read below, so the window's
    // other three pixels have no source.
    const ImageView source{pixel.data(), {1, 1, 2, 2}, 16, Depth::Float, 4};
    std::vector<float> rows(2 * 2 * 4, 9.0f);
    imageToRows(source, {0, 0, 2, 2}, rows.data(), 0, 2);
    EXPECT_EQ(std::vector<float>(rows.begin(), rows.begin() + 4), (std::vector<float>{0, 0, 0, 0}));
    // Pixel (1, 1) of a window two wide starts at float (1 * 2 + 1) * 4 = 12, the last four of the
    // sixteen.
    EXPECT_EQ(std::vector<float>(rows.begin() + 12, rows.end()), pixel);
}

// Float RGBA images are graded where they lie when the engine can take their rows: the window's
// lowest row first, the image's own row step (negative where rows run down in memory).
TEST(OfxPixels, FloatRgbaRowsAreGradedWhereTheyLie)
{
    std::vector<float> storage(4 * 4 * 3 + 1);
    const Rect window{1, 11, 3, 13};
    struct Row {
        const char* what;
        ImageView image;
        bool holds;
        const float* first;  // the window's first pixel
    };
    // One row of four RGBA pixels is 64 bytes, or 16 floats. The type is signed because the table
    // also uses the negated step.
    const long row = 4 * 4 * sizeof(float);
    float* base = storage.data();
    // Window pixel (1, 11) is one row and one pixel past the image corner (0, 10), hence 16 + 4
    // floats from base. With rows running down, data points at the last row in memory and the step
    // is subtracted, which lands on the same address. A step of 68 bytes is refused because it is
    // not a multiple of the 16-byte pixel, while padding of one whole pixel is accepted.
    for (const Row& r : std::vector<Row>{
             {"rows up", {base, {0, 10, 4, 13}, row, Depth::Float, 4}, true, base + 16 + 4},
             {"rows down", {base + 32, {0, 10, 4, 13}, -row, Depth::Float, 4}, true, base + 32 - 16 + 4},
             {"padded rows", {base, {0, 10, 3, 13}, row, Depth::Float, 4}, true, base + 16 + 4},
             {"rows not whole pixels apart", {base, {0, 10, 4, 12}, row + 4, Depth::Float, 4}, false, nullptr},
             {"a window outside", {base, {0, 10, 4, 12}, row, Depth::Float, 4}, false, nullptr},
             {"RGB", {base, {0, 10, 4, 13}, row, Depth::Float, 3}, false, nullptr},
             {"16-bit", {base, {0, 10, 4, 13}, row, Depth::Short, 4}, false, nullptr}}) {
        SCOPED_TRACE(r.what);
        EXPECT_EQ(holdsFloatRows(r.image, window), r.holds);
        // floatRows is called only for images that holdsFloatRows accepts; the refused rows have
        // no first pixel to compare.
        if (!r.holds)
            continue;
        const tw_image rows = floatRows(r.image, window);
        EXPECT_EQ(rows.pixels, r.first);
        EXPECT_EQ(rows.row_bytes, r.image.rowBytes);
        // The size is the window's, 2 by 2, not that of the larger image around it.
        EXPECT_EQ(rows.width, 2);
        EXPECT_EQ(rows.height, 2);
        EXPECT_EQ(rows.order, TW_ORDER_RGBA);
    }
}

} // namespace
