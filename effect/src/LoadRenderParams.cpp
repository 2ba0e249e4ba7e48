/*
 * Reads the effect's parameter values at the current time from the host and turns them into a
 * PluginParams record. LoadRenderParams checks the listed parameters out into a local array, shows
 * that array to readPluginParams through a ParamValues adapter, and then checks the parameters
 * back in. One list drives both loops, so checkouts and check-ins cover the same indices.
 */
#include "effect/LoadRenderParams.h"

#include "lutlib/ParamLayout.h"
#include "pipeline/ReadParams.h"

using namespace tw;

// The order is free, since each definition lands in the slot of its own index. A parameter that is
// not listed keeps its zeroed slot and reads as 0, so a new render parameter has to be added here.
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

namespace {

// The checked-out definitions, indexed by parameter index.
class CheckedOutParams final : public ParamValues {
public:
    // Stores a reference, so the adapter must not outlive the array.
    explicit CheckedOutParams(const PF_ParamDef (&defs)[kParamCount]) : m_defs(defs) {}

    // The accessor has to fit the declared kind, because each reads a different union member:
    // Temperature, declared as PF_Param_SLIDER, keeps its value in sd, not in fs_d.
    double floatSlider(ParamIndex index) const override { return m_defs[index].u.fs_d.value; }
    int intSlider(ParamIndex index) const override { return m_defs[index].u.sd.value; }
    bool checkbox(ParamIndex index) const override { return m_defs[index].u.bd.value != 0; }
    int popup(ParamIndex index) const override { return m_defs[index].u.pd.value; }

private:
    const PF_ParamDef (&m_defs)[kParamCount];
};

}  // namespace

void LoadRenderParams(PF_InData* in_data, PluginParams& record)
{
    PF_ParamDef defs[kParamCount] = {};
    for (const int index : paramsToCheckout) {
        PF_CHECKOUT_PARAM(in_data, index, in_data->current_time, in_data->time_step, in_data->time_scale,
                          &defs[index]);
    }

    // Has to run before the check-ins, because the adapter reads the checked-out definitions in
    // place.
    readPluginParams(CheckedOutParams(defs), kAfterEffectsNumbering, record);

    for (const int index : paramsToCheckout) {
        PF_CHECKIN_PARAM(in_data, &defs[index]);
    }
}
