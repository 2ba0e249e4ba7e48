// Fixtures of the exchange tests and of the buttons' end-to-end tests: a headless desktop
// installed for one test, records with every stage switched off or on, and the effect's parameter
// array as a button command receives it. Temporary folders, the environment and files are the
// shared ones (twtest).
#pragma once

#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <string>

#include "desktop/Headless.h"
#include "lutlib/ParamLayout.h"
#include "lutlib/lut.h"
#include "pipeline/PluginParams.h"
#include "twtest/Environment.h"
#include "twtest/Files.h"
#include "twtest/TempDir.h"

namespace exchange_test {

using twtest::ScopedEnv;
using twtest::TempDir;
using twtest::readFile;
using twtest::writeFile;

/// A headless desktop for one test: scripted answers, no browser, preferences and the Documents
/// folder inside a temporary folder. Restores the process default when destroyed.
class TestDesktop {
public:
    TestDesktop()
        : m_config("XDG_CONFIG_HOME", (m_dir / "config").string())
    {
        desktop::HeadlessDesktop::Options options;
        options.useEnvironment = false;
        options.launchURLs = false;
        options.documentsFolder = m_dir / "Documents";
        m_desktop = std::make_shared<desktop::HeadlessDesktop>(options);
        desktop::setCurrent(m_desktop);
    }
    ~TestDesktop() { desktop::setCurrent(nullptr); }

    desktop::HeadlessDesktop& operator*() { return *m_desktop; }
    desktop::HeadlessDesktop* operator->() { return m_desktop.get(); }
    const TempDir& dir() const { return m_dir; }
    std::filesystem::path documents() const { return m_dir / "Documents"; }

private:
    TempDir m_dir;
    ScopedEnv m_config;
    std::shared_ptr<desktop::HeadlessDesktop> m_desktop;
};

/// A record with every stage off and neutral controls: the chain is the identity.
inline PluginParams neutralRecord()
{
    PluginParams r;
    for (int i = 0; i < 4; ++i) {
        r.gamma[i] = 1;
        r.gain[i] = 1;
        r.cmy[i] = 1;
    }
    r.pushPull = 1;
    r.globalBlend = 1;
    return r;
}

// A look with every stage on, its LUTs selected by popup positions as the effect reads them from
// the library this process has scanned (matchLUTs).
inline PluginParams fullLook()
{
    PluginParams r = neutralRecord();
    r.gamutLimitRed = 0.8f;
    r.gamutLimitRedEnabled = true;
    r.gamutLimitGreen = 0.5f;
    r.gamutLimitGreenEnabled = true;
    r.gamutLimitBlue = 0.3f;
    r.gamutLimitBlueEnabled = true;
    r.printerLights[0] = 1;
    r.printerLights[1] = 0.02f;
    r.printerLights[3] = -0.03f;
    r.printerLightsEnabled = true;
    r.lift[0] = 0.01f;
    r.lift[2] = -0.02f;
    r.liftEnabled = true;
    r.gamma[0] = 0.9f;
    r.gamma[1] = 1.1f;
    r.gammaEnabled = true;
    r.gain[0] = 1.1f;
    r.gain[3] = 0.95f;
    r.gainEnabled = true;
    r.cmy[0] = 0.9f;
    r.cmy[1] = 1.1f;
    r.cmyEnabled = true;
    r.pushPull = 1.2f;
    r.pushPullEnabled = true;
    r.temperature = 400;
    r.temperatureEnabled = true;
    r.saturation = 0.2f;
    r.saturationEnabled = true;
    r.crunch = 0.3f;
    r.crunchEnabled = true;
    r.negativeIntensity = 0.8f;
    r.negativeEnabled = true;
    r.contrastIntensity = 0.7f;
    r.contrastEnabled = true;
    r.printIntensity = 0.9f;
    r.printEnabled = true;
    r.postIntensity = 0.5f;
    r.postEnabled = true;
    r.globalBlend = 0.9f;
    r.globalBlendEnabled = true;
    std::map<std::string, int> stocks;
    for (const tw::NegativeFamily& family : tw::kNegativeFamilies)
        stocks[family.name] = 0;
    const int major = getLUTIndexByName(tw::kNegativeOptionsCategory, "Major");
    lutIndex2lutInfo(/*idt*/ 0, /*odt*/ 0, major, stocks, /*contrast*/ 1, /*print*/ 0, /*post*/ 1, r);
    return r;
}

}  // namespace exchange_test

#include <array>
#include <set>
#include <vector>

#include "ae/AE_Effect.h"
#include "lutlib/ParamLayout.h"

namespace exchange_test {

/// The effect's 101 parameter definitions (0 the input layer) with the kinds of its parameter set,
/// every value a sentinel, as a button command receives them.
class FakeParams {
public:
    static constexpr double kSentinel = -777;

    FakeParams()
    {
        using namespace tw;
        const std::set<int> checkboxes = {
            kParamGamutRedOn,        kParamGamutGreenOn,   kParamGamutBlueOn,      kParamBypassPrinterLights,
            kParamBypassLift,        kParamBypassGamma,    kParamBypassGain,       kParamBypassCmy,
            kParamBypassPushPull,    kParamBypassTemperature, kParamBypassSaturation, kParamBypassNegative,
            kParamBypassContrast,    kParamBypassCrunch,   kParamBypassPrint,      kParamEnablePost,
            kParamSaturationRamp,    kParamLightnessRamp,  kParamTonemap,          kParamVarnelZones,
            kParamVarnelZonesGuide,  kParamEnableGlobalBlend};
        const std::set<int> floats = {
            kParamGamutRed,          kParamGamutGreen,     kParamGamutBlue,        kParamPrinterLightsAll,
            kParamPrinterLightsRed,  kParamPrinterLightsGreen, kParamPrinterLightsBlue, kParamLift,
            kParamLiftRed,           kParamLiftGreen,      kParamLiftBlue,         kParamGamma,
            kParamGammaRed,          kParamGammaGreen,     kParamGammaBlue,        kParamGain,
            kParamGainRed,           kParamGainGreen,      kParamGainBlue,         kParamCmy,
            kParamCyan,              kParamMagenta,        kParamYellow,           kParamPushPull,
            kParamSaturation,        kParamNegativeIntensity, kParamContrastIntensity, kParamCrunch,
            kParamPrintIntensity,    kParamPostIntensity,  kParamGlobalBlend};
        const std::set<int> popups = {
            kParamInputProfile,      kParamOutputProfile,  kParamNegative,         kParamZoruvavi,
            kParamMajor,             kParamMinor,          kParamNegativeStock,    kParamNegativeStockGen2,
            kParamPhotoStock,        kParamContrastOption, kParamPrintStock,       kParamPostOptions};
        for (int i = 0; i < kParamCount; ++i) {
            PF_ParamDef& d = m_defs[i];
            d = PF_ParamDef{};
            if (i == 0)
                d.param_type = PF_Param_LAYER;
            else if (checkboxes.count(i)) {
                d.param_type = PF_Param_CHECKBOX;
                d.u.bd.value = static_cast<A_long>(kSentinel);
            } else if (floats.count(i)) {
                d.param_type = PF_Param_FLOAT_SLIDER;
                d.u.fs_d.value = kSentinel;
            } else if (popups.count(i)) {
                d.param_type = PF_Param_POPUP;
                d.u.pd.value = static_cast<A_long>(kSentinel);
            } else if (i == kParamTemperature) {
                d.param_type = PF_Param_SLIDER;
                d.u.sd.value = static_cast<A_long>(kSentinel);
            } else if (i >= kParamExport33) {
                d.param_type = PF_Param_BUTTON;
            } else {
                d.param_type = PF_Param_GROUP_START;
            }
            m_ptrs[i] = &d;
        }
    }
    FakeParams(const FakeParams&) = delete;
    FakeParams& operator=(const FakeParams&) = delete;

    PF_ParamDef** list() { return m_ptrs.data(); }
    PF_ParamDef& operator[](int i) { return m_defs[i]; }

    /// The value of parameter i as a double, whatever its kind.
    double value(int i) const
    {
        const PF_ParamDef& d = m_defs[i];
        switch (d.param_type) {
        case PF_Param_CHECKBOX: return d.u.bd.value;
        case PF_Param_FLOAT_SLIDER: return d.u.fs_d.value;
        case PF_Param_POPUP: return d.u.pd.value;
        case PF_Param_SLIDER: return d.u.sd.value;
        default: return kSentinel;
        }
    }
    bool changed(int i) const { return m_defs[i].uu.change_flags == PF_ChangeFlag_CHANGED_VALUE; }
    std::vector<int> changedIndices() const
    {
        std::vector<int> out;
        for (int i = 0; i < tw::kParamCount; ++i)
            if (changed(i))
                out.push_back(i);
        return out;
    }

private:
    std::array<PF_ParamDef, tw::kParamCount> m_defs{};
    std::array<PF_ParamDef*, tw::kParamCount> m_ptrs{};
};

}  // namespace exchange_test
