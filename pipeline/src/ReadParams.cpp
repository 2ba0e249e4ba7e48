/*
 * Copies one host's parameter values into the plain record that the rest of the pipeline uses.
 * Sliders and checkboxes are stored directly, with bypass switches inverted into enabled flags.
 * Popup choices are first turned into library positions and then resolved together into names,
 * files and uids by one final call. All host differences stay behind the values interface and the
 * numbering argument.
 */
#include "pipeline/ReadParams.h"

#include <map>
#include <string>

#include "lutlib/lut.h"

using namespace tw;

void readPluginParams(const ParamValues& values, HostNumbering host, PluginParams& record)
{
    auto flt = [&](ParamIndex index) { return static_cast<float>(values.floatSlider(index)); };
    auto on = [&](ParamIndex index) { return values.checkbox(index); };
    // Reads four consecutive indices starting at the master, so each group must stay contiguous
    // and in master-first order in ParamIndex. The array reference makes the compiler reject any
    // other length.
    auto four = [&](float (&out)[4], ParamIndex first) {
        for (int i = 0; i < 4; ++i) {
            out[i] = flt(static_cast<ParamIndex>(first + i));
        }
    };

    record.gamutLimitRedEnabled = on(kParamGamutRedOn);
    record.gamutLimitGreenEnabled = on(kParamGamutGreenOn);
    record.gamutLimitBlueEnabled = on(kParamGamutBlueOn);
    // Percentages: divided in double, then narrowed.
    record.gamutLimitRed = static_cast<float>(values.floatSlider(kParamGamutRed) / 100.0);
    // A slider at 35 is stored as 0.35.
    record.gamutLimitGreen = static_cast<float>(values.floatSlider(kParamGamutGreen) / 100.0);
    record.gamutLimitBlue = static_cast<float>(values.floatSlider(kParamGamutBlue) / 100.0);

    four(record.printerLights, kParamPrinterLightsAll);
    // A ticked bypass box means the stage is off, hence the negation. Gamut limits, post and
    // global blend have enable boxes instead and are read without it.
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
    // The slider holds whole numbers, and its range is small enough for float to represent each
    // one exactly.
    record.temperature = static_cast<float>(values.intSlider(kParamTemperature));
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

    auto library = [&](ParamIndex index) { return libraryPosition(values.popup(index), host); };
    const int idtIndex = library(kParamInputProfile);
    const int odtIndex = library(kParamOutputProfile);
    const int negativeCategoryIndex = library(kParamNegative);
    const int contrastIndex = library(kParamContrastOption);
    const int printIndex = library(kParamPrintStock);
    // The post popup has its own position conversion, so it does not go through the library
    // helper.
    const int postIndex = postPosition(values.popup(kParamPostOptions), host);

    // The stock position of every family (the keys of g_paletteAParams are the six families).
    std::map<std::string, int> stockIndexByCategory;
    // Every family's stock popup is read, whichever negative category is selected, and the lookup
    // receives them all keyed by family.
    for (const auto& [family, index] : g_paletteAParams) {
        stockIndexByCategory[family] = library(static_cast<ParamIndex>(index));
    }

    // The positions are plain ints, so swapping two arguments would still compile and would select
    // entries from the wrong list.
    lutIndex2lutInfo(idtIndex, odtIndex, negativeCategoryIndex, stockIndexByCategory, contrastIndex, printIndex,
                     postIndex, record);
}
