#pragma once

// The GPU filter base class and the module template that turns a filter class into the five
// functions of a PrGPUFilter record.
//
// A filter class T derives from PrGPUFilterBase, is default-constructible (the module creates it
// value-initialised, so plain members start zeroed) and implements Initialize and Render.
// Initialize answers suiteError_NoError when the instance can work on its device; the module then
// keeps the object in the instance's ioPrivatePluginData until DisposeInstance. No exception
// leaves the module: one that escapes the filter answers suiteError_Fail.

#include "pr/PrGPUFilter.h"

#include <memory>
#include <new>

class PrGPUFilterBase {
public:
    virtual ~PrGPUFilterBase() = default;

    // Fills the object for the instance; anything but suiteError_NoError refuses the device.
    virtual prSuiteError Initialize(PrGPUFilterInstance* ioInstanceData) = 0;

    // The frames the render needs besides the current input; none unless overridden.
    virtual prSuiteError GetFrameDependencies(const PrGPUFilterRenderParams* /*inRenderParams*/,
                                              csSDK_int32* /*ioQueryIndex*/,
                                              PrGPUFilterFrameDependency* /*outFrameDependencies*/)
    {
        return suiteError_NotImplemented;
    }

    virtual prSuiteError Precompute(const PrGPUFilterRenderParams* /*inRenderParams*/,
                                    csSDK_int32 /*inIndex*/, PPixHand /*inFrame*/)
    {
        return suiteError_NotImplemented;
    }

    virtual prSuiteError Render(const PrGPUFilterRenderParams* inRenderParams,
                                const PPixHand* inFrames, csSDK_size_t inFrameCount,
                                PPixHand* outFrame) = 0;
};

template <class T>
struct PrGPUFilterModule {
    static prSuiteError CreateInstance(PrGPUFilterInstance* ioInstanceData)
    {
        if (!ioInstanceData) return suiteError_InvalidParms;
        try {
            std::unique_ptr<T> filter(new (std::nothrow) T());
            if (!filter) return suiteError_OutOfMemory;
            if (filter->Initialize(ioInstanceData) != suiteError_NoError) return suiteError_Fail;
            ioInstanceData->ioPrivatePluginData = static_cast<PrGPUFilterBase*>(filter.release());
            return suiteError_NoError;
        } catch (...) {
            return suiteError_Fail;
        }
    }

    static prSuiteError DisposeInstance(PrGPUFilterInstance* ioInstanceData)
    {
        if (!ioInstanceData) return suiteError_InvalidParms;
        delete filterOf(ioInstanceData);
        ioInstanceData->ioPrivatePluginData = nullptr;
        return suiteError_NoError;
    }

    static prSuiteError GetFrameDependencies(PrGPUFilterInstance* inInstanceData,
                                             const PrGPUFilterRenderParams* inRenderParams,
                                             csSDK_int32* ioQueryIndex,
                                             PrGPUFilterFrameDependency* outFrameDependencies)
    {
        PrGPUFilterBase* const filter = filterOf(inInstanceData);
        if (!filter) return suiteError_InvalidParms;
        try {
            return filter->GetFrameDependencies(inRenderParams, ioQueryIndex, outFrameDependencies);
        } catch (...) {
            return suiteError_Fail;
        }
    }

    static prSuiteError Precompute(PrGPUFilterInstance* inInstanceData,
                                   const PrGPUFilterRenderParams* inRenderParams,
                                   csSDK_int32 inIndex, PPixHand inFrame)
    {
        PrGPUFilterBase* const filter = filterOf(inInstanceData);
        if (!filter) return suiteError_InvalidParms;
        try {
            return filter->Precompute(inRenderParams, inIndex, inFrame);
        } catch (...) {
            return suiteError_Fail;
        }
    }

    static prSuiteError Render(PrGPUFilterInstance* inInstanceData,
                               const PrGPUFilterRenderParams* inRenderParams,
                               const PPixHand* inFrames, csSDK_size_t inFrameCount,
                               PPixHand* outFrame)
    {
        PrGPUFilterBase* const filter = filterOf(inInstanceData);
        if (!filter) return suiteError_InvalidParms;
        try {
            return filter->Render(inRenderParams, inFrames, inFrameCount, outFrame);
        } catch (...) {
            return suiteError_Fail;
        }
    }

    // The five functions of this filter.
    static void fill(PrGPUFilter& outFilter)
    {
        outFilter.CreateInstance = &CreateInstance;
        outFilter.DisposeInstance = &DisposeInstance;
        outFilter.GetFrameDependencies = &GetFrameDependencies;
        outFilter.Precompute = &Precompute;
        outFilter.Render = &Render;
    }

private:
    static PrGPUFilterBase* filterOf(PrGPUFilterInstance* instance)
    {
        return instance ? static_cast<PrGPUFilterBase*>(instance->ioPrivatePluginData) : nullptr;
    }
};
