#pragma once

// The effect's parameter layout, shared by every layer that reads or writes the parameters: the
// effect's parameter set and the readers of its two hosts, the look import's write-back, and the
// library scan, which lists the negative families that the "Negative" popup offers.

#include <map>
#include <string>

#include "lutlib/Categories.h"

namespace tw {

// Parameter indices in the first host (0 is the input layer); each parameter's id equals its
// index. The second host numbers them one lower (HostNumbering).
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

// Definitions the first host holds: the 100 parameters and the input layer.
inline constexpr int kParamCount = 101;

// Document identifier of the output profile that "Output Profile" preselects.
inline constexpr char kDefaultOutputProfileUID[] = "88181F53-F403-41D6-BC80-D199E01D0C62";

// How a host numbers the parameters and the choices of a popup.
struct HostNumbering {
    int indexOffset;  // the host's index of a parameter is its ParamIndex minus this
    int firstChoice;  // the value of a popup's first choice
};
inline constexpr HostNumbering kAfterEffectsNumbering{0, 1};
inline constexpr HostNumbering kPremiereNumbering{1, 0};

constexpr int hostIndex(ParamIndex index, HostNumbering host)
{
    return index - host.indexOffset;
}

// A library popup lists its header and a separator before the category's entries; "PP Options"
// lists its entries alone.
inline constexpr int kLibraryPopupLeadingRows = 2;

// Zero-based entry position of a library popup's value; negative (the header or the separator)
// means nothing is selected.
constexpr int libraryPosition(int value, HostNumbering host)
{
    return value - host.firstChoice - kLibraryPopupLeadingRows;
}
// The library popup value of entry `position`; position -1 (not found) gives the separator.
constexpr int libraryChoice(int position, HostNumbering host)
{
    return position + host.firstChoice + kLibraryPopupLeadingRows;
}
// The same for "PP Options", whose first choice is its first entry.
constexpr int postPosition(int value, HostNumbering host)
{
    return value - host.firstChoice;
}
constexpr int postChoice(int position, HostNumbering host)
{
    return position + host.firstChoice;
}

// The negative-stock families, in the order the scan lists them (the family key order of the
// library puts "Zoruvavi" first, so its position in "g_negativeOptions" is 0). The key "Negative
// Stock GEN 2" (with a space) names the popup shown as "Negative Stock GEN2".
struct NegativeFamily {
    const char* name;          // key in "g_negativeOptions", g_paletteAOptionsArray and g_paletteAParams
    const char* categoryName;  // category of the family's stocks
    ParamIndex stockPopup;     // the popup choosing one of them
};
inline constexpr NegativeFamily kNegativeFamilies[] = {
    {"Zoruvavi", kZoruvaviCategory, kParamZoruvavi},
    {"Negative Stock", kNegativeCategory, kParamNegativeStock},
    {"Negative Stock GEN 2", kNegativeGen2Category, kParamNegativeStockGen2},
    {"Major", kMajorCategory, kParamMajor},
    {"Minor", kMinorCategory, kParamMinor},
    {"Photo Stock", kPhotoStockCategory, kParamPhotoStock},
};

}  // namespace tw

// Negative family name -> index of its stock popup: kNegativeFamilies by name, in key order.
extern const std::map<std::string, int> g_paletteAParams;
