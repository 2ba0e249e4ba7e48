/*
 * Declares the effect's parameters to After Effects from the kParams table and keeps their
 * controls in step with the user's choices. ParamsSetup walks the table once, and describe turns
 * each row into a host definition, with popup menus taken from the library. Later, UpdateParamsUI
 * disables controls that the current selections make irrelevant, and UserChangedParam passes
 * button presses to the handler. They share one set of parameter indices, so table order and the
 * kParam constants must agree.
 */
#include "effect/Params.h"

#include "ParamDeclarations.h"

#include <iterator>
#include <string_view>

#include "ae/SuiteHandler.h"
#include "effect/ButtonActions.h"
#include "effect/Tintwell_AE.h"
#include "lutlib/ParamLayout.h"
#include "lutlib/Library.h"
#include "lutlib/lut.h"

using namespace tw;
using namespace tw::params;

namespace {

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
        // The menu text comes from Library::process() and the count from g_lutCategories, so both
        // must hold the same entries or num_choices will not fit the menu.
        text = MenuString(row.category, header);
        // Counting through operator[] files an absent category as an empty one.
        const std::size_t entries = g_lutCategories[row.category].size();
        // With a header, popupChoices puts two rows ahead of the entries and
        // kLibraryPopupLeadingRows has to cover both: 5 entries then need 7 choices, and without a
        // header 5.
        def.u.pd.num_choices = static_cast<A_short>(header.empty() ? entries : entries + kLibraryPopupLeadingRows);
        const auto dflt = static_cast<A_short>(declaredValue(Library::process(), row));
        def.u.pd.value = def.u.pd.dephault = dflt;
        def.u.pd.u.namesptr = text.c_str();
        break;
    }
    case Kind::Button: {
        def.param_type = PF_Param_BUTTON;
        // Supervision makes the host report presses, which arrive in UserChangedParam.
        def.flags = PF_ParamFlag_SUPERVISE;
        text = buttonLabel(row);
        def.u.button_d.value = 0;
        def.u.button_d.u.namesptr = text.c_str();
        break;
    }
    }
}

}  // namespace

namespace tw::params {

// Lists the rows of a library menu in the order the host numbers them. An absent category gives
// only the leading rows, or an empty list if the header is empty too; using find leaves the
// library unchanged.
std::vector<std::string> popupChoices(const Library& library, const char* category, const char* header)
{
    std::vector<std::string> choices;
    if (*header != '\0') {
        choices.emplace_back(header);
        choices.emplace_back("(-");
    }
    const auto& categories = library.categories();
    if (const auto found = categories.find(category); found != categories.end())
        for (const auto& [name, lut] : found->second)
            choices.push_back(name);
    return choices;
}

double declaredValue(const Library& library, const Declaration& row)
{
    if (row.kind != Kind::Popup)
        return row.dflt;
    // Only the output profile popup has a declared entry; for other popups the result is 0 and
    // row.dflt is ignored.
    if (row.index != kParamOutputProfile)
        return 0;
    // Looking the profile up by UID keeps the default on the same entry when other entries shift
    // its position.
    return libraryChoice(library.indexByUID(kOdtCategory, kDefaultOutputProfileUID), kAfterEffectsNumbering);
}

std::string buttonLabel(const Declaration& row)
{
    return row.text != nullptr ? std::string(row.text) : std::string("Version ") + kVersionString;
}

}  // namespace tw::params

// Joins the rows with '|', which the host takes as the boundary between choices. A header None
// with entries A and B becomes None|(-|A|B, where '(-' draws the separator; After Effects numbers
// these rows from 1, so A is choice 3.
std::string MenuString(const std::string& category, const std::string& header)
{
    std::string text;
    for (const std::string& choice : popupChoices(Library::process(), category.c_str(), header.c_str())) {
        if (!text.empty())
            text += "|";
        text += choice;
    }
    return text;
}

PF_Err ParamsSetup(PF_InData* in_data, PF_OutData* out_data, PF_ParamDef*[], PF_LayerDef*)
{
    // Index 0 is the input layer, which the host supplies itself, so row 0 of kParams becomes
    // parameter 1.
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
        // Skips the host call when the control is already in the wanted state.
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
    // 0 is the input layer's index, not a popup's, so every stock popup is disabled when no family
    // is selected or its name is not in the map.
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
    // With the lightness ramp and the tonemap both on, firstOn is the lightness ramp and the other
    // three controls are disabled, though the tonemap keeps its tick. With none on it stays 0 and
    // all four are enabled.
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
    // Relies on the button indices being contiguous from kParamExport33 to kParamGetHelp; a button
    // placed outside that range would be ignored here.
    if (index < kParamExport33 || index > kParamGetHelp) {
        return PF_Err_NONE;  // the version label and every other parameter
    }
    // Imports write back into the whole parameter array.
    if (index == kParamImportD01 && (params == nullptr || in_data->num_params < kParamCount)) {
        return PF_Err_INTERNAL_STRUCT_DAMAGED;
    }
    // Only the import is checked above, so the handler may receive a null params for another
    // button.
    buttonHandler()(index, in_data, out_data, params);
    return PF_Err_NONE;
}
