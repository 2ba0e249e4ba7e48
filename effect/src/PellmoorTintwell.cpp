/*
 * Renders the effect on the GPU in Premiere through Metal. xGPUFilterEntry hands the host the
 * filter's function table, and Initialize acquires the host suites into members and accepts the
 * device only if it is a Metal one. Each Render reads the parameters at the clip time, lets
 * preprocessParams build the kernel's input, and passes the memory of both frames to
 * RunMetalKernel. Render depends on the suites and device info left by Initialize; releaseSuites
 * gives the suites back, from the destructor or before a new Initialize.
 */
#include "effect/PellmoorTintwell.h"

#include "effect/Params.h"
#include "effect/gpu/Kestrian_MetalKernel.h"
#include "lutlib/Logger.h"
#include "lutlib/lut.h"
#include "pipeline/Pipeline.h"

#include <exception>
#include <type_traits>
#include <map>
#include <string>

using namespace tw;

namespace {

using Module = PrGPUFilterModule<PellmoorTintwell>;

// Premiere numbers the parameters without the input layer.
constexpr csSDK_int32 premiereIndex(int afterEffectsIndex)
{
    // After Effects index 1, the first parameter after the layer, becomes 0. The layer itself has
    // no counterpart, so index 0 must not be passed.
    return afterEffectsIndex - 1;
}

}  // namespace

PellmoorTintwell::~PellmoorTintwell()
{
    releaseSuites();
}

// Gives back each recorded suite by the name and version it was acquired with. The count drops to
// 0, so a second call releases nothing, and mBasicSuite is cleared last because the loop needs it.
void PellmoorTintwell::releaseSuites() noexcept
{
    for (int i = 0; i < mAcquiredCount; ++i) {
        if (mBasicSuite && mBasicSuite->ReleaseSuite)
            mBasicSuite->ReleaseSuite(mAcquired[i].name, mAcquired[i].version);
    }
    mAcquiredCount = 0;
    mGPUDeviceSuite = nullptr;
    mGPUImageProcessingSuite = nullptr;
    mMemoryManagerSuite = nullptr;
    mPPixSuite = nullptr;
    mPPix2Suite = nullptr;
    mTransitionSuite = nullptr;
    mVideoSegmentSuite = nullptr;
    mBasicSuite = nullptr;
}

prSuiteError PellmoorTintwell::Initialize(PrGPUFilterInstance* ioInstanceData)
{
    // Without this, a second Initialize would append to mAcquired behind the suites already
    // recorded and could run past its end.
    releaseSuites();
    mPiSuites = ioInstanceData->piSuites;
    mDeviceIndex = ioInstanceData->inDeviceIndex;
    mTimelineID = ioInstanceData->inTimelineID;
    mNodeID = ioInstanceData->inNodeID;
    // Cleared so that a missing device suite or a failed query cannot leave the framework of an
    // earlier device for the test at the end.
    mDeviceInfo = PrGPUDeviceInfo{};

    // Acquisition results are not examined; a suite the host withholds stays null.
    mBasicSuite = mPiSuites ? mPiSuites->basicSuite : nullptr;
    // Fills slot and records the suite only when the host reports success and a non-null pointer,
    // so releaseSuites returns just what was obtained. mAcquired needs room for the seven calls
    // below.
    const auto acquire = [this](const char* name, csSDK_int32 version, auto*& slot) {
        slot = nullptr;
        if (!mBasicSuite || !mBasicSuite->AcquireSuite) return;
        const void* suite = nullptr;
        if (mBasicSuite->AcquireSuite(name, version, &suite) == suiteError_NoError && suite) {
            slot = static_cast<std::remove_reference_t<decltype(slot)>>(suite);
            mAcquired[mAcquiredCount++] = AcquiredSuite{name, version, suite};
        }
    };
    acquire(kPrSDKGPUDeviceSuite, kPrSDKGPUDeviceSuiteVersion, mGPUDeviceSuite);
    acquire(kPrSDKGPUImageProcessingSuite, kPrSDKGPUImageProcessingSuiteVersion, mGPUImageProcessingSuite);
    acquire(kPrSDKMemoryManagerSuite, kPrSDKMemoryManagerSuiteVersion, mMemoryManagerSuite);
    acquire(kPrSDKPPixSuite, kPrSDKPPixSuiteVersion, mPPixSuite);
    acquire(kPrSDKPPix2Suite, kPrSDKPPix2SuiteVersion, mPPix2Suite);
    acquire(kPrSDKTransitionSuite, kPrSDKTransitionSuiteVersion, mTransitionSuite);
    acquire(kPrSDKVideoSegmentSuite, kPrSDKVideoSegmentSuiteVersion, mVideoSegmentSuite);

    if (mGPUDeviceSuite && mGPUDeviceSuite->GetDeviceInfo)
        mGPUDeviceSuite->GetDeviceInfo(kPrSDKGPUDeviceSuiteVersion, mDeviceIndex, &mDeviceInfo);
    // After a failure the suites stay held until the destructor or the next Initialize releases
    // them.
    return mDeviceInfo.outDeviceFramework == PrGPUDeviceFramework_Metal ? suiteError_NoError
                                                                         : suiteError_Fail;
}

void PellmoorTintwell::LoadRenderParamsPPro(const PrGPUFilterRenderParams* inRenderParams,
                                            PluginParams& params) const
{
    // All values of one load are read at the same clip time, which is 0 when no render parameters
    // are given.
    const PrTime time = inRenderParams ? inRenderParams->inClipTime : 0;
    // A value the host cannot deliver reads as zero.
    const auto get = [&](int index) {
        PrParam value{};
        if (mVideoSegmentSuite && mVideoSegmentSuite->GetParam)
            mVideoSegmentSuite->GetParam(mNodeID, premiereIndex(index), time, &value);
        return value;
    };
    const auto flt = [&](int index) { return static_cast<float>(get(index).mFloat64); };
    const auto on = [&](int index) { return get(index).mBool != 0; };
    const auto popup = [&](int index) { return get(index).mInt32; };
    // The four controls of a group must sit at consecutive indices: for lift this reads kParamLift
    // to kParamLift + 3 into lift[0] to lift[3].
    const auto four = [&](float (&out)[4], int first) {
        for (int i = 0; i < 4; ++i) out[i] = flt(first + i);
    };

    params.gamutLimitRedEnabled = on(kParamGamutRedOn);
    params.gamutLimitGreenEnabled = on(kParamGamutGreenOn);
    params.gamutLimitBlueEnabled = on(kParamGamutBlueOn);
    // Percentages: divided in double, then narrowed.
    params.gamutLimitRed = static_cast<float>(get(kParamGamutRed).mFloat64 / 100.0);
    params.gamutLimitGreen = static_cast<float>(get(kParamGamutGreen).mFloat64 / 100.0);
    params.gamutLimitBlue = static_cast<float>(get(kParamGamutBlue).mFloat64 / 100.0);

    four(params.printerLights, kParamPrinterLightsAll);
    // Bypass switches are inverted into enabled flags. A switch the host cannot deliver reads as
    // off, so its stage then counts as enabled.
    params.printerLightsEnabled = !on(kParamBypassPrinterLights);
    four(params.lift, kParamLift);
    params.liftEnabled = !on(kParamBypassLift);
    four(params.gamma, kParamGamma);
    params.gammaEnabled = !on(kParamBypassGamma);
    four(params.gain, kParamGain);
    params.gainEnabled = !on(kParamBypassGain);
    four(params.cmy, kParamCmy);
    params.cmyEnabled = !on(kParamBypassCmy);
    params.pushPull = flt(kParamPushPull);
    params.pushPullEnabled = !on(kParamBypassPushPull);
    // This slider holds a whole number, delivered in mInt32 rather than mFloat64 like the other
    // sliders here.
    params.temperature = static_cast<float>(get(kParamTemperature).mInt32);
    params.temperatureEnabled = !on(kParamBypassTemperature);
    params.saturation = flt(kParamSaturation);
    params.saturationEnabled = !on(kParamBypassSaturation);
    params.negativeIntensity = flt(kParamNegativeIntensity);
    params.negativeEnabled = !on(kParamBypassNegative);
    params.contrastIntensity = flt(kParamContrastIntensity);
    params.contrastEnabled = !on(kParamBypassContrast);
    params.crunch = flt(kParamCrunch);
    params.crunchEnabled = !on(kParamBypassCrunch);
    params.printIntensity = flt(kParamPrintIntensity);
    params.printEnabled = !on(kParamBypassPrint);
    // The post stage has an enabling switch instead of a bypass, so the value is not inverted.
    params.postEnabled = on(kParamEnablePost);
    params.postIntensity = flt(kParamPostIntensity);
    params.showSaturationRamp = on(kParamSaturationRamp);
    params.showLightnessRamp = on(kParamLightnessRamp);
    params.showTonemap = on(kParamTonemap);
    params.showZones = on(kParamVarnelZones);
    params.showZonesGuide = on(kParamVarnelZonesGuide);
    params.globalBlendEnabled = on(kParamEnableGlobalBlend);
    params.globalBlend = flt(kParamGlobalBlend);

    // Popups count from 0 here: a library popup's first entry is value 2 (after the header and
    // the separator), so position = value - 2; "PP Options" has neither, position = value.
    const int idtIndex = popup(kParamInputProfile) - 2;
    const int odtIndex = popup(kParamOutputProfile) - 2;
    const int negativeCategoryIndex = popup(kParamNegative) - 2;
    const int contrastIndex = popup(kParamContrastOption) - 2;
    const int printIndex = popup(kParamPrintStock) - 2;
    const int postIndex = popup(kParamPostOptions);

    // Gives each listed category position 0, so one without a popup in g_paletteAParams still has
    // an entry.
    std::map<std::string, int> stockIndexByCategory = {
        {"Zoruvavi", 0}, {"Negative Stock", 0}, {"Negative Stock GEN 2", 0},
        {"Major", 0},    {"Minor", 0},          {"Photo Stock", 0},
    };
    // Popup values replace or extend those defaults: value 5 becomes position 3, while the header
    // (0) and the separator (1) become -2 and -1.
    for (const auto& [family, index] : g_paletteAParams) stockIndexByCategory[family] = popup(index) - 2;

    lutIndex2lutInfo(idtIndex, odtIndex, negativeCategoryIndex, stockIndexByCategory, contrastIndex,
                     printIndex, postIndex, params);
}

prSuiteError PellmoorTintwell::Render(const PrGPUFilterRenderParams* inRenderParams,
                                      const PPixHand* inFrames, csSDK_size_t inFrameCount,
                                      PPixHand* outFrame)
{
    Logger().logstream() << "Render function called";
    if (!inFrames || inFrameCount == 0 || !inFrames[0] || !outFrame || !*outFrame)
        return suiteError_InvalidParms;
    // Only these two suites are required here; without the video segment suite the parameters read
    // as zero and rendering goes on.
    if (!mPPixSuite || !mGPUDeviceSuite) return suiteError_Fail;

    // A failed query leaves 'badf', which counts as half-float mode.
    PrPixelFormat pixelFormat = PrPixelFormat_Invalid;
    mPPixSuite->GetPixelFormat(*outFrame, &pixelFormat);
    const bool halfFloat = pixelFormat != PrPixelFormat_GPU_BGRA_4444_32f;
    // Four channels of 2 bytes or of 4 bytes each.
    const csSDK_int32 pixelSize = halfFloat ? 8 : 16;

    prRect bounds{};
    mPPixSuite->GetBounds(*outFrame, &bounds);
    const int width = bounds.right - bounds.left;
    const int height = bounds.bottom - bounds.top;

    PluginParams params{};
    RenderParams renderParams;
    // Both calls can throw, and the host expects an error code, so the exception is converted
    // here.
    try {
        LoadRenderParamsPPro(inRenderParams, params);
        preprocessParams(params, width, height, renderParams);
    } catch (const std::exception& e) {
        // A look document that changed since the library scan and no longer reads.
        Logger().logstream() << "Render failed: " << e.what();
        return suiteError_Fail;
    }

    void* destination = nullptr;
    csSDK_int32 outRowBytes = 0;
    mGPUDeviceSuite->GetGPUPPixData(*outFrame, &destination);
    mPPixSuite->GetRowBytes(*outFrame, &outRowBytes);
    // The kernel takes pitches in pixels, not bytes: 30976 row bytes at 16 bytes a pixel give
    // 1936, which exceeds a width of 1920 when rows are padded.
    const csSDK_int32 destinationPitch = outRowBytes / pixelSize;

    void* source = nullptr;
    csSDK_int32 srcRowBytes = 0;
    mGPUDeviceSuite->GetGPUPPixData(inFrames[0], &source);
    mPPixSuite->GetRowBytes(inFrames[0], &srcRowBytes);
    // Uses the pixel size found for the output, so the input frame must have the same format.
    const csSDK_int32 sourcePitch = srcRowBytes / pixelSize;

    Logger().logstream() << "rendering...\n"
                         << "\twidth = " << width << "\n"
                         << "\theight = " << height << "\n"
                         << "\tsrcRowBytes = " << srcRowBytes << "\n"
                         << "\toutRowBytes = " << outRowBytes << "\n"
                         << "\tpixelFormat = " << pixelFormat << "\n"
                         << "\tformat16f = " << (halfFloat ? 1 : 0) << "\n";

    // Initialize already fails for other devices; testing again ensures the queue handle is used
    // only as a Metal one.
    if (mDeviceInfo.outDeviceFramework != PrGPUDeviceFramework_Metal) return suiteError_NotImplemented;
    // One width, height and half-float flag serve both frames; only memory and pitch are given
    // separately.
    RunMetalKernel(mDeviceInfo.outCommandQueueHandle, width, height, renderParams, source,
                   static_cast<unsigned>(sourcePitch), destination, static_cast<unsigned>(destinationPitch),
                   halfFloat ? 1 : 0, 1);
    Logger().logstream() << "Rendering finished";
    return suiteError_NoError;
}

extern "C" prSuiteError xGPUFilterEntry(csSDK_uint32 /*inHostInterfaceVersion*/, csSDK_int32* ioIndex,
                                        prBool inStartup, piSuitesPtr /*piSuites*/, PrGPUFilter* outFilter,
                                        PrGPUFilterInfo* outFilterInfo)
{
    // There is nothing to undo at shutdown, so that call succeeds before the pointers are even
    // checked.
    if (!inStartup) return suiteError_NoError;
    if (!ioIndex || !outFilter || !outFilterInfo) return suiteError_InvalidParms;
    // The table is filled before the index is judged, so outFilter is written even when the index
    // is refused.
    Module::fill(*outFilter);
    if (*ioIndex > 0) return suiteError_InvalidParms;  // the bundle has filter 0 only
    if (*ioIndex < 0) *ioIndex += 1;
    outFilterInfo->outInterfaceVersion = PrSDK_GPUFilter_InterfaceVersion;
    outFilterInfo->outMatchName = nullptr;
    outFilterInfo->outDisplayName = nullptr;
    return suiteError_NoError;
}
