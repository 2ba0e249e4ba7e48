#pragma once

// Effect-side view of the second video host's GPU filter interface: scalars and error codes, pixel
// formats and frames (PPix), GPU devices, the filter instance and render records, the filter
// record of five functions with its entry point, parameter values, and the host suites the filter
// acquires by name and version through the basic suite. Only what the effect uses is declared;
// values the effect's contract fixes (error codes, the 32-bit GPU pixel format, the Metal
// framework code, suite names and versions, the interface version) carry those numbers, the rest
// are this platform's own choice.
//
// Suites are tables of plain host functions. Handles (PPixHand, node ids, device indices) carry
// the identity of what they name, so the tables need no context of their own.
//
// Four-character codes are packed with the first character in the lowest byte.

#include <cstddef>
#include <cstdint>

// ---------------------------------------------------------------------------------------------
// Scalars and errors

using csSDK_int8 = std::int8_t;
using csSDK_int16 = std::int16_t;
using csSDK_int32 = std::int32_t;
using csSDK_uint32 = std::uint32_t;
using csSDK_int64 = std::int64_t;
using csSDK_size_t = std::size_t;
using prBool = std::uint8_t;
using prSuiteError = std::int32_t;

// Ticks; the host's time unit.
using PrTime = std::int64_t;

inline constexpr prSuiteError suiteError_NoError = 0;
inline constexpr prSuiteError suiteError_Fail = static_cast<prSuiteError>(0x80000000u);
inline constexpr prSuiteError suiteError_InvalidParms = static_cast<prSuiteError>(0x80000001u);
inline constexpr prSuiteError suiteError_OutOfMemory = static_cast<prSuiteError>(0x80000002u);
inline constexpr prSuiteError suiteError_NotImplemented = static_cast<prSuiteError>(0x80000004u);
inline constexpr prSuiteError suiteError_SuiteUnavailable = static_cast<prSuiteError>(0x80000005u);

constexpr csSDK_uint32 PrFourCharCode(const char (&code)[5])
{
    return static_cast<csSDK_uint32>(static_cast<std::uint8_t>(code[0])) |
           static_cast<csSDK_uint32>(static_cast<std::uint8_t>(code[1])) << 8 |
           static_cast<csSDK_uint32>(static_cast<std::uint8_t>(code[2])) << 16 |
           static_cast<csSDK_uint32>(static_cast<std::uint8_t>(code[3])) << 24;
}

// ---------------------------------------------------------------------------------------------
// Pixel formats and frames

using PrPixelFormat = csSDK_uint32;

// GPU frames: four channels blue, green, red, alpha; 32-bit floats (16 bytes per pixel) or 16-bit
// half floats (8 bytes per pixel).
inline constexpr PrPixelFormat PrPixelFormat_GPU_BGRA_4444_32f = 0x41444340u;  // "@CDA"
inline constexpr PrPixelFormat PrPixelFormat_GPU_BGRA_4444_16f = PrFourCharCode("@CDh");
// The value a query that failed leaves behind.
inline constexpr PrPixelFormat PrPixelFormat_Invalid = PrFourCharCode("badf");

// A rectangle of 16-bit coordinates; width = right - left, height = bottom - top.
struct prRect {
    csSDK_int16 top;
    csSDK_int16 left;
    csSDK_int16 bottom;
    csSDK_int16 right;
};

// A host frame. The effect only passes it back to host suites.
struct PPix;
using PPixHand = PPix*;

// ---------------------------------------------------------------------------------------------
// GPU devices

enum PrGPUDeviceFramework : csSDK_int32 {
    PrGPUDeviceFramework_CUDA = 0,
    PrGPUDeviceFramework_OpenCL = 1,
    PrGPUDeviceFramework_Metal = 2,
};

// Filled by the GPU device suite's GetDeviceInfo. On a Metal device the handles are the Metal
// device and command queue (here: gpu::Device and gpu::CommandQueue of the compute stand-in).
struct PrGPUDeviceInfo {
    csSDK_uint32 outVersion;  // the suite version the record was filled for
    PrGPUDeviceFramework outDeviceFramework;
    prBool outMeetsMinimumRequirementsForAcceleration;
    void* outPlatformHandle;
    void* outDeviceHandle;
    void* outContextHandle;
    void* outCommandQueueHandle;
};

// ---------------------------------------------------------------------------------------------
// Parameter values

enum PrParamType : csSDK_int32 {
    kPrParamType_Int8 = 1,
    kPrParamType_Int16 = 2,
    kPrParamType_Int32 = 3,
    kPrParamType_Int64 = 4,
    kPrParamType_Float32 = 5,
    kPrParamType_Float64 = 6,
    kPrParamType_Bool = 7,
    kPrParamType_Point = 8,
};

struct prFPoint64 {
    double x;
    double y;
};

// One parameter value: the 32-bit type, then the value. Float sliders arrive as mFloat64,
// integer sliders and popups (counting from 0) as mInt32, checkboxes as mBool.
struct PrParam {
    PrParamType mType;
    union {
        csSDK_int8 mInt8;
        csSDK_int16 mInt16;
        csSDK_int32 mInt32;
        csSDK_int64 mInt64;
        float mFloat32;
        double mFloat64;
        std::uint8_t mBool;
        prFPoint64 mPoint;
    };
};

// ---------------------------------------------------------------------------------------------
// Host suites

// Suites are acquired and released in pairs; an acquisition that fails answers an error and
// leaves *outSuite null.
struct SPBasicSuite_Pr {
    prSuiteError (*AcquireSuite)(const char* name, csSDK_int32 version, const void** outSuite);
    prSuiteError (*ReleaseSuite)(const char* name, csSDK_int32 version);
};

// The suite access record handed to the filter with every instance.
struct PrSDKPISuites {
    csSDK_int32 piInterfaceVer;
    SPBasicSuite_Pr* basicSuite;
};
using piSuitesPtr = PrSDKPISuites*;

inline constexpr const char kPrSDKGPUDeviceSuite[] = "MediaCore GPU Device Suite";
inline constexpr csSDK_int32 kPrSDKGPUDeviceSuiteVersion = 2;
inline constexpr const char kPrSDKGPUImageProcessingSuite[] = "MediaCore GPU Image Processing Suite";
inline constexpr csSDK_int32 kPrSDKGPUImageProcessingSuiteVersion = 1;
inline constexpr const char kPrSDKMemoryManagerSuite[] = "Premiere Memory Manager Suite";
inline constexpr csSDK_int32 kPrSDKMemoryManagerSuiteVersion = 4;
inline constexpr const char kPrSDKPPixSuite[] = "Premiere PPix Suite";
inline constexpr csSDK_int32 kPrSDKPPixSuiteVersion = 1;
inline constexpr const char kPrSDKPPix2Suite[] = "Premiere PPix 2 Suite";
inline constexpr csSDK_int32 kPrSDKPPix2SuiteVersion = 3;
inline constexpr const char kPrSDKTransitionSuite[] = "PF Transition Suite";
inline constexpr csSDK_int32 kPrSDKTransitionSuiteVersion = 2;
inline constexpr const char kPrSDKVideoSegmentSuite[] = "MediaCore Video Segment Suite";
inline constexpr csSDK_int32 kPrSDKVideoSegmentSuiteVersion = 9;

struct PrSDKGPUDeviceSuite {
    prSuiteError (*GetDeviceCount)(csSDK_uint32* outDeviceCount);
    // Fills the record as of suite version inSuiteVersion for the device at inDeviceIndex.
    prSuiteError (*GetDeviceInfo)(csSDK_uint32 inSuiteVersion, csSDK_uint32 inDeviceIndex,
                                  PrGPUDeviceInfo* outDeviceInfo);
    // The device memory of a GPU frame (a Metal buffer on a Metal device).
    prSuiteError (*GetGPUPPixData)(PPixHand inPPixHandle, void** outData);
    prSuiteError (*GetGPUPPixDeviceIndex)(PPixHand inPPixHandle, csSDK_uint32* outDeviceIndex);
    prSuiteError (*GetGPUPPixSize)(PPixHand inPPixHandle, csSDK_size_t* outSize);
};

struct PrSDKPPixSuite {
    prSuiteError (*GetBounds)(PPixHand inPPixHand, prRect* outBounds);
    prSuiteError (*GetRowBytes)(PPixHand inPPixHand, csSDK_int32* outRowBytes);
    prSuiteError (*GetPixelFormat)(PPixHand inPPixHand, PrPixelFormat* outPixelFormat);
};

struct PrSDKPPix2Suite {
    prSuiteError (*GetSize)(PPixHand inPPixHand, csSDK_size_t* outSize);
};

struct PrSDKVideoSegmentSuite {
    // The value of parameter inIndex (counting without the input layer) of node inNodeID at
    // inTime.
    prSuiteError (*GetParam)(csSDK_int32 inNodeID, csSDK_int32 inIndex, PrTime inTime,
                             PrParam* outParam);
};

// Acquired by the filter for completeness; the effect calls none of their operations.
struct PrSDKGPUImageProcessingSuite {
    prSuiteError (*GetGPUPixelFormats)(csSDK_uint32 inDeviceIndex, PrPixelFormat* outFormats,
                                       csSDK_int32* ioCount);
};
struct PrSDKMemoryManagerSuite {
    char* (*NewPtr)(csSDK_uint32 inSize);
    void (*PrDisposePtr)(char* inPtr);
};
struct PrSDKTransitionSuite {
    prSuiteError (*GetTransitionDuration)(csSDK_int32 inNodeID, PrTime* outDuration);
};

// ---------------------------------------------------------------------------------------------
// The GPU filter

using PrTimelineID = csSDK_int32;

// One filter instance on one device. ioPrivatePluginData belongs to the filter.
struct PrGPUFilterInstance {
    piSuitesPtr piSuites;
    csSDK_uint32 inDeviceIndex;
    PrTimelineID inTimelineID;
    csSDK_int32 inNodeID;
    void* ioPrivatePluginData;
    prBool outIsRealtime;
};

struct PrGPUFilterRenderParams {
    PrTime inClipTime;      // time within the clip; parameters are read at this time
    PrTime inSequenceTime;  // time within the sequence
    csSDK_uint32 inRenderWidth;
    csSDK_uint32 inRenderHeight;
    PrTime inRenderTicksPerFrame;
};

enum PrGPUFilterFrameDependencyType : csSDK_int32 {
    PrGPUDependency_InputFrame = 0,
    PrGPUDependency_Precompute = 1,
};

struct PrGPUFilterFrameDependency {
    PrGPUFilterFrameDependencyType outDependencyType;
    csSDK_int32 outTrackID;
    PrTime outSequenceTime;
};

// The five functions of a filter, filled by the entry point.
struct PrGPUFilter {
    prSuiteError (*CreateInstance)(PrGPUFilterInstance* ioInstanceData);
    prSuiteError (*DisposeInstance)(PrGPUFilterInstance* ioInstanceData);
    prSuiteError (*GetFrameDependencies)(PrGPUFilterInstance* inInstanceData,
                                         const PrGPUFilterRenderParams* inRenderParams,
                                         csSDK_int32* ioQueryIndex,
                                         PrGPUFilterFrameDependency* outFrameDependencies);
    prSuiteError (*Precompute)(PrGPUFilterInstance* inInstanceData,
                               const PrGPUFilterRenderParams* inRenderParams, csSDK_int32 inIndex,
                               PPixHand inFrame);
    prSuiteError (*Render)(PrGPUFilterInstance* inInstanceData,
                           const PrGPUFilterRenderParams* inRenderParams, const PPixHand* inFrames,
                           csSDK_size_t inFrameCount, PPixHand* outFrame);
};

// Text handed to the host; null is empty.
using PrSDKString = const char*;

struct PrGPUFilterInfo {
    csSDK_uint32 outInterfaceVersion;
    PrSDKString outMatchName;
    PrSDKString outDisplayName;
};

inline constexpr csSDK_uint32 PrSDK_GPUFilter_InterfaceVersion = 2;

// The exported entry point, named "xGPUFilterEntry". The host calls it with inStartup true when it
// loads the module (once per filter index, from 0, until an error) and false when it unloads it.
using PrGPUFilterEntry = prSuiteError (*)(csSDK_uint32 inHostInterfaceVersion, csSDK_int32* ioIndex,
                                          prBool inStartup, piSuitesPtr piSuites,
                                          PrGPUFilter* outFilter, PrGPUFilterInfo* outFilterInfo);
inline constexpr const char kPrGPUFilterEntryName[] = "xGPUFilterEntry";
