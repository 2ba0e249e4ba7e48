// Parameter names and values against a parameter set shaped like the effect's.

#include "session/ParamNames.h"

#include <gtest/gtest.h>

#include <cstring>
#include <exception>
#include <string>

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

TEST(ParamNames, SettingsResolveToIndexAndHostValue)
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

TEST(ParamNames, BadSettingsNameTheProblem)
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

}  // namespace
