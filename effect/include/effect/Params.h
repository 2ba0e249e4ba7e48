#pragma once

// The effect's parameter set: indices, declaration, the enable rules of the parameter panel and
// the button actions.

#include <map>
#include <string>

#include "ae/AE_Effect.h"

namespace tw {

// Parameter indices in the first host (0 is the input layer); the second host's GPU path numbers
// them one lower.
enum ParamIndex : int {
    kParamProfilesTopic = 1,
    kParamInputProfile = 2,
    kParamOutputProfile = 3,
    kParamProfilesEnd = 4,
    kParamGamutTopic = 5,
    kParamGamutRedOn = 6,
    kParamGamutRed = 7,
    kParamGamutGreenOn = 8,
    kParamGamutGreen = 9,
    kParamGamutBlueOn = 10,
    kParamGamutBlue = 11,
    kParamGamutEnd = 12,
    kParamPrinterLightsTopic = 13,
    kParamPrinterLightsAll = 14,
    kParamPrinterLightsRed = 15,
    kParamPrinterLightsGreen = 16,
    kParamPrinterLightsBlue = 17,
    kParamBypassPrinterLights = 18,
    kParamPrinterLightsEnd = 19,
    kParamLiftTopic = 20,
    kParamLift = 21,
    kParamLiftRed = 22,
    kParamLiftGreen = 23,
    kParamLiftBlue = 24,
    kParamBypassLift = 25,
    kParamLiftEnd = 26,
    kParamGammaTopic = 27,
    kParamGamma = 28,
    kParamGammaRed = 29,
    kParamGammaGreen = 30,
    kParamGammaBlue = 31,
    kParamBypassGamma = 32,
    kParamGammaEnd = 33,
    kParamGainTopic = 34,
    kParamGain = 35,
    kParamGainRed = 36,
    kParamGainGreen = 37,
    kParamGainBlue = 38,
    kParamBypassGain = 39,
    kParamGainEnd = 40,
    kParamCmyTopic = 41,
    kParamCmy = 42,
    kParamCyan = 43,
    kParamMagenta = 44,
    kParamYellow = 45,
    kParamBypassCmy = 46,
    kParamCmyEnd = 47,
    kParamPushPullTopic = 48,
    kParamPushPull = 49,
    kParamBypassPushPull = 50,
    kParamPushPullEnd = 51,
    kParamTemperatureTopic = 52,
    kParamTemperature = 53,
    kParamBypassTemperature = 54,
    kParamTemperatureEnd = 55,
    kParamSaturationTopic = 56,
    kParamSaturation = 57,
    kParamBypassSaturation = 58,
    kParamSaturationEnd = 59,
    kParamNegativeTopic = 60,
    kParamNegative = 61,
    kParamZoruvavi = 62,
    kParamMajor = 63,
    kParamMinor = 64,
    kParamNegativeStock = 65,
    kParamNegativeStockGen2 = 66,
    kParamPhotoStock = 67,
    kParamNegativeIntensity = 68,
    kParamBypassNegative = 69,
    kParamNegativeEnd = 70,
    kParamPrintTopic = 71,
    kParamContrastOption = 72,
    kParamContrastIntensity = 73,
    kParamBypassContrast = 74,
    kParamCrunch = 75,
    kParamBypassCrunch = 76,
    kParamPrintStock = 77,
    kParamPrintIntensity = 78,
    kParamBypassPrint = 79,
    kParamPrintEnd = 80,
    kParamPostTopic = 81,
    kParamEnablePost = 82,
    kParamPostOptions = 83,
    kParamPostIntensity = 84,
    kParamPostEnd = 85,
    kParamTestImagesTopic = 86,
    kParamSaturationRamp = 87,
    kParamLightnessRamp = 88,
    kParamTonemap = 89,
    kParamVarnelZones = 90,
    kParamVarnelZonesGuide = 91,
    kParamTestImagesEnd = 92,
    kParamEnableGlobalBlend = 93,
    kParamGlobalBlend = 94,
    kParamExport33 = 95,
    kParamExport65 = 96,
    kParamExportD01 = 97,
    kParamImportD01 = 98,
    kParamGetHelp = 99,
    kParamVersion = 100,
};

// Definitions the host holds: the 100 parameters and the input layer.
inline constexpr int kParamCount = 101;

// Document identifier of the output profile that "Output Profile" preselects.
inline constexpr const char kDefaultOutputProfileUID[] = "88181F53-F403-41D6-BC80-D199E01D0C62";

}  // namespace tw

// Negative-stock family name -> index of its stock popup. "Negative Stock GEN 2" (with a space)
// names the popup shown as "Negative Stock GEN2".
extern const std::map<std::string, int> g_paletteAParams;

// The choice text of a library popup: the header, "|(-" when the header is not empty, then "|"
// and each entry name of `category` in key order (an absent category counts as empty).
std::string MenuString(const std::string& category, const std::string& header);

// Declares the 100 parameters in index order; stops at the first declaration the host refuses
// and returns its error. On success sets num_params to 101.
PF_Err ParamsSetup(PF_InData* in_data, PF_OutData* out_data, PF_ParamDef* params[], PF_LayerDef* output);

// Applies the enable rules to the parameter panel through PF_UpdateParamUI, changing only what
// differs, then asks the host to refresh the panel.
PF_Err UpdateParamsUI(PF_InData* in_data, PF_OutData* out_data, PF_ParamDef* params[]);

// Runs the button behind `extra->param_index`; other indices do nothing.
PF_Err UserChangedParam(PF_InData* in_data, PF_OutData* out_data, PF_ParamDef* params[],
                        const PF_UserChangedParamExtra* extra);
