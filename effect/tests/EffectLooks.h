#pragma once

// The looks of the end-to-end tests and benchmarks: how a program sets them in the host's
// parameters, and the record the effect should read from them, over the library this process
// has scanned (matchLUTs).

#include <algorithm>
#include <iterator>
#include <string>

#include "lutlib/ParamLayout.h"
#include "hosts/ParamSet.h"
#include "lutlib/lut.h"
#include "pipeline/PluginParams.h"

namespace efftest {

using namespace tw;

inline const LUTCategory& category(const std::string& name)
{
    static const LUTCategory none;
    const auto found = g_lutCategories.find(name);
    return found != g_lutCategories.end() ? found->second : none;
}

// The entry at `position` (key order) of a category.
inline LUT entryAt(const std::string& name, int position)
{
    std::string key;
    return getLUTByIndex(name, position, key);
}

// The record the effect should read from a fresh instance's defaults.
inline PluginParams defaultRecord()
{
    PluginParams p;
    p.gamutLimitRed = p.gamutLimitGreen = p.gamutLimitBlue = 1.0f;
    const float printerLights[4] = {1, 0, 0, 0};
    const float zero[4] = {0, 0, 0, 0};
    const float one[4] = {1, 1, 1, 1};
    std::copy(std::begin(printerLights), std::end(printerLights), p.printerLights);
    std::copy(std::begin(zero), std::end(zero), p.lift);
    std::copy(std::begin(one), std::end(one), p.gamma);
    std::copy(std::begin(one), std::end(one), p.gain);
    std::copy(std::begin(one), std::end(one), p.cmy);
    p.printerLightsEnabled = p.liftEnabled = p.gammaEnabled = p.gainEnabled = p.cmyEnabled = true;
    p.pushPull = 1;
    p.pushPullEnabled = p.temperatureEnabled = p.saturationEnabled = true;
    p.negativeIntensity = p.contrastIntensity = p.printIntensity = 0.5f;
    p.negativeEnabled = p.contrastEnabled = p.crunchEnabled = p.printEnabled = true;
    p.globalBlend = 1;
    p.globalBlendEnabled = true;
    // "Output Profile" preselects the entry with the default uid.
    const int odt = getLUTIndexByUID("g_outProfileLUTs", kDefaultOutputProfileUID);
    if (odt >= 0) {
        const LUT lut = getLUTByIndex("g_outProfileLUTs", odt, p.odtName);
        p.odtFile = lut.file;
    }
    // "PP Options" at 0 is position -1, which the lookup answers with the last entry.
    const LUT post = entryAt("g_postProcessLUT", -1);
    p.postFile = post.file;
    p.postUID = post.uid;
    return p;
}

// Looks: how a test sets them in the host, and the record the effect should read from them.
struct Look {
    const char* name;
    void (*apply)(hosts::ParamSet& params);
    PluginParams (*record)();
};

inline void setFour(hosts::ParamSet& p, int first, double a, double b, double c, double d)
{
    p.setValue(first, a);
    p.setValue(first + 1, b);
    p.setValue(first + 2, c);
    p.setValue(first + 3, d);
}

inline void copyFour(float (&out)[4], double a, double b, double c, double d)
{
    out[0] = static_cast<float>(a);
    out[1] = static_cast<float>(b);
    out[2] = static_cast<float>(c);
    out[3] = static_cast<float>(d);
}

// Every stage on, every library stage on its first entry.
inline void applyFullLook(hosts::ParamSet& p)
{
    p.setValue(kParamInputProfile, libraryChoice(0, kAfterEffectsNumbering));
    p.setValue(kParamGamutRedOn, 1);
    p.setValue(kParamGamutRed, 50);
    p.setValue(kParamGamutGreenOn, 1);
    p.setValue(kParamGamutGreen, 37.5);
    p.setValue(kParamGamutBlueOn, 1);
    p.setValue(kParamGamutBlue, 80);
    setFour(p, kParamPrinterLightsAll, 0.5, 0.1, -0.05, 0.02);
    setFour(p, kParamLift, 0.02, 0.01, -0.01, 0.0);
    setFour(p, kParamGamma, 1.1, 0.95, 1.05, 1.0);
    setFour(p, kParamGain, 1.1, 0.9, 1.0, 1.05);
    setFour(p, kParamCmy, 1.0, 0.95, 1.05, 1.0);
    p.setValue(kParamPushPull, 1.2);
    p.setValue(kParamTemperature, 750);
    p.setValue(kParamSaturation, 0.3);
    p.setValue(kParamNegative,
               libraryChoice(getLUTIndexByName("g_negativeOptions", "Negative Stock"), kAfterEffectsNumbering));
    p.setValue(kParamNegativeStock, libraryChoice(0, kAfterEffectsNumbering));
    p.setValue(kParamNegativeIntensity, 0.7);
    p.setValue(kParamContrastOption, libraryChoice(0, kAfterEffectsNumbering));
    p.setValue(kParamContrastIntensity, 0.6);
    p.setValue(kParamCrunch, 0.4);
    p.setValue(kParamPrintStock, libraryChoice(0, kAfterEffectsNumbering));
    p.setValue(kParamPrintIntensity, 0.8);
    p.setValue(kParamEnablePost, 1);
    p.setValue(kParamPostOptions, postChoice(0, kAfterEffectsNumbering));
    p.setValue(kParamPostIntensity, 0.6);
    p.setValue(kParamGlobalBlend, 0.9);
}

inline PluginParams fullLookRecord()
{
    PluginParams p = defaultRecord();
    p.idtFile = entryAt("g_idtProfileLUTs", 0).file;
    p.gamutLimitRedEnabled = p.gamutLimitGreenEnabled = p.gamutLimitBlueEnabled = true;
    p.gamutLimitRed = 0.5f;
    p.gamutLimitGreen = 0.375f;
    p.gamutLimitBlue = 0.8f;
    copyFour(p.printerLights, 0.5, 0.1, -0.05, 0.02);
    copyFour(p.lift, 0.02, 0.01, -0.01, 0.0);
    copyFour(p.gamma, 1.1, 0.95, 1.05, 1.0);
    copyFour(p.gain, 1.1, 0.9, 1.0, 1.05);
    copyFour(p.cmy, 1.0, 0.95, 1.05, 1.0);
    p.pushPull = 1.2f;
    p.temperature = 750;
    p.saturation = 0.3f;
    p.negativeFile = entryAt("g_negativeLutNames", 0).file;
    p.negativeIntensity = 0.7f;
    p.contrastFile = entryAt("g_contrastLUTs", 0).file;
    p.contrastIntensity = 0.6f;
    p.crunch = 0.4f;
    p.printFile = entryAt("g_printLutNames", 0).file;
    p.printIntensity = 0.8f;
    p.postEnabled = true;
    p.postFile = entryAt("g_postProcessLUT", 0).file;
    p.postIntensity = 0.6f;
    p.globalBlend = 0.9f;
    return p;
}

// Test pictures: the lightness ramp with the zones LUT and its guide (position-dependent pixels).
inline void applyPictures(hosts::ParamSet& p)
{
    p.setValue(kParamLightnessRamp, 1);
    p.setValue(kParamVarnelZones, 1);
    p.setValue(kParamVarnelZonesGuide, 1);
}

inline PluginParams picturesRecord()
{
    PluginParams p = defaultRecord();
    p.showLightnessRamp = p.showZones = p.showZonesGuide = true;
    return p;
}

// Out-of-range results: the blend past 1 pushes the graded channels beyond 0..1 (red graded to 0
// goes below 0, bright green and blue above 1); no output profile.
inline void applyOverdrive(hosts::ParamSet& p)
{
    p.setValue(kParamOutputProfile, 1);
    setFour(p, kParamGain, 2, 0, 1, 1);
    p.setValue(kParamGlobalBlend, 1.5);
}

inline PluginParams overdriveRecord()
{
    PluginParams p = defaultRecord();
    p.odtName.clear();
    p.odtFile.clear();
    copyFour(p.gain, 2, 0, 1, 1);
    p.globalBlend = 1.5f;
    return p;
}

inline void applyDefaults(hosts::ParamSet&) {}

inline const Look kLooks[] = {
    {"default", &applyDefaults, &defaultRecord},
    {"full", &applyFullLook, &fullLookRecord},
    {"pictures", &applyPictures, &picturesRecord},
    {"overdrive", &applyOverdrive, &overdriveRecord},
};

}  // namespace efftest
