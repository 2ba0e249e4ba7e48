// The enable rules of the parameter panel, end to end through the loaded bundle.

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "EffectTestSupport.h"
#include "ae/AE_Suites.h"

namespace {

using namespace tw;

using hosts::HostApp;

// Parameters whose state the rules decide.
const std::vector<int> kRuled = {kParamZoruvavi,          kParamMajor,        kParamMinor,
                                 kParamNegativeStock,     kParamNegativeStockGen2, kParamPhotoStock,
                                 kParamNegativeIntensity, kParamContrastIntensity, kParamPrintIntensity,
                                 kParamSaturationRamp,    kParamLightnessRamp, kParamTonemap,
                                 kParamVarnelZones,       kParamVarnelZonesGuide};

std::set<int> enabledOf(const hosts::Host& host)
{
    std::set<int> enabled;
    for (const int index : kRuled) {
        if (host.params().enabled(index)) {
            enabled.insert(index);
        }
    }
    return enabled;
}

int familyValue(const std::string& family)
{
    return libraryChoice(getLUTIndexByName("g_negativeOptions", family), kAfterEffectsNumbering);
}

class ParamsUI : public ::testing::Test {
protected:
    static void SetUpTestSuite() { efftest::scanReferenceLibrary(); }
};

TEST_F(ParamsUI, EnableRules)
{
    // The family a "Negative" value past the list names: the last entry of the families.
    std::string lastFamily;
    getLUTByIndex("g_negativeOptions", 500 - 3, lastFamily);
    ASSERT_TRUE(g_paletteAParams.contains(lastFamily));

    struct Row {
        const char* what;
        std::vector<std::pair<int, double>> values;
        std::set<int> enabled;  // of kRuled, after the update
    };
    // With nothing selected: intensities and stock popups off, all four pictures on, guide off.
    const std::set<int> pictures = {kParamSaturationRamp, kParamLightnessRamp, kParamTonemap, kParamVarnelZones};
    const std::vector<Row> rows = {
        {"defaults", {}, pictures},
        {"Negative on its header", {{kParamNegative, 1}}, pictures},
        {"Negative on the separator", {{kParamNegative, 2}}, pictures},
        {"Negative Stock GEN 2",
         {{kParamNegative, familyValue("Negative Stock GEN 2")}},
         {kParamNegativeStockGen2, kParamNegativeIntensity, kParamSaturationRamp, kParamLightnessRamp, kParamTonemap,
          kParamVarnelZones}},
        {"Zoruvavi",
         {{kParamNegative, familyValue("Zoruvavi")}},
         {kParamZoruvavi, kParamNegativeIntensity, kParamSaturationRamp, kParamLightnessRamp, kParamTonemap,
          kParamVarnelZones}},
        {"Negative past the list",
         {{kParamNegative, 500}},
         {g_paletteAParams.at(lastFamily), kParamNegativeIntensity, kParamSaturationRamp, kParamLightnessRamp,
          kParamTonemap, kParamVarnelZones}},
        {"contrast and print selected",
         {{kParamContrastOption, 3}, {kParamPrintStock, 4}},
         {kParamContrastIntensity, kParamPrintIntensity, kParamSaturationRamp, kParamLightnessRamp, kParamTonemap,
          kParamVarnelZones}},
        {"saturation and lightness ramps",
         {{kParamSaturationRamp, 1}, {kParamLightnessRamp, 1}},
         {kParamSaturationRamp}},
        // Zones on (though disabled behind the tonemap) keeps its guide enabled.
        {"tonemap and zones", {{kParamTonemap, 1}, {kParamVarnelZones, 1}}, {kParamTonemap, kParamVarnelZonesGuide}},
        {"zones alone", {{kParamVarnelZones, 1}}, {kParamVarnelZones, kParamVarnelZonesGuide}},
        {"guide without zones", {{kParamVarnelZonesGuide, 1}}, pictures},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        auto host = efftest::makeHost();
        for (const auto& [index, value] : row.values) {
            host->setParam(index, value);
        }
        ASSERT_EQ(host->updateParamsUI(), PF_Err_NONE);
        EXPECT_EQ(enabledOf(*host), row.enabled);
        EXPECT_NE(host->lastOutData().out_flags & PF_OutFlag_REFRESH_UI, 0);
        // The panel is told only about changes: every update flipped a state, and a second pass
        // with nothing changed sends none.
        EXPECT_EQ(host->lastStats().uiUpdates.size(),
                  kRuled.size() - row.enabled.size());  // all start enabled
        ASSERT_EQ(host->updateParamsUI(), PF_Err_NONE);
        EXPECT_TRUE(host->lastStats().uiUpdates.empty());
    }
}

TEST_F(ParamsUI, TheSecondHostKeepsTheContrastIntensityAsItIs)
{
    auto host = efftest::makeHost(HostApp::AfterEffects);
    ASSERT_EQ(host->updateParamsUI(), PF_Err_NONE);
    ASSERT_FALSE(host->params().enabled(kParamContrastIntensity));

    host->options().app = HostApp::Premiere;
    host->setParam(kParamContrastOption, 3);
    ASSERT_EQ(host->updateParamsUI(), PF_Err_NONE);
    EXPECT_FALSE(host->params().enabled(kParamContrastIntensity)) << "not re-enabled";

    auto fresh = efftest::makeHost(HostApp::Premiere);
    ASSERT_EQ(fresh->updateParamsUI(), PF_Err_NONE);
    EXPECT_TRUE(fresh->params().enabled(kParamContrastIntensity)) << "not disabled";
    // The other intensity rules still apply in the second host.
    EXPECT_FALSE(fresh->params().enabled(kParamPrintIntensity));
}

TEST_F(ParamsUI, WithoutTheParamUtilsSuiteTheUpdateFails)
{
    auto host = efftest::makeHost();
    host->withholdSuite(kPFParamUtilsSuite);
    EXPECT_EQ(host->updateParamsUI(), PF_Err_BAD_CALLBACK_PARAM);
    EXPECT_EQ(enabledOf(*host).size(), kRuled.size());
}

}  // namespace
