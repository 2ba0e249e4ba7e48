/*
 * Connects Premiere's GPU filter interface to the parameter reader and the Metal kernel.
 * xGPUFilterEntry supplies the function table, Initialize stores the suites and device info in
 * members, and Render loads the parameters, preprocesses them and starts the kernel. SegmentParams
 * wraps the video segment suite as ParamValues, which lets readPluginParams fetch values without
 * calling the host itself. The suites stay usable until releaseSuites, which the destructor and
 * each Initialize call.
 */
#include "effect/PremiereGpuFilter.h"

#include "effect/gpu/Kestrian_MetalKernel.h"
#include "lutlib/Logger.h"
#include "lutlib/ParamLayout.h"
#include "pipeline/Pipeline.h"
#include "pipeline/ReadParams.h"

#include <exception>
#include <type_traits>

using namespace tw;

namespace {

using Module = PrGPUFilterModule<PellmoorTintwell>;

// The node's parameter values at one clip time, each asked of the host when it is read.
class SegmentParams final : public ParamValues {
public:
    // Keeps the suite pointer without owning it, so an object must not outlive the acquisition
    // made by Initialize; LoadRenderParamsPPro builds one for a single load.
    SegmentParams(const PrSDKVideoSegmentSuite* suite, csSDK_int32 nodeID, PrTime time)
        : m_suite(suite), m_nodeID(nodeID), m_time(time)
    {
    }

    // Each accessor picks the PrParam member that fits the control's kind, so asking with the
    // wrong accessor reads the wrong member. Popup numbers are returned as the host gives them,
    // with no header or separator subtracted.
    double floatSlider(ParamIndex index) const override { return get(index).mFloat64; }
    int intSlider(ParamIndex index) const override { return get(index).mInt32; }
    bool checkbox(ParamIndex index) const override { return get(index).mBool != 0; }
    int popup(ParamIndex index) const override { return get(index).mInt32; }

private:
    // A value the host cannot deliver reads as zero.
    PrParam get(ParamIndex index) const
    {
        // Cleared first, so a null suite or a call that writes nothing yields 0 or false.
        // hostIndex translates the index because Premiere does not count the input layer.
        PrParam value{};
        if (m_suite && m_suite->GetParam)
            m_suite->GetParam(m_nodeID, hostIndex(index, kPremiereNumbering), m_time, &value);
        return value;
    }

    const PrSDKVideoSegmentSuite* m_suite;
    csSDK_int32 m_nodeID;
    PrTime m_time;
};

}  // namespace

PellmoorTintwell::~PellmoorTintwell()
{
    releaseSuites();
}

void PellmoorTintwell::releaseSuites() noexcept
{
    // Releasing goes through mBasicSuite, so that pointer is cleared only after the loop. Once the
    // count is 0, another call finds nothing to release.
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
    // Returns what an earlier Initialize acquired, since the slots and the record are about to be
    // filled again.
    releaseSuites();
    mPiSuites = ioInstanceData->piSuites;
    mDeviceIndex = ioInstanceData->inDeviceIndex;
    mTimelineID = ioInstanceData->inTimelineID;
    mNodeID = ioInstanceData->inNodeID;
    mDeviceInfo = PrGPUDeviceInfo{};

    // Acquisition results are not examined; a suite the host withholds stays null.
    mBasicSuite = mPiSuites ? mPiSuites->basicSuite : nullptr;
    const auto acquire = [this](const char* name, csSDK_int32 version, auto*& slot) {
        slot = nullptr;
        if (!mBasicSuite || !mBasicSuite->AcquireSuite) return;
        const void* suite = nullptr;
        if (mBasicSuite->AcquireSuite(name, version, &suite) == suiteError_NoError && suite) {
            slot = static_cast<std::remove_reference_t<decltype(slot)>>(suite);
            // ReleaseSuite asks for name and version, so both are kept with the pointer. Up to
            // seven entries are written, one for each acquire call below.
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
    // Without a device suite the cleared device info is what gets tested here, not data from an
    // earlier device.
    return mDeviceInfo.outDeviceFramework == PrGPUDeviceFramework_Metal ? suiteError_NoError
                                                                         : suiteError_Fail;
}

void PellmoorTintwell::LoadRenderParamsPPro(const PrGPUFilterRenderParams* inRenderParams,
                                            PluginParams& params) const
{
    const SegmentParams values(mVideoSegmentSuite, mNodeID, inRenderParams ? inRenderParams->inClipTime : 0);
    // This has to be the same numbering that SegmentParams::get uses, or indices and popup values
    // would follow different hosts.
    readPluginParams(values, kPremiereNumbering, params);
}

prSuiteError PellmoorTintwell::Render(const PrGPUFilterRenderParams* inRenderParams,
                                      const PPixHand* inFrames, csSDK_size_t inFrameCount,
                                      PPixHand* outFrame)
{
    Logger().logstream() << "Render function called";
    if (!inFrames || inFrameCount == 0 || !inFrames[0] || !outFrame || !*outFrame)
        return suiteError_InvalidParms;
    if (!mPPixSuite || !mGPUDeviceSuite) return suiteError_Fail;

    // A failed query leaves 'badf', which counts as half-float mode.
    PrPixelFormat pixelFormat = PrPixelFormat_Invalid;
    mPPixSuite->GetPixelFormat(*outFrame, &pixelFormat);
    const bool halfFloat = pixelFormat != PrPixelFormat_GPU_BGRA_4444_32f;
    // Four 2-byte channels take 8 bytes, four 4-byte channels 16. The size also divides the row
    // bytes below, so it must fit the real format.
    const csSDK_int32 pixelSize = halfFloat ? 8 : 16;

    prRect bounds{};
    mPPixSuite->GetBounds(*outFrame, &bounds);
    const int width = bounds.right - bounds.left;
    const int height = bounds.bottom - bounds.top;

    PluginParams params{};
    RenderParams renderParams;
    try {
        // Loading comes first because preprocessParams works on the filled params; an exception
        // from either becomes suiteError_Fail instead of reaching the host.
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
    // Converts bytes to pixels for the kernel: 15360 row bytes in half-float mode give 15360 / 8 =
    // 1920.
    const csSDK_int32 destinationPitch = outRowBytes / pixelSize;

    void* source = nullptr;
    csSDK_int32 srcRowBytes = 0;
    mGPUDeviceSuite->GetGPUPPixData(inFrames[0], &source);
    mPPixSuite->GetRowBytes(inFrames[0], &srcRowBytes);
    // No format is queried for the input; it is taken to match the output.
    const csSDK_int32 sourcePitch = srcRowBytes / pixelSize;

    Logger().logstream() << "rendering...\n"
                         << "\twidth = " << width << "\n"
                         << "\theight = " << height << "\n"
                         << "\tsrcRowBytes = " << srcRowBytes << "\n"
                         << "\toutRowBytes = " << outRowBytes << "\n"
                         << "\tpixelFormat = " << pixelFormat << "\n"
                         << "\tformat16f = " << (halfFloat ? 1 : 0) << "\n";

    if (mDeviceInfo.outDeviceFramework != PrGPUDeviceFramework_Metal) return suiteError_NotImplemented;
    // Size and format flag come from the output frame and apply to the source as well, so the
    // source must cover the same area.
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
    if (!inStartup) return suiteError_NoError;
    if (!ioIndex || !outFilter || !outFilterInfo) return suiteError_InvalidParms;
    // Runs before the index test, so the table is filled for a refused index too.
    Module::fill(*outFilter);
    if (*ioIndex > 0) return suiteError_InvalidParms;  // the bundle has filter 0 only
    if (*ioIndex < 0) *ioIndex += 1;
    outFilterInfo->outInterfaceVersion = PrSDK_GPUFilter_InterfaceVersion;
    outFilterInfo->outMatchName = nullptr;
    outFilterInfo->outDisplayName = nullptr;
    return suiteError_NoError;
}
