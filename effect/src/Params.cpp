#include "effect/Params.h"

#include <cstdio>
#include <iterator>
#include <string_view>

#include "ae/SuiteHandler.h"
#include "effect/ButtonActions.h"
#include "effect/Tintwell_AE.h"
#include "lutlib/ParamLayout.h"
#include "lutlib/lut.h"

using namespace tw;

namespace {

enum class Kind { TopicStart, TopicEnd, Popup, Checkbox, FloatSlider, Slider, Button };

// One row of the parameter table. Popups: `text` is the header, `category` the library
// category. Buttons: `text` is the label. Checkboxes: `dflt` is 0 (off) or 1 (on).
struct Declaration {
    ParamIndex index;
    Kind kind;
    const char* name;
    float min = 0, max = 0, dflt = 0;
    A_short precision = 0;
    const char* text = "";
    const char* category = "";
};

constexpr Declaration topic(ParamIndex index, const char* name)
{
    return {index, Kind::TopicStart, name};
}
constexpr Declaration end(ParamIndex index)
{
    return {index, Kind::TopicEnd, ""};
}
constexpr Declaration checkbox(ParamIndex index, const char* name, bool on = false)
{
    return {index, Kind::Checkbox, name, 0, 0, on ? 1.0f : 0.0f};
}
constexpr Declaration slider(ParamIndex index, const char* name, float min, float max, float dflt,
                             A_short precision = 3)
{
    return {index, Kind::FloatSlider, name, min, max, dflt, precision};
}
constexpr Declaration intSlider(ParamIndex index, const char* name, float min, float max, float dflt)
{
    return {index, Kind::Slider, name, min, max, dflt};
}
constexpr Declaration popup(ParamIndex index, const char* name, const char* header, const char* category)
{
    return {index, Kind::Popup, name, 0, 0, 0, 0, header, category};
}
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
static_assert(std::size(kParams) == kParamCount - 1);

constexpr bool rowsInIndexOrder()
{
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
        const Declaration& row = kParams[family.stockPopup - 1];
        if (row.kind != Kind::Popup || std::string_view(row.category) != family.categoryName)
            return false;
    }
    return true;
}
static_assert(stockPopupsListTheirFamilies());

// Fills `def` (already zeroed) for `row`. `text` keeps the popup choices
// or the version label alive until the host has copied them.
void describe(PF_InData* in_data, const Declaration& row, PF_ParamDef& def, std::string& text)
{
    const int index = row.index;
    def.uu.id = index;
    in_data->utils->ansi.strcpy(def.name, row.name);
    switch (row.kind) {
    case Kind::TopicStart:
        def.param_type = PF_Param_GROUP_START;
        break;
    case Kind::TopicEnd:
        def.param_type = PF_Param_GROUP_END;
        break;
    case Kind::Checkbox:
        def.param_type = PF_Param_CHECKBOX;
        def.u.bd.value = def.u.bd.dephault = static_cast<A_long>(row.dflt);
        def.u.bd.u.nameptr = "";
        break;
    case Kind::FloatSlider:
        def.param_type = PF_Param_FLOAT_SLIDER;
        def.u.fs_d.valid_min = def.u.fs_d.slider_min = row.min;
        def.u.fs_d.valid_max = def.u.fs_d.slider_max = row.max;
        def.u.fs_d.value = def.u.fs_d.dephault = row.dflt;
        def.u.fs_d.precision = row.precision;
        def.u.fs_d.display_flags = 0;
        def.u.fs_d.fs_flags = 0;
        def.u.fs_d.curve_tolerance = 0.05f;
        break;
    case Kind::Slider:
        def.param_type = PF_Param_SLIDER;
        def.u.sd.valid_min = def.u.sd.slider_min = static_cast<A_long>(row.min);
        def.u.sd.valid_max = def.u.sd.slider_max = static_cast<A_long>(row.max);
        def.u.sd.value = def.u.sd.dephault = static_cast<A_long>(row.dflt);
        break;
    case Kind::Popup: {
        def.param_type = PF_Param_POPUP;
        const std::string header = row.text;
        text = MenuString(row.category, header);
        // Counting through operator[] files an absent category as an empty one.
        const std::size_t entries = g_lutCategories[row.category].size();
        def.u.pd.num_choices = static_cast<A_short>(header.empty() ? entries : entries + kLibraryPopupLeadingRows);
        A_short dflt = 0;
        if (index == kParamOutputProfile) {
            // The separator (no selection) when no entry has the uid.
            dflt = static_cast<A_short>(
                libraryChoice(getLUTIndexByUID(kOdtCategory, kDefaultOutputProfileUID), kAfterEffectsNumbering));
        }
        def.u.pd.value = def.u.pd.dephault = dflt;
        def.u.pd.u.namesptr = text.c_str();
        break;
    }
    case Kind::Button: {
        def.param_type = PF_Param_BUTTON;
        def.flags = PF_ParamFlag_SUPERVISE;
        if (row.text != nullptr) {
            text = row.text;
        } else {
            char label[64];
            std::snprintf(label, sizeof label, "Version %s", kVersionString);
            text = label;
        }
        def.u.button_d.value = 0;
        def.u.button_d.u.namesptr = text.c_str();
        break;
    }
    }
}

}  // namespace

std::string MenuString(const std::string& category, const std::string& header)
{
    std::string text = header;
    if (!header.empty()) {
        text += "|(-";
    }
    const auto found = g_lutCategories.find(category);
    if (found == g_lutCategories.end()) {
        return text;
    }
    for (const auto& [name, lut] : found->second) {
        if (!text.empty()) {
            text += "|";
        }
        text += name;
    }
    return text;
}

PF_Err ParamsSetup(PF_InData* in_data, PF_OutData* out_data, PF_ParamDef*[], PF_LayerDef*)
{
    for (int index = 1; index < kParamCount; ++index) {
        PF_ParamDef def{};
        std::string text;
        describe(in_data, kParams[index - 1], def, text);
        const PF_Err err = PF_ADD_PARAM(in_data, -1, &def);
        if (err != PF_Err_NONE) {
            return err;
        }
    }
    out_data->num_params = kParamCount;
    return PF_Err_NONE;
}

PF_Err UpdateParamsUI(PF_InData* in_data, PF_OutData* out_data, PF_ParamDef* params[])
{
    if (params == nullptr || in_data->num_params < kParamCount) {
        return PF_Err_INTERNAL_STRUCT_DAMAGED;
    }
    ae::SuiteHandler suites(in_data->pica_basicP);
    const PF_ParamUtilsSuite2* utils = suites.ParamUtilsSuite2();

    auto setEnabled = [&](int index, bool enabled) {
        const bool isEnabled = (params[index]->ui_flags & PF_PUI_DISABLED) == 0;
        if (isEnabled == enabled) {
            return;
        }
        PF_ParamDef copy = *params[index];
        if (enabled) {
            copy.ui_flags &= ~PF_PUI_DISABLED;
        } else {
            copy.ui_flags |= PF_PUI_DISABLED;
        }
        utils->PF_UpdateParamUI(in_data->effect_ref, index, &copy);
    };
    auto on = [&](int index) { return params[index]->u.bd.value != 0; };
    // A library popup on its header or separator selects nothing.
    auto selects = [&](int index) { return libraryPosition(params[index]->u.pd.value, kAfterEffectsNumbering) >= 0; };

    // 1. The stock popup of the family chosen in "Negative"; every other stock popup off.
    const int family = libraryPosition(params[kParamNegative]->u.pd.value, kAfterEffectsNumbering);
    int selectedStock = 0;
    if (family >= 0) {
        std::string name;
        getLUTByIndex(kNegativeOptionsCategory, family, name);
        if (const auto found = g_paletteAParams.find(name); found != g_paletteAParams.end()) {
            selectedStock = found->second;
        }
    }
    for (const auto& [name, index] : g_paletteAParams) {
        setEnabled(index, index == selectedStock);
    }
    // 2 to 4. Intensities follow their selections; the second host keeps its own contrast state.
    setEnabled(kParamNegativeIntensity, selects(kParamNegative));
    if (!isPremiere(in_data)) {
        setEnabled(kParamContrastIntensity, selects(kParamContrastOption));
    }
    setEnabled(kParamPrintIntensity, selects(kParamPrintStock));

    // 5. Test images: the first one on, in this order, stays enabled alone.
    const int tests[] = {kParamSaturationRamp, kParamLightnessRamp, kParamTonemap, kParamVarnelZones};
    int firstOn = 0;
    for (const int index : tests) {
        if (on(index)) {
            firstOn = index;
            break;
        }
    }
    for (const int index : tests) {
        setEnabled(index, firstOn == 0 || index == firstOn);
    }
    // 6. The guide belongs to the zones picture.
    setEnabled(kParamVarnelZonesGuide, on(kParamVarnelZones));

    out_data->out_flags |= PF_OutFlag_REFRESH_UI;
    return PF_Err_NONE;
}

PF_Err UserChangedParam(PF_InData* in_data, PF_OutData* out_data, PF_ParamDef* params[],
                        const PF_UserChangedParamExtra* extra)
{
    if (extra == nullptr) {
        return PF_Err_INTERNAL_STRUCT_DAMAGED;
    }
    const PF_ParamIndex index = extra->param_index;
    if (index < kParamExport33 || index > kParamGetHelp) {
        return PF_Err_NONE;  // the version label and every other parameter
    }
    // Imports write back into the whole parameter array.
    if (index == kParamImportD01 && (params == nullptr || in_data->num_params < kParamCount)) {
        return PF_Err_INTERNAL_STRUCT_DAMAGED;
    }
    buttonHandler()(index, in_data, out_data, params);
    return PF_Err_NONE;
}
