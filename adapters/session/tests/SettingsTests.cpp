// Settings by the names people type, against the parameters the built effect declares with a
// generated sample library.

#include "session/Errors.h"
#include "session/Settings.h"

#include "lutlib/ParamLayout.h"

#include <gtest/gtest.h>

#include <exception>
#include <string>

#ifndef TW_TEST_LIBRARY
#error "TW_TEST_LIBRARY names a generated sample library"
#endif

namespace {

using namespace tw;
using tintwell::Library;
using tintwell::Settings;

// The library is opened on first use and shared by the tests in this file.
const std::shared_ptr<const Library>& library()
{
    static const std::shared_ptr<const Library> opened = Library::open(TW_TEST_LIBRARY);
    return opened;
}

TEST(Settings, ResolveToIndexAndValue)
{
    const Settings settings(library());
    const std::vector<std::string> stocks = library()->choices(kParamPrintStock);
    // Must be fatal, because stocks[2] is read next. Popup values count from 1, so stocks[2] is
    // the choice with value 3 in the rows below.
    ASSERT_GE(stocks.size(), 3u);
    std::string shouted = stocks[2];
    // The cast to unsigned char matters: toupper is undefined for negative values, which a plain
    // char can hold for non-ASCII bytes.
    for (char& c : shouted)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    struct Row {
        std::string setting;
        int index;
        double value;
    };
    const Row rows[] = {
        {"Gamut Limit Red=42.5", kParamGamutRed, 42.5},        // the slider keeps the shared name
        {"Gamut Limit Red enabled=on", kParamGamutRedOn, 1},   // the checkbox is "<name> enabled"
        {"gamut limit red ENABLED = Off", kParamGamutRedOn, 0},  // case and blanks do not matter
        {"Gamma=0.1", kParamGamma, 0.1},                       // the bound as typed passes the float range
        {"Gamma=2", kParamGamma, 2},
        {"Gamma=+1.5", kParamGamma, 1.5},
        {"Bypass Gamma=yes", kParamBypassGamma, 1},
        {"Print Stock=" + stocks[2], kParamPrintStock, 3},     // header and separator are choices 1 and 2
        {"Print Stock=" + shouted, kParamPrintStock, 3},
        {"Print Stock=Select Print Stock", kParamPrintStock, 1},  // the header selects nothing
        {"Temperature=-1500", kParamTemperature, -1500},
        {"Temperature=750", kParamTemperature, 750},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.setting);
        const auto [index, value] = settings.parseSetting(row.setting);
        EXPECT_EQ(index, row.index);
        // Values are clamped into the slider's range, whose bounds are single floats.
        EXPECT_FLOAT_EQ(static_cast<float>(value), static_cast<float>(row.value));
    }
    EXPECT_EQ(settings.button("Export 33"), kParamExport33);

    tintwell::Values values(library());
    // One call sets a slider and a popup. 0.25 is exact in binary, so the plain equality below
    // holds even if the value passes through a float.
    settings.apply({"Saturation=0.25", "Print Stock=" + stocks[2]}, values);
    EXPECT_EQ(values.value(kParamSaturation), 0.25);
    EXPECT_EQ(settings.valueText(kParamPrintStock, values.value(kParamPrintStock)), stocks[2]);
    // Value 2 is the separator, which is shown as "(none)" rather than by its raw entry text.
    EXPECT_EQ(settings.valueText(kParamPrintStock, 2), "(none)");
    EXPECT_EQ(settings.valueText(kParamTonemap, 1), "on");
}

TEST(Settings, BadSettingsNameTheProblemAndChangeNothing)
{
    const Settings settings(library());
    struct Row {
        const char* setting;
        const char* message;
    };
    // Each message is a fragment that must occur somewhere in the exception text, so wording
    // around it may change freely. "Temperature=1500.5" breaks two rules, range and whole number,
    // and pins that the range is the one reported; 12.5 lies within the range and so reaches the
    // whole-number message.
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
        {"Print Stock=Agfa", "(entries: \""},
        {"Export 33=1", "unknown parameter"},  // buttons have no value
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.setting);
        try {
            settings.parseSetting(row.setting);
            // Reached only when parseSetting does not throw. ADD_FAILURE records the failure
            // without throwing, so the remaining rows still run.
            ADD_FAILURE() << "accepted";
        } catch (const std::exception& e) {
            // Any std::exception is accepted here and only its text is checked; the SessionError
            // type is checked by the apply call below.
            EXPECT_NE(std::string(e.what()).find(row.message), std::string::npos) << e.what();
        }
    }
    tintwell::Values values(library());
    const tintwell::Values before = values;
    // The valid setting comes first on purpose: if apply stored values while still parsing,
    // Saturation would already be 0.5 when "Gamma=9" is rejected, and the comparison with the
    // earlier copy would fail.
    EXPECT_THROW(settings.apply({"Saturation=0.5", "Gamma=9"}, values), tintwell::SessionError);
    EXPECT_TRUE(values == before) << "a bad setting applies none of them";
}

}  // namespace
