/*
 * Holds the parameter table as compile-time data and the helpers that read it. Small constexpr
 * builders make one row for each kind of parameter, and static assertions then prove that a row's
 * position matches its index and that the stock popups agree with the negative families. The table
 * knows nothing of a library's contents: popup entries, the preselected output profile and the
 * version label are worked out at run time by the functions declared after it. Lookups go by index
 * through declaration(), which relies on the asserted order.
 */
#pragma once

// The declaration of the effect's 100 parameters, one row per index: what the first host's
// parameter setup declares and what the engine interface describes.

#include <iterator>
#include <string>
#include <vector>
#include <string_view>

#include "ae/AE_Effect.h"
#include "lutlib/Categories.h"
#include "lutlib/Library.h"
#include "lutlib/ParamLayout.h"

namespace tw::params {

// Topic starts, topic ends and buttons carry no value; their rows leave min, max and dflt at 0.
enum class Kind { TopicStart, TopicEnd, Popup, Checkbox, FloatSlider, Slider, Button };

// One row of the parameter table. Popups: `text` is the header, `category` the library
// category. Buttons: `text` is the label. Checkboxes: `dflt` is 0 (off) or 1 (on).
struct Declaration {
    // Must be the row's position in kParams plus one; rowsInIndexOrder() stops the build
    // otherwise.
    ParamIndex index;
    Kind kind;
    // Not a unique key: "Gamut Limit Red" names both a checkbox and a slider, topic ends and
    // buttons have an empty name, and a topic can share its name with a slider, as "Lift" does.
    // Identify rows by index.
    const char* name;
    // For popups all three stay 0, since the number of choices depends on the library; use
    // popupChoices() and declaredValue() instead.
    float min = 0, max = 0, dflt = 0;
    // Decimals shown by a float slider; the other kinds leave it at 0.
    A_short precision = 0;
    // An empty header on a popup also drops the separator, so the entries start at choice 1
    // instead of 3. "PP Options" is declared that way.
    const char* text = "";
    const char* category = "";
};

// A topic takes one index and its end another: "Profiles" is 1, its two popups are 2 and 3, and
// its end is 4. Inserting a row therefore shifts the index of everything below it.
constexpr Declaration topic(ParamIndex index, const char* name)
{
    return {index, Kind::TopicStart, name};
}
constexpr Declaration end(ParamIndex index)
{
    return {index, Kind::TopicEnd, ""};
}
// The range stays 0 to 0 in the row, so code that needs a checkbox's limits has to supply 0 and 1
// by kind.
constexpr Declaration checkbox(ParamIndex index, const char* name, bool on = false)
{
    return {index, Kind::Checkbox, name, 0, 0, on ? 1.0f : 0.0f};
}
// Three decimals unless the row says otherwise; the gamut limits, running from 0 to 100, pass 1.
constexpr Declaration slider(ParamIndex index, const char* name, float min, float max, float dflt,
                             A_short precision = 3)
{
    return {index, Kind::FloatSlider, name, min, max, dflt, precision};
}
// The limits are stored as floats like those of the other sliders; whole numbers of this size,
// such as -1500 and 1500, are held exactly.
constexpr Declaration intSlider(ParamIndex index, const char* name, float min, float max, float dflt)
{
    return {index, Kind::Slider, name, min, max, dflt};
}
// With a header, the first library entry is choice 3, after the header (1) and the separator (2);
// a value of 0 chooses nothing.
constexpr Declaration popup(ParamIndex index, const char* name, const char* header, const char* category)
{
    // The braces fill the fields by position: the four zeros are min, max, dflt and precision. A
    // new field placed before `text` would need a value here and in button().
    return {index, Kind::Popup, name, 0, 0, 0, 0, header, category};
}
// The label goes into `text` and the name stays empty. The version row passes a null label, so get
// labels from buttonLabel() rather than from `text`.
constexpr Declaration button(ParamIndex index, const char* label)
{
    return {index, Kind::Button, "", 0, 0, 0, 0, label};
}

// Indices 1..100 in order; each row names its index, checked below.
constexpr Declaration kParams[] = {
    topic(kParamProfilesTopic, "Profiles"),
    popup(kParamInputProfile, "Input Profile", "Select Camera", kIdtCategory),
    popup(kParamOutputProfile, "Output Profile", "Select Output", kOdtCategory),
    end(kParamProfilesEnd),
    topic(kParamGamutTopic, "Gamut Limit"),
    checkbox(kParamGamutRedOn, "Gamut Limit Red"),
    slider(kParamGamutRed, "Gamut Limit Red", 0, 100, 100, 1),
    checkbox(kParamGamutGreenOn, "Gamut Limit Green"),
    slider(kParamGamutGreen, "Gamut Limit Green", 0, 100, 100, 1),
    checkbox(kParamGamutBlueOn, "Gamut Limit Blue"),
    slider(kParamGamutBlue, "Gamut Limit Blue", 0, 100, 100, 1),
    end(kParamGamutEnd),
    topic(kParamPrinterLightsTopic, "Printer Lights"),
    slider(kParamPrinterLightsAll, "Printer Lights All", -1, 1, 1),
    slider(kParamPrinterLightsRed, "Printer Lights Red", -1, 1, 0),
    slider(kParamPrinterLightsGreen, "Printer Lights Green", -1, 1, 0),
    slider(kParamPrinterLightsBlue, "Printer Lights Blue", -1, 1, 0),
    checkbox(kParamBypassPrinterLights, "Bypass Printer Lights"),
    end(kParamPrinterLightsEnd),
    topic(kParamLiftTopic, "Lift"),
    slider(kParamLift, "Lift", -1, 1, 0),
    slider(kParamLiftRed, "Lift Red", -1, 1, 0),
    slider(kParamLiftGreen, "Lift Green", -1, 1, 0),
    slider(kParamLiftBlue, "Lift Blue", -1, 1, 0),
    checkbox(kParamBypassLift, "Bypass Lift"),
    end(kParamLiftEnd),
    topic(kParamGammaTopic, "Gamma"),
    slider(kParamGamma, "Gamma", 0.1f, 2, 1),
    slider(kParamGammaRed, "Gamma Red", 0.1f, 2, 1),
    slider(kParamGammaGreen, "Gamma Green", 0.1f, 2, 1),
    slider(kParamGammaBlue, "Gamma Blue", 0.1f, 2, 1),
    checkbox(kParamBypassGamma, "Bypass Gamma"),
    end(kParamGammaEnd),
    topic(kParamGainTopic, "Gain"),
    slider(kParamGain, "Gain", 0, 2, 1),
    slider(kParamGainRed, "Gain Red", 0, 2, 1),
    slider(kParamGainGreen, "Gain Green", 0, 2, 1),
    slider(kParamGainBlue, "Gain Blue", 0, 2, 1),
    checkbox(kParamBypassGain, "Bypass Gain"),
    end(kParamGainEnd),
    topic(kParamCmyTopic, "Subtractive Color"),
    slider(kParamCmy, "CMY", 0, 1.5f, 1),
    slider(kParamCyan, "C", 0, 1.5f, 1),
    slider(kParamMagenta, "M", 0, 1.5f, 1),
    slider(kParamYellow, "Y", 0, 1.5f, 1),
    checkbox(kParamBypassCmy, "Bypass CMY"),
    end(kParamCmyEnd),
    topic(kParamPushPullTopic, "Push/Pull"),
    slider(kParamPushPull, "Push/Pull", 0, 2, 1),
    checkbox(kParamBypassPushPull, "Bypass Push/Pull"),
    end(kParamPushPullEnd),
    topic(kParamTemperatureTopic, "Temperature"),
    intSlider(kParamTemperature, "Temperature", -1500, 1500, 0),
    checkbox(kParamBypassTemperature, "Bypass Temperature"),
    end(kParamTemperatureEnd),
    topic(kParamSaturationTopic, "Saturation"),
    slider(kParamSaturation, "Saturation", -1, 1, 0),
    checkbox(kParamBypassSaturation, "Bypass Saturation"),
    end(kParamSaturationEnd),
    topic(kParamNegativeTopic, "Negative Options"),
    popup(kParamNegative, "Negative", "None Selected", kNegativeOptionsCategory),
    popup(kParamZoruvavi, "Zoruvavi", "Select Zoruvavi Stock", kZoruvaviCategory),
    popup(kParamMajor, "Major", "Select Major Stock", kMajorCategory),
    popup(kParamMinor, "Minor", "Select Minor Stock", kMinorCategory),
    popup(kParamNegativeStock, "Negative Stock", "Select Negative Stock", kNegativeCategory),
    popup(kParamNegativeStockGen2, "Negative Stock GEN2", "Select Negative GEN2 Stock", kNegativeGen2Category),
    popup(kParamPhotoStock, "Photo Stock", "Select Photo Stock", kPhotoStockCategory),
    slider(kParamNegativeIntensity, "Negative Intensity", 0, 1, 0.5f),
    checkbox(kParamBypassNegative, "Bypass Negative Options"),
    end(kParamNegativeEnd),
    topic(kParamPrintTopic, "Print Options"),
    popup(kParamContrastOption, "Contrast Option", "Select Contrast", kContrastCategory),
    slider(kParamContrastIntensity, "Contrast Intensity", 0, 1, 0.5f),
    checkbox(kParamBypassContrast, "Bypass Contrast Options"),
    slider(kParamCrunch, "Crunch", 0, 1, 0),
    checkbox(kParamBypassCrunch, "Bypass Crunch"),
    popup(kParamPrintStock, "Print Stock", "Select Print Stock", kPrintCategory),
    slider(kParamPrintIntensity, "Print Intensity", 0, 1, 0.5f),
    checkbox(kParamBypassPrint, "Bypass Print Options"),
    end(kParamPrintEnd),
    topic(kParamPostTopic, "Post Processing"),
    checkbox(kParamEnablePost, "Enable Post Processing"),
    popup(kParamPostOptions, "PP Options", "", kPostProcessCategory),
    slider(kParamPostIntensity, "PP Intensity", 0, 1, 0),
    end(kParamPostEnd),
    topic(kParamTestImagesTopic, "Test Images"),
    checkbox(kParamSaturationRamp, "Saturation Ramp"),
    checkbox(kParamLightnessRamp, "Lightness Ramp"),
    checkbox(kParamTonemap, "Tonemap"),
    checkbox(kParamVarnelZones, "Varnel Zones"),
    checkbox(kParamVarnelZonesGuide, "Varnel Zones Guide"),
    end(kParamTestImagesEnd),
    checkbox(kParamEnableGlobalBlend, "Enable Global Blend", true),
    slider(kParamGlobalBlend, "Global Blend", 0, 1, 1),
    button(kParamExport33, "Export 33"),
    button(kParamExport65, "Export 65"),
    button(kParamExportD01, "Export D01"),
    button(kParamImportD01, "Import D01"),
    button(kParamGetHelp, "Get Help"),
    button(kParamVersion, nullptr),  // "Version %s", formatted at declaration
};
// Index 0 has no row, which is why 100 rows go with a kParamCount of 101.
static_assert(std::size(kParams) == kParamCount - 1);

constexpr bool rowsInIndexOrder()
{
    // Row 0 must hold index 1 and row 99 index 100; a swapped, repeated or skipped index fails at
    // the first row where it shows.
    for (std::size_t i = 0; i < std::size(kParams); ++i)
        if (kParams[i].index != static_cast<int>(i) + 1)
            return false;
    return true;
}
static_assert(rowsInIndexOrder(), "a row of kParams is not at its parameter's index");

// Each negative family's stock popup lists the family's category.
constexpr bool stockPopupsListTheirFamilies()
{
    for (const NegativeFamily& family : kNegativeFamilies) {
        // Subtracting 1 turns the parameter index into a row position, which holds only because
        // the order was asserted above.
        const Declaration& row = kParams[family.stockPopup - 1];
        // Comparing through string_view checks the characters; comparing the two pointers would
        // not reliably tell equal names.
        if (row.kind != Kind::Popup || std::string_view(row.category) != family.categoryName)
            return false;
    }
    return true;
}
static_assert(stockPopupsListTheirFamilies());

// A popup's choices with `library`'s entries: the header and the separator "(-" when it has a
// header, then the entries of `category` in key order (an absent category counts as empty).
std::vector<std::string> popupChoices(const tw::Library& library, const char* category, const char* header);

// The value the parameter setup declares for `row` with `library`: a popup chooses nothing (0),
// but "Output Profile", which preselects the entry of kDefaultOutputProfileUID (the separator when
// none has it).
double declaredValue(const tw::Library& library, const Declaration& row);

// A button's label; the version label names the effect's version.
std::string buttonLabel(const Declaration& row);

// The row of parameter `index` (1..kParamCount - 1).
constexpr const Declaration& declaration(int index)
{
    // declaration(3) gives kParams[2], the "Output Profile" row. The index is not checked here,
    // and 0 or anything above 100 lies outside the array, so callers must check the range first.
    return kParams[index - 1];
}

}  // namespace tw::params
