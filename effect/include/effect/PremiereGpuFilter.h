#pragma once

// The second video host's GPU filter: one object per effect instance on one GPU device. It works
// on Metal devices only; every frame reads the parameters through the host's video segment suite,
// precomputes the frame's RenderParams and runs the compute kernel from the input frame into the
// output frame.

#include "pr/PrGPUFilterModule.h"

#include "pipeline/PluginParams.h"

#include <array>

class PellmoorTintwell : public PrGPUFilterBase {
public:
    // Releases the suites the object acquired.
    ~PellmoorTintwell() override;

    // Copies the instance's suite access, device index, timeline and node, acquires the seven
    // host suites and reads the device information. suiteError_NoError on a Metal device,
    // suiteError_Fail otherwise. Filling an object again first releases its earlier suites.
    prSuiteError Initialize(PrGPUFilterInstance* ioInstanceData) override;

    // Grades inFrames[0] into *outFrame: 0 once the kernel has run (or could not be run: the
    // output then stays as the host provided it), suiteError_NotImplemented on a device that is
    // not Metal, suiteError_InvalidParms without frames, suiteError_Fail when a suite the frame
    // needs is missing or the frame's look cannot be loaded. Safe on several threads at once.
    prSuiteError Render(const PrGPUFilterRenderParams* inRenderParams, const PPixHand* inFrames,
                        csSDK_size_t inFrameCount, PPixHand* outFrame) override;

    // Fills `params` with readPluginParams from the host's parameter values at the render's clip
    // time, in the host's own numbering (tw::kPremiereNumbering: parameter i of the first host is
    // index i - 1 here, and popups count from 0).
    void LoadRenderParamsPPro(const PrGPUFilterRenderParams* inRenderParams, PluginParams& params) const;

private:
    void releaseSuites() noexcept;

    struct AcquiredSuite {
        const char* name;
        csSDK_int32 version;
        const void* suite;
    };

    // Zeroed whichever way the object is made (the module value-initialises it as well).
    piSuitesPtr mPiSuites = nullptr;
    csSDK_uint32 mDeviceIndex = 0;
    PrTimelineID mTimelineID = 0;
    csSDK_int32 mNodeID = 0;

    const PrSDKGPUDeviceSuite* mGPUDeviceSuite = nullptr;
    const PrSDKGPUImageProcessingSuite* mGPUImageProcessingSuite = nullptr;
    const PrSDKMemoryManagerSuite* mMemoryManagerSuite = nullptr;
    const PrSDKPPixSuite* mPPixSuite = nullptr;
    const PrSDKPPix2Suite* mPPix2Suite = nullptr;
    const PrSDKTransitionSuite* mTransitionSuite = nullptr;
    const PrSDKVideoSegmentSuite* mVideoSegmentSuite = nullptr;
    SPBasicSuite_Pr* mBasicSuite = nullptr;  // the suite the seven came from, for their release
    std::array<AcquiredSuite, 7> mAcquired{};
    int mAcquiredCount = 0;

    PrGPUDeviceInfo mDeviceInfo{};
};

// The GPU filter entry point of the bundle (see PrGPUFilterEntry).
extern "C" __attribute__((visibility("default"))) prSuiteError
xGPUFilterEntry(csSDK_uint32 inHostInterfaceVersion, csSDK_int32* ioIndex, prBool inStartup,
                piSuitesPtr piSuites, PrGPUFilter* outFilter, PrGPUFilterInfo* outFilterInfo);
