#pragma once

// The one reading of the effect's parameters into a PluginParams record, shared by the readers of
// both hosts: LoadRenderParams (the first host's checkout) and the second host's GPU filter.

#include <array>
#include <cstddef>

#include "lutlib/ParamLayout.h"
#include "pipeline/PluginParams.h"

// One host's parameter values at one time, addressed by the first host's index (the host's own
// index is tw::hostIndex).
class ParamValues {
public:
    virtual ~ParamValues() = default;
    virtual double floatSlider(tw::ParamIndex index) const = 0;
    virtual int intSlider(tw::ParamIndex index) const = 0;
    virtual bool checkbox(tw::ParamIndex index) const = 0;
    // The choice in the host's numbering (`host.firstChoice` is the first one).
    virtual int popup(tw::ParamIndex index) const = 0;
};

// How one parameter's value goes into the record.
struct ParamRead {
    enum Kind {
        Checkbox,      // flag = value
        Bypass,        // flag = !value (a bypass checkbox gives an enabled flag)
        Float,         // amount = value (or element `element` of four)
        Percent,       // amount = value / 100, computed in double, then narrowed
        IntSlider,     // amount = the integer value as float
        LibraryPopup,  // a library popup's position (tw::libraryPosition), resolved after reading
        PostPopup,     // "PP Options"' position (tw::postPosition)
    };
    tw::ParamIndex index;
    Kind kind;
    bool PluginParams::*flag = nullptr;
    float PluginParams::*amount = nullptr;
    float (PluginParams::*four)[4] = nullptr;
    int element = 0;
};

namespace param_reads {
using P = PluginParams;
using enum tw::ParamIndex;
constexpr ParamRead on(tw::ParamIndex i, bool P::*flag) { return {i, ParamRead::Checkbox, flag}; }
constexpr ParamRead bypass(tw::ParamIndex i, bool P::*flag) { return {i, ParamRead::Bypass, flag}; }
constexpr ParamRead amount(tw::ParamIndex i, float P::*value) { return {i, ParamRead::Float, nullptr, value}; }
constexpr ParamRead percent(tw::ParamIndex i, float P::*value) { return {i, ParamRead::Percent, nullptr, value}; }
constexpr ParamRead integer(tw::ParamIndex i, float P::*value) { return {i, ParamRead::IntSlider, nullptr, value}; }
constexpr ParamRead element(tw::ParamIndex i, float (P::*four)[4], int e)
{
    return {i, ParamRead::Float, nullptr, nullptr, four, e};
}
constexpr ParamRead library(tw::ParamIndex i) { return {i, ParamRead::LibraryPopup}; }

// Every parameter readPluginParams reads, each once, in the order it reads them; the first host
// checks them out in this order (LoadRenderParams' paramsToCheckout is this list).
inline constexpr std::array<ParamRead, 66> kParamReads = {{
    library(kParamInputProfile), library(kParamOutputProfile),
    on(kParamGamutRedOn, &P::gamutLimitRedEnabled), percent(kParamGamutRed, &P::gamutLimitRed),
    on(kParamGamutGreenOn, &P::gamutLimitGreenEnabled), percent(kParamGamutGreen, &P::gamutLimitGreen),
    on(kParamGamutBlueOn, &P::gamutLimitBlueEnabled), percent(kParamGamutBlue, &P::gamutLimitBlue),
    element(kParamPrinterLightsAll, &P::printerLights, 0), element(kParamPrinterLightsRed, &P::printerLights, 1),
    element(kParamPrinterLightsGreen, &P::printerLights, 2), element(kParamPrinterLightsBlue, &P::printerLights, 3),
    bypass(kParamBypassPrinterLights, &P::printerLightsEnabled),
    element(kParamLift, &P::lift, 0), element(kParamLiftRed, &P::lift, 1),
    element(kParamLiftGreen, &P::lift, 2), element(kParamLiftBlue, &P::lift, 3),
    bypass(kParamBypassLift, &P::liftEnabled),
    element(kParamGamma, &P::gamma, 0), element(kParamGammaRed, &P::gamma, 1),
    element(kParamGammaGreen, &P::gamma, 2), element(kParamGammaBlue, &P::gamma, 3),
    bypass(kParamBypassGamma, &P::gammaEnabled),
    element(kParamGain, &P::gain, 0), element(kParamGainRed, &P::gain, 1),
    element(kParamGainGreen, &P::gain, 2), element(kParamGainBlue, &P::gain, 3),
    bypass(kParamBypassGain, &P::gainEnabled),
    element(kParamCmy, &P::cmy, 0), element(kParamCyan, &P::cmy, 1),
    element(kParamMagenta, &P::cmy, 2), element(kParamYellow, &P::cmy, 3),
    bypass(kParamBypassCmy, &P::cmyEnabled),
    amount(kParamPushPull, &P::pushPull), bypass(kParamBypassPushPull, &P::pushPullEnabled),
    integer(kParamTemperature, &P::temperature), bypass(kParamBypassTemperature, &P::temperatureEnabled),
    amount(kParamSaturation, &P::saturation), bypass(kParamBypassSaturation, &P::saturationEnabled),
    library(kParamNegative), library(kParamZoruvavi), library(kParamNegativeStock),
    library(kParamNegativeStockGen2), library(kParamMajor), library(kParamMinor), library(kParamPhotoStock),
    amount(kParamNegativeIntensity, &P::negativeIntensity), bypass(kParamBypassNegative, &P::negativeEnabled),
    library(kParamContrastOption), amount(kParamContrastIntensity, &P::contrastIntensity),
    bypass(kParamBypassContrast, &P::contrastEnabled),
    amount(kParamCrunch, &P::crunch), bypass(kParamBypassCrunch, &P::crunchEnabled),
    library(kParamPrintStock), amount(kParamPrintIntensity, &P::printIntensity),
    bypass(kParamBypassPrint, &P::printEnabled),
    on(kParamEnablePost, &P::postEnabled), {kParamPostOptions, ParamRead::PostPopup},
    amount(kParamPostIntensity, &P::postIntensity),
    on(kParamSaturationRamp, &P::showSaturationRamp), on(kParamLightnessRamp, &P::showLightnessRamp),
    on(kParamTonemap, &P::showTonemap), on(kParamVarnelZones, &P::showZones),
    on(kParamVarnelZonesGuide, &P::showZonesGuide),
    on(kParamEnableGlobalBlend, &P::globalBlendEnabled), amount(kParamGlobalBlend, &P::globalBlend),
}};
}  // namespace param_reads

using param_reads::kParamReads;

// Fills `record` from `values`, reading each parameter of kParamReads once, in its order: the
// controls (gamut limits as percentages / 100 in double, then float; bypass checkboxes as negated
// enabled flags), then the library popups as zero-based positions resolved with lutIndex2lutInfo.
// A popup on its header or separator leaves that stage's strings as they were.
void readPluginParams(const ParamValues& values, tw::HostNumbering host, PluginParams& record);

// The same with the library popups resolved in `library` (readPluginParams above: the process
// library).
void readPluginParams(const tw::Library& library, const ParamValues& values, tw::HostNumbering host,
                      PluginParams& record);
