// The parameter set as the host receives it, end to end through the loaded bundle.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "EffectTestSupport.h"

namespace {

using namespace tw;

using hosts::ParamKind;

// One row of the expected table. Which fields count depends on the kind, and the helpers below
// fill them by position, so reordering the members would silently move values into the wrong
// field.
struct Expected {
    ParamKind kind;
    const char* name;
    double min = 0, max = 0, dflt = 0;
    int precision = 0;
    const char* header = nullptr;    // popups: header ("" for none); buttons: label
    const char* category = nullptr;  // popups
};

Expected topic(const char* name) { return {ParamKind::GroupStart, name}; }
// A group end is declared with an empty name, and the table test compares that name like any
// other.
Expected end() { return {ParamKind::GroupEnd, ""}; }
Expected box(const char* name, double dflt = 0) { return {ParamKind::Checkbox, name, 0, 0, dflt}; }
// Three decimals suit most sliders. The gamut limits pass 1, as their range is 0 to 100.
Expected fs(const char* name, double min, double max, double dflt, int precision = 3)
{
    return {ParamKind::FloatSlider, name, min, max, dflt, precision};
}
// The four zeros stand for min, max, default and precision, so that header and category land in
// their own fields.
Expected pop(const char* name, const char* header, const char* category)
{
    return {ParamKind::Popup, name, 0, 0, 0, 0, header, category};
}
// A button has no name of its own. Its visible text is the label, kept in the header field and
// compared with the parameter's text.
Expected button(const char* label) { return {ParamKind::Button, "", 0, 0, 0, 0, label}; }

// The published parameter table, indices 1..100.
const std::vector<Expected> kTable = {
    topic("Profiles"),
    pop("Input Profile", "Select Camera", "g_idtProfileLUTs"),
    pop("Output Profile", "Select Output", "g_outProfileLUTs"),
    end(),
    topic("Gamut Limit"),
    box("Gamut Limit Red"), fs("Gamut Limit Red", 0, 100, 100, 1),
    box("Gamut Limit Green"), fs("Gamut Limit Green", 0, 100, 100, 1),
    box("Gamut Limit Blue"), fs("Gamut Limit Blue", 0, 100, 100, 1),
    end(),
    topic("Printer Lights"),
    fs("Printer Lights All", -1, 1, 1), fs("Printer Lights Red", -1, 1, 0), fs("Printer Lights Green", -1, 1, 0),
    fs("Printer Lights Blue", -1, 1, 0), box("Bypass Printer Lights"),
    end(),
    topic("Lift"),
    fs("Lift", -1, 1, 0), fs("Lift Red", -1, 1, 0), fs("Lift Green", -1, 1, 0), fs("Lift Blue", -1, 1, 0),
    box("Bypass Lift"),
    end(),
    topic("Gamma"),
    fs("Gamma", 0.1, 2, 1), fs("Gamma Red", 0.1, 2, 1), fs("Gamma Green", 0.1, 2, 1), fs("Gamma Blue", 0.1, 2, 1),
    box("Bypass Gamma"),
    end(),
    topic("Gain"),
    fs("Gain", 0, 2, 1), fs("Gain Red", 0, 2, 1), fs("Gain Green", 0, 2, 1), fs("Gain Blue", 0, 2, 1),
    box("Bypass Gain"),
    end(),
    topic("Subtractive Color"),
    fs("CMY", 0, 1.5, 1), fs("C", 0, 1.5, 1), fs("M", 0, 1.5, 1), fs("Y", 0, 1.5, 1), box("Bypass CMY"),
    end(),
    topic("Push/Pull"), fs("Push/Pull", 0, 2, 1), box("Bypass Push/Pull"), end(),
    topic("Temperature"), {ParamKind::Slider, "Temperature", -1500, 1500, 0}, box("Bypass Temperature"), end(),
    topic("Saturation"), fs("Saturation", -1, 1, 0), box("Bypass Saturation"), end(),
    topic("Negative Options"),
    pop("Negative", "None Selected", "g_negativeOptions"),
    pop("Zoruvavi", "Select Zoruvavi Stock", "g_zoruvaviNames"),
    pop("Major", "Select Major Stock", "g_majorLutNames"),
    pop("Minor", "Select Minor Stock", "g_minorLutNames"),
    pop("Negative Stock", "Select Negative Stock", "g_negativeLutNames"),
    pop("Negative Stock GEN2", "Select Negative GEN2 Stock", "g_negativeGEN2LutNames"),
    pop("Photo Stock", "Select Photo Stock", "g_photoStockLutNames"),
    fs("Negative Intensity", 0, 1, 0.5), box("Bypass Negative Options"),
    end(),
    topic("Print Options"),
    pop("Contrast Option", "Select Contrast", "g_contrastLUTs"),
    fs("Contrast Intensity", 0, 1, 0.5), box("Bypass Contrast Options"),
    fs("Crunch", 0, 1, 0), box("Bypass Crunch"),
    pop("Print Stock", "Select Print Stock", "g_printLutNames"),
    fs("Print Intensity", 0, 1, 0.5), box("Bypass Print Options"),
    end(),
    topic("Post Processing"),
    box("Enable Post Processing"), pop("PP Options", "", "g_postProcessLUT"), fs("PP Intensity", 0, 1, 0),
    end(),
    topic("Test Images"),
    box("Saturation Ramp"), box("Lightness Ramp"), box("Tonemap"), box("Varnel Zones"), box("Varnel Zones Guide"),
    end(),
    box("Enable Global Blend", 1), fs("Global Blend", 0, 1, 1),
    button("Export 33"), button("Export 65"), button("Export D01"), button("Import D01"), button("Get Help"),
    button("Version 3.1.1"),
};

// Choices a library popup should offer: header and separator (when there is a header), then the
// category's entries in key order.
std::vector<std::string> expectedChoices(const Expected& row)
{
    std::vector<std::string> choices;
    // An empty header drops the separator as well, as for "PP Options", whose list starts directly
    // with a library entry. The header is dereferenced here, so a popup row must not leave it
    // null.
    if (*row.header != '\0') {
        choices = {row.header, "(-"};
    }
    for (const auto& [name, lut] : efftest::category(row.category)) {
        choices.push_back(name);
    }
    return choices;
}

class ParamsSetup : public ::testing::Test {
protected:
    // GoogleTest runs this once before the first test of the suite. The library has to be scanned
    // before a host declares its parameters, since the popups take their choices from it.
    static void SetUpTestSuite() { efftest::scanReferenceLibrary(); }
};

TEST_F(ParamsSetup, DeclaresTheTableInOrder)
{
    // Index 0 is the input layer, which the host supplies, so the table is one shorter than
    // kParamCount: 100 rows for 101 parameters. The size is asserted because the loop below
    // indexes the table without a check.
    ASSERT_EQ(kTable.size(), static_cast<std::size_t>(kParamCount - 1));
    auto host = efftest::makeHost();
    const hosts::ParamSet& params = host->params();
    ASSERT_EQ(params.size(), kParamCount);
    EXPECT_EQ(params.kind(0), ParamKind::Layer);

    for (int index = 1; index < kParamCount; ++index) {
        SCOPED_TRACE("parameter " + std::to_string(index));
        // Rows count from 0 and parameters from 1: parameter 3, Output Profile, is row 2.
        const Expected& row = kTable[static_cast<std::size_t>(index - 1)];
        const PF_ParamDef& def = params.def(index);
        EXPECT_EQ(params.kind(index), row.kind);
        EXPECT_EQ(params.name(index), row.name);
        // The id equals the position, so a parameter inserted in the middle shifts the id of all
        // that follow it and shows up here.
        EXPECT_EQ(def.uu.id, index);
        EXPECT_EQ(def.ui_flags, 0);
        // Supervision makes the host tell the effect about a click. A button holds no value to
        // read later, so it needs this, and the other kinds must not have it.
        EXPECT_EQ(def.flags, row.kind == ParamKind::Button ? PF_ParamFlag_SUPERVISE : 0);
        switch (row.kind) {
        case ParamKind::FloatSlider: {
            // The table holds doubles, but 0.1 has no exact binary form and becomes about
            // 0.1000000015 as a float. Without the casts below the Gamma minimum would compare
            // unequal.
            const PF_FloatSliderDef& s = def.u.fs_d;
            // Ranges and defaults are declared as floats.
            EXPECT_EQ(s.valid_min, static_cast<float>(row.min));
            EXPECT_EQ(s.slider_min, static_cast<float>(row.min));
            EXPECT_EQ(s.valid_max, static_cast<float>(row.max));
            EXPECT_EQ(s.slider_max, static_cast<float>(row.max));
            EXPECT_EQ(s.dephault, static_cast<float>(row.dflt));
            // The value field is a double that received a float, so the expected number is
            // narrowed first and then widened again.
            EXPECT_EQ(s.value, static_cast<double>(static_cast<float>(row.dflt)));
            EXPECT_EQ(s.precision, row.precision);
            EXPECT_EQ(s.display_flags, 0);
            EXPECT_EQ(s.fs_flags, 0);
            EXPECT_EQ(s.curve_tolerance, 0.05f);
            break;
        }
        // Temperature is the one integer slider in the table. Its limits are written out here and
        // the row's min and max are not read, so a new range has to be changed in both places.
        case ParamKind::Slider:
            EXPECT_EQ(def.u.sd.valid_min, -1500);
            EXPECT_EQ(def.u.sd.slider_min, -1500);
            EXPECT_EQ(def.u.sd.valid_max, 1500);
            EXPECT_EQ(def.u.sd.slider_max, 1500);
            EXPECT_EQ(def.u.sd.value, 0);
            EXPECT_EQ(def.u.sd.dephault, 0);
            break;
        case ParamKind::Checkbox:
            EXPECT_EQ(def.u.bd.value, row.dflt);
            EXPECT_EQ(def.u.bd.dephault, row.dflt);
            EXPECT_EQ(params.text(index), "");
            break;
        case ParamKind::Popup: {
            const std::vector<std::string> choices = expectedChoices(row);
            EXPECT_EQ(params.choices(index), choices);
            // The count includes the header and the separator: a popup with three library entries
            // and a header has 5 choices.
            EXPECT_EQ(def.u.pd.num_choices, static_cast<A_short>(choices.size()));
            // The output profile's default depends on where its document stands in the library, so
            // OutputProfilePreselectsTheDefaultDocument checks it instead.
            if (index != kParamOutputProfile) {
                // Popup positions count from 1 in After Effects, so 0 stands for none of the
                // listed choices.
                EXPECT_EQ(def.u.pd.value, 0);
                EXPECT_EQ(def.u.pd.dephault, 0);
            }
            break;
        }
        case ParamKind::Button:
            EXPECT_EQ(params.text(index), row.header);
            EXPECT_EQ(def.u.button_d.value, 0);
            break;
        // Group starts and ends carry nothing beyond the name, id and flags compared above.
        default:
            break;
        }
    }
}

TEST_F(ParamsSetup, PopupsListTheScannedLibrary)
{
    auto host = efftest::makeHost();
    const hosts::ParamSet& params = host->params();
    // The six families, whatever is installed, in the library's key order after the header and
    // separator ("Zoruvavi" first: stored positions rely on it).
    EXPECT_EQ(params.text(kParamNegative),
              "None Selected|(-|Zoruvavi|Major|Minor|Negative Stock|Negative Stock GEN 2|Photo Stock");
    // The sample library fills the families these popups show.
    for (const int index : {kParamInputProfile, kParamOutputProfile, kParamContrastOption, kParamPrintStock,
                            kParamNegativeStock}) {
        // Header and separator already make 2, so a count above 2 proves that at least one library
        // entry is listed.
        EXPECT_GT(params.def(index).u.pd.num_choices, 2) << index;
    }
    const std::vector<std::string> post = params.choices(kParamPostOptions);
    // Asserted, because front() on an empty vector is undefined.
    ASSERT_FALSE(post.empty());
    EXPECT_EQ(post.front(), efftest::category("g_postProcessLUT").begin()->first) << "no header, no separator";
}

TEST_F(ParamsSetup, OutputProfilePreselectsTheDefaultDocument)
{
    auto host = efftest::makeHost();
    // This is a zero-based place in the category, not a popup position. libraryChoice turns it
    // into one for this host's numbering, and the assert keeps a failed lookup from going further.
    const int position = getLUTIndexByUID("g_outProfileLUTs", kDefaultOutputProfileUID);
    ASSERT_GE(position, 0) << "the sample library carries the default output profile";
    const PF_PopupDef& popup = host->params().def(kParamOutputProfile).u.pd;
    EXPECT_EQ(popup.dephault, libraryChoice(position, kAfterEffectsNumbering));
    EXPECT_EQ(popup.value, libraryChoice(position, kAfterEffectsNumbering));
    // Looking the entry up again by its place confirms that the index leads back to the same
    // document, so the popup checks above do not rest on the lookup alone.
    EXPECT_EQ(efftest::entryAt("g_outProfileLUTs", position).uid, kDefaultOutputProfileUID);
}

TEST_F(ParamsSetup, ARefusedDeclarationStopsTheSetup)
{
    // The false argument leaves the setup commands to the test, so that the refusal can be put in
    // place between global setup and parameter setup.
    auto host = efftest::makeHost(hosts::HostApp::AfterEffects, false);
    ASSERT_EQ(host->globalSetup(), PF_Err_NONE);
    host->refuseParamDeclaration(50, PF_Err_OUT_OF_MEMORY);
    EXPECT_EQ(host->paramsSetup(), PF_Err_OUT_OF_MEMORY);
    // The refused attempt is counted too, so setup ended at the 50th of 100 declarations.
    EXPECT_EQ(host->lastStats().paramDeclarations, 50) << "nothing declared after the refusal";
    EXPECT_EQ(host->lastOutData().num_params, 0);
    EXPECT_EQ(host->params().size(), 0) << "the host keeps no half-declared set";

    // PF_Err_NONE lifts the refusal. Running setup again on the same host shows that the failed
    // attempt left nothing behind that spoils a later one.
    host->refuseParamDeclaration(50, PF_Err_NONE);
    EXPECT_EQ(host->paramsSetup(), PF_Err_NONE);
    // num_params includes the input layer while the declarations do not, hence 101 here against
    // 100 below.
    EXPECT_EQ(host->lastOutData().num_params, kParamCount);
    EXPECT_EQ(host->lastStats().paramDeclarations, kParamCount - 1);
}

}  // namespace
