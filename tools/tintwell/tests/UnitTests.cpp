// The tool's building blocks in this process: parameter names and values against a parameter
// set, pixels into and out of the host's worlds, and the JSON writer.

#include "Images.h"
#include "Json.h"
#include "session/ParamNames.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <sstream>

namespace {

using hosts::ParamSet;
using tintwell::ParamTable;

PF_ParamDef def(PF_ParamType type, const char* name)
{
    PF_ParamDef d{};
    d.param_type = type;
    std::strncpy(d.name, name, sizeof d.name - 1);
    return d;
}

PF_ParamDef floatSlider(const char* name, float low, float high, float value)
{
    PF_ParamDef d = def(PF_Param_FLOAT_SLIDER, name);
    d.u.fs_d.valid_min = d.u.fs_d.slider_min = low;
    d.u.fs_d.valid_max = d.u.fs_d.slider_max = high;
    d.u.fs_d.value = d.u.fs_d.dephault = value;
    return d;
}

PF_ParamDef checkbox(const char* name)
{
    PF_ParamDef d = def(PF_Param_CHECKBOX, name);
    d.u.bd.u.nameptr = "";
    return d;
}

PF_ParamDef popup(const char* name, const char* choices, short count)
{
    PF_ParamDef d = def(PF_Param_POPUP, name);
    d.u.pd.u.namesptr = choices;
    d.u.pd.num_choices = count;
    return d;
}

// A parameter set shaped like the effect's: a repeated name (checkbox and slider), a topic and a
// slider sharing a name, popups with and without a header, an integer slider and a button.
ParamSet sampleSet()
{
    ParamSet set;
    set.append(def(PF_Param_LAYER, ""));
    set.append(checkbox("Gamut Limit Red"));                                          // 1
    set.append(floatSlider("Gamut Limit Red", 0, 100, 100));                         // 2
    set.append(def(PF_Param_GROUP_START, "Gamma"));                                  // 3
    set.append(floatSlider("Gamma", 0.1f, 2, 1));                                    // 4
    set.append(popup("Print Stock", "Select Print Stock|(-|Fuji CP 3510|Kodak 2383", 4));  // 5
    set.append(popup("PP Options", "ENR|FPE", 2));                                    // 6
    PF_ParamDef temperature = def(PF_Param_SLIDER, "Temperature");                   // 7
    temperature.u.sd.valid_min = temperature.u.sd.slider_min = -1500;
    temperature.u.sd.valid_max = temperature.u.sd.slider_max = 1500;
    set.append(temperature);
    PF_ParamDef button = def(PF_Param_BUTTON, "");                                   // 8
    button.u.button_d.u.namesptr = "Export 33";
    set.append(button);
    set.append(checkbox("Bypass Gamma"));                                            // 9
    return set;
}

TEST(ToolParamNames, SettingsResolveToIndexAndHostValue)
{
    const ParamSet set = sampleSet();
    const ParamTable table(set);
    struct Row {
        const char* setting;
        int index;
        double value;
    };
    const Row rows[] = {
        {"Gamut Limit Red=42.5", 2, 42.5},          // the slider keeps the shared name
        {"Gamut Limit Red enabled=on", 1, 1},        // the checkbox is "<name> enabled"
        {"gamut limit red ENABLED = Off", 1, 0},     // case and blanks do not matter
        {"Gamma=0.1", 4, 0.1},                       // the bound as typed passes the float range
        {"Gamma=2", 4, 2},
        {"Gamma=+1.5", 4, 1.5},
        {"Bypass Gamma=yes", 9, 1},
        {"Print Stock=Kodak 2383", 5, 4},            // header and separator are choices 1 and 2
        {"Print Stock=kodak 2383", 5, 4},
        {"Print Stock=Select Print Stock", 5, 1},    // the header selects nothing
        {"PP Options=ENR", 6, 1},                    // no header: the first entry is choice 1
        {"Temperature=-1500", 7, -1500},
        {"Temperature=750", 7, 750},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.setting);
        const auto [index, value] = table.parseSetting(row.setting);
        EXPECT_EQ(index, row.index);
        // Values are clamped into the slider's range, whose bounds are single floats.
        EXPECT_FLOAT_EQ(static_cast<float>(value), static_cast<float>(row.value));
    }
    EXPECT_EQ(table.button("Export 33"), 8);
}

TEST(ToolParamNames, BadSettingsNameTheProblem)
{
    const ParamSet set = sampleSet();
    const ParamTable table(set);
    struct Row {
        const char* setting;
        const char* message;
    };
    const Row rows[] = {
        {"Sparkle=1", "unknown parameter \"Sparkle\""},
        {"Gamma", "NAME=VALUE"},
        {"Gamma=2.5", "out of range (0.1 to 2)"},
        {"Gamma=0.05", "out of range (0.1 to 2)"},
        {"Gamma=nan", "takes a number"},
        {"Gamma=inf", "takes a number"},
        {"Gamma=1x", "takes a number"},
        {"Gamma=", "takes a number"},
        {"Temperature=1500.5", "out of range (-1500 to 1500)"},
        {"Temperature=12.5", "whole number"},
        {"Gamut Limit Red enabled=maybe", "takes on or off"},
        {"Print Stock=(-", "has no entry \"(-\""},
        {"Print Stock=Agfa", "entries: \"Fuji CP 3510\", \"Kodak 2383\""},
        {"Export 33=1", "unknown parameter"},  // buttons have no value
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.setting);
        try {
            table.parseSetting(row.setting);
            ADD_FAILURE() << "accepted";
        } catch (const std::exception& e) {
            EXPECT_NE(std::string(e.what()).find(row.message), std::string::npos) << e.what();
        }
    }
}

TEST(ToolImages, PixelsIntoAndOutOfEveryWorld)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // {stored, expected after the round trip in 8-bit, 16-bit and float worlds}. Integer worlds
    // clamp to 0..1 (NaN to 0) and round to their steps; float worlds keep everything.
    struct Row {
        float value, eight, sixteen;
    };
    const Row rows[] = {
        {0.0f, 0.0f, 0.0f},
        {1.0f, 1.0f, 1.0f},
        {-0.25f, 0.0f, 0.0f},
        {1.5f, 1.0f, 1.0f},
        {nan, 0.0f, 0.0f},
        {0.5f, 128 / 255.0f, 0.5f},
        {100 / 255.0f, 100 / 255.0f, std::round(100 / 255.0f * 32768) / 32768},
    };
    tintwell::Image image;
    image.width = static_cast<int>(std::size(rows));
    image.height = 1;
    for (const Row& row : rows)
        image.rgba.insert(image.rgba.end(), {row.value, 0.25f, 0.75f, row.value});
    for (const hosts::PixelFormat format : {hosts::PixelFormat::ARGB8, hosts::PixelFormat::ARGB16,
                                            hosts::PixelFormat::ARGBFloat, hosts::PixelFormat::GPUBGRAFloat}) {
        SCOPED_TRACE(hosts::formatName(format));
        hosts::World world(format, image.width, image.height, 12);
        tintwell::toWorld(image, world);
        // Channels land where the world keeps them.
        const hosts::Pixel second = world.get(1, 0);
        const float scale = hosts::fullScale(format);
        EXPECT_FLOAT_EQ(second.green, hosts::isFloat(format) ? 0.25f : std::round(0.25f * scale));
        EXPECT_FLOAT_EQ(second.blue, hosts::isFloat(format) ? 0.75f : std::round(0.75f * scale));
        tintwell::Image back;
        tintwell::fromWorld(world, back);
        ASSERT_EQ(back.rgba.size(), image.rgba.size());
        for (std::size_t i = 0; i < std::size(rows); ++i) {
            const float got = back.rgba[i * 4];
            const float alpha = back.rgba[i * 4 + 3];
            if (hosts::isFloat(format)) {
                if (std::isnan(rows[i].value)) {
                    EXPECT_TRUE(std::isnan(got) && std::isnan(alpha)) << i;
                } else {
                    EXPECT_EQ(got, rows[i].value) << i;
                    EXPECT_EQ(alpha, rows[i].value) << i;
                }
                continue;
            }
            const float expected = format == hosts::PixelFormat::ARGB8 ? rows[i].eight : rows[i].sixteen;
            EXPECT_FLOAT_EQ(got, expected) << i;
            EXPECT_FLOAT_EQ(alpha, expected) << i;
        }
    }
}

TEST(ToolJson, TextsAndNumbersAreWrittenSafely)
{
    std::ostringstream out;
    {
        tintwell::JsonWriter w(out);
        w.beginObject();
        w.key("text").value("a \"quoted\"\\ line\nwith\ttab and \x01");
        w.key("float").value(0.1f);
        w.key("double").value(0.1);
        w.key("nan").value(std::numeric_limits<double>::quiet_NaN());
        w.key("negativeZero").value(-0.0);
        w.key("empty").beginArray().endArray();
        w.endObject();
    }
    EXPECT_EQ(out.str(), "{\n  \"text\": \"a \\\"quoted\\\"\\\\ line\\nwith\\ttab and \\u0001\",\n  \"float\": 0.1,\n"
                         "  \"double\": 0.1,\n  \"nan\": null,\n  \"negativeZero\": 0,\n  \"empty\": []\n}\n");
}

} // namespace
