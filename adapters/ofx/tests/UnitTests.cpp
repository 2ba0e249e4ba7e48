// The plug-in's parts in this process: values a host sends into the effect's units, and images
// into and out of the host's float worlds.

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
    Param slider;
    slider.type = Type::Double;
    slider.low = -1, slider.high = 1, slider.defaultValue = 0.25;
    Param whole = slider;
    whole.type = Type::Integer;
    whole.low = -1500, whole.high = 1500, whole.defaultValue = 0;
    Param choice;  // the effect's "Select|(-|A|B", its separator left out
    choice.type = Type::Choice;
    choice.choices = {"Select", "A", "B"};
    choice.popupValues = {1, 3, 4};
    choice.high = 2, choice.defaultValue = 0;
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

PF_ParamDef popup(const char* name, const char* entries, short count, int dflt)
{
    PF_ParamDef def{};
    def.param_type = PF_Param_POPUP;
    std::strncpy(def.name, name, sizeof def.name - 1);
    def.u.pd.u.namesptr = entries;
    def.u.pd.num_choices = count;
    def.u.pd.value = def.u.pd.dephault = dflt;
    return def;
}

// Popups as the effect declares them: a header and a separator before the library's entries
// (those of an empty category included), a default on an entry or on the separator (an output
// profile preselected from a library without it), and a popup without a header.
TEST(OfxCatalog, ChoicesHoldTheEntriesAndNoSeparators)
{
    hosts::ParamSet declared;
    PF_ParamDef layer{};
    layer.param_type = PF_Param_LAYER;
    declared.append(layer);
    declared.append(popup("Print Stock", "Select Print Stock|(-|A|B", 4, 0));
    declared.append(popup("Output Profile", "Select Output|(-|REC709|sRGB", 4, 3));
    declared.append(popup("Input Profile", "Select Camera|(-|Alexa", 3, 2));
    declared.append(popup("Contrast Option", "Select Contrast|(-", 2, 0));
    declared.append(popup("PP Options", "ENR|FPE", 2, 0));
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
        ASSERT_NE(param, nullptr);
        EXPECT_EQ(param->type, Type::Choice);
        EXPECT_EQ(param->choices, row.choices);
        EXPECT_EQ(param->popupValues, row.popupValues);
        EXPECT_EQ(param->defaultValue, row.defaultPosition);
        EXPECT_EQ(param->high, static_cast<double>(row.choices.size() - 1));
        const Param* label = catalog.find(std::string(row.name) + " label");
        ASSERT_NE(label, nullptr);
        EXPECT_EQ(label->defaultText, row.choices[static_cast<std::size_t>(row.defaultPosition)]);
        // Every option comes back from its effect value; the separator and no entry select nothing.
        for (std::size_t i = 0; i < row.choices.size(); ++i)
            EXPECT_EQ(Catalog::choicePosition(*param, Catalog::effectValue(*param, static_cast<double>(i))),
                      static_cast<int>(i));
        for (const double nothing : {0.0, 2.0, 99.0}) {
            if (std::find(row.popupValues.begin(), row.popupValues.end(), nothing) == row.popupValues.end()) {
                EXPECT_EQ(Catalog::choicePosition(*param, nothing), 0) << nothing;
            }
        }
    }
}

TEST(OfxPixels, ImagesRoundTripThroughWorlds)
{
    // One pixel per depth, read into an ARGB float world and written back.
    struct Row {
        Depth depth;
        int components;
        std::vector<float> in;     // the image's channels, as numbers
        std::vector<float> world;  // red, green, blue, alpha
        std::vector<float> back;   // what the image holds after the round trip
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const std::vector<Row> rows = {
        {Depth::Byte, 4, {0, 128, 255, 51}, {0, 128 / 255.0f, 1, 0.2f}, {0, 128, 255, 51}},
        {Depth::Short, 3, {0, 32768, 65535}, {0, 32768 / 65535.0f, 1, 1}, {0, 32768, 65535}},
        {Depth::Float, 4, {-0.5f, 2.0f, nan, 0.5f}, {-0.5f, 2.0f, nan, 0.5f}, {-0.5f, 2.0f, nan, 0.5f}},
    };
    for (const Row& row : rows) {
        std::vector<std::byte> storage(16);
        ImageView image;
        image.data = storage.data();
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
        hosts::World world(hosts::PixelFormat::ARGBFloat, 1, 1);
        const Rect window{10, 20, 11, 21};
        imageToWorld(image, window, world, 0, 1);
        const hosts::Pixel p = world.get(0, 0);
        const std::vector<float> got = {p.red, p.green, p.blue, p.alpha};
        for (int c = 0; c < 4; ++c)
            EXPECT_TRUE(got[c] == row.world[c] || (std::isnan(got[c]) && std::isnan(row.world[c])))
                << "channel " << c << ": " << got[c];
        std::fill(storage.begin(), storage.end(), std::byte{0});
        worldToImage(world, window, image, 0, 1);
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
    // World values -> 8-bit codes: clamped to 0..1 first, NaN is 0.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Row {
        float value;
        int code;
    };
    for (const Row& row : {Row{-1, 0}, Row{nan, 0}, Row{2, 255}, Row{0.5f / 255, 1}, Row{0.49f / 255, 0}}) {
        hosts::World world(hosts::PixelFormat::ARGBFloat, 1, 1);
        world.set(0, 0, {row.value, row.value, row.value, 1});
        std::vector<std::uint8_t> bytes(4);
        ImageView image{bytes.data(), {0, 0, 1, 1}, 4, Depth::Byte, 4};
        worldToImage(world, {0, 0, 1, 1}, image, 0, 1);
        EXPECT_EQ(bytes[0], row.code) << row.value;
    }
}

TEST(OfxPixels, WindowPixelsOutsideTheSourceReadAsTransparentBlack)
{
    std::vector<float> pixel = {0.25f, 0.5f, 0.75f, 1.0f};
    const ImageView source{pixel.data(), {1, 1, 2, 2}, 16, Depth::Float, 4};
    hosts::World world(hosts::PixelFormat::BGRAFloat, 2, 2);
    world.fill({9, 9, 9, 9});
    imageToWorld(source, {0, 0, 2, 2}, world, 0, 2);
    EXPECT_EQ(world.get(0, 0), (hosts::Pixel{0, 0, 0, 0}));
    EXPECT_EQ(world.get(1, 1), (hosts::Pixel{0.25f, 0.5f, 0.75f, 1.0f}));
}

} // namespace
