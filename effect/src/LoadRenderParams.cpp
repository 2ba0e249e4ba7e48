#include "effect/LoadRenderParams.h"

#include <map>
#include <string>

#include "effect/Params.h"
#include "lutlib/lut.h"

using namespace tw;

const std::array<int, 66> paramsToCheckout = {
    kParamInputProfile,      kParamOutputProfile,      kParamGamutRedOn,       kParamGamutRed,
    kParamGamutGreenOn,      kParamGamutGreen,         kParamGamutBlueOn,      kParamGamutBlue,
    kParamPrinterLightsAll,  kParamPrinterLightsRed,   kParamPrinterLightsGreen, kParamPrinterLightsBlue,
    kParamBypassPrinterLights, kParamLift,             kParamLiftRed,          kParamLiftGreen,
    kParamLiftBlue,          kParamBypassLift,         kParamGamma,            kParamGammaRed,
    kParamGammaGreen,        kParamGammaBlue,          kParamBypassGamma,      kParamGain,
    kParamGainRed,           kParamGainGreen,          kParamGainBlue,         kParamBypassGain,
    kParamCmy,               kParamCyan,               kParamMagenta,          kParamYellow,
    kParamBypassCmy,         kParamPushPull,           kParamBypassPushPull,   kParamTemperature,
    kParamBypassTemperature, kParamSaturation,         kParamBypassSaturation, kParamNegative,
    kParamZoruvavi,          kParamNegativeStock,      kParamNegativeStockGen2, kParamMajor,
    kParamMinor,             kParamPhotoStock,         kParamNegativeIntensity, kParamBypassNegative,
    kParamContrastOption,    kParamContrastIntensity,  kParamBypassContrast,   kParamCrunch,
    kParamBypassCrunch,      kParamPrintStock,         kParamPrintIntensity,   kParamBypassPrint,
    kParamEnablePost,        kParamPostOptions,        kParamPostIntensity,    kParamSaturationRamp,
    kParamLightnessRamp,     kParamTonemap,            kParamVarnelZones,      kParamVarnelZonesGuide,
    kParamEnableGlobalBlend, kParamGlobalBlend,
};

void LoadRenderParams(PF_InData* in_data, PluginParams& record)
{
    PF_ParamDef defs[kParamCount] = {};
    for (const int index : paramsToCheckout) {
        PF_CHECKOUT_PARAM(in_data, index, in_data->current_time, in_data->time_step, in_data->time_scale,
                          &defs[index]);
    }

    auto flt = [&](int index) { return static_cast<float>(defs[index].u.fs_d.value); };
    auto on = [&](int index) { return defs[index].u.bd.value != 0; };
    auto popup = [&](int index) { return defs[index].u.pd.value; };
    auto four = [&](float (&out)[4], int first) {
        for (int i = 0; i < 4; ++i) {
            out[i] = flt(first + i);
        }
    };

    record.gamutLimitRedEnabled = on(kParamGamutRedOn);
    record.gamutLimitGreenEnabled = on(kParamGamutGreenOn);
    record.gamutLimitBlueEnabled = on(kParamGamutBlueOn);
    // Percentages: divided in double, then narrowed.
    record.gamutLimitRed = static_cast<float>(defs[kParamGamutRed].u.fs_d.value / 100.0);
    record.gamutLimitGreen = static_cast<float>(defs[kParamGamutGreen].u.fs_d.value / 100.0);
    record.gamutLimitBlue = static_cast<float>(defs[kParamGamutBlue].u.fs_d.value / 100.0);

    four(record.printerLights, kParamPrinterLightsAll);
    record.printerLightsEnabled = !on(kParamBypassPrinterLights);
    four(record.lift, kParamLift);
    record.liftEnabled = !on(kParamBypassLift);
    four(record.gamma, kParamGamma);
    record.gammaEnabled = !on(kParamBypassGamma);
    four(record.gain, kParamGain);
    record.gainEnabled = !on(kParamBypassGain);
    four(record.cmy, kParamCmy);
    record.cmyEnabled = !on(kParamBypassCmy);
    record.pushPull = flt(kParamPushPull);
    record.pushPullEnabled = !on(kParamBypassPushPull);
    record.temperature = static_cast<float>(defs[kParamTemperature].u.sd.value);
    record.temperatureEnabled = !on(kParamBypassTemperature);
    record.saturation = flt(kParamSaturation);
    record.saturationEnabled = !on(kParamBypassSaturation);
    record.negativeIntensity = flt(kParamNegativeIntensity);
    record.negativeEnabled = !on(kParamBypassNegative);
    record.contrastIntensity = flt(kParamContrastIntensity);
    record.contrastEnabled = !on(kParamBypassContrast);
    record.crunch = flt(kParamCrunch);
    record.crunchEnabled = !on(kParamBypassCrunch);
    record.printIntensity = flt(kParamPrintIntensity);
    record.printEnabled = !on(kParamBypassPrint);
    record.postEnabled = on(kParamEnablePost);
    record.postIntensity = flt(kParamPostIntensity);
    record.showSaturationRamp = on(kParamSaturationRamp);
    record.showLightnessRamp = on(kParamLightnessRamp);
    record.showTonemap = on(kParamTonemap);
    record.showZones = on(kParamVarnelZones);
    record.showZonesGuide = on(kParamVarnelZonesGuide);
    record.globalBlendEnabled = on(kParamEnableGlobalBlend);
    record.globalBlend = flt(kParamGlobalBlend);

    // Library popups count from 1 and open with a header and a separator: position = value - 3,
    // negative meaning no selection. "PP Options" has neither: position = value - 1.
    const int idtIndex = popup(kParamInputProfile) - 3;
    const int odtIndex = popup(kParamOutputProfile) - 3;
    const int negativeCategoryIndex = popup(kParamNegative) - 3;
    const int contrastIndex = popup(kParamContrastOption) - 3;
    const int printIndex = popup(kParamPrintStock) - 3;
    const int postIndex = popup(kParamPostOptions) - 1;

    std::map<std::string, int> stockIndexByCategory = {
        {"Zoruvavi", 0}, {"Negative Stock", 0}, {"Negative Stock GEN 2", 0},
        {"Major", 0},    {"Minor", 0},          {"Photo Stock", 0},
    };
    for (const auto& [family, index] : g_paletteAParams) {
        stockIndexByCategory[family] = popup(index) - 3;
    }

    lutIndex2lutInfo(idtIndex, odtIndex, negativeCategoryIndex, stockIndexByCategory, contrastIndex, printIndex,
                     postIndex, record);

    for (const int index : paramsToCheckout) {
        PF_CHECKIN_PARAM(in_data, &defs[index]);
    }
}
