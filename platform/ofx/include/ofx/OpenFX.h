/*
 * Declares the binary contract through which a host and an image-effect plug-in call each other.
 * The host obtains OfxPlugin records, hands over its OfxHost through setHost, then sends requests
 * to mainEntry, named by action strings. The plug-in gets its function tables from fetchSuite, and
 * arguments and results travel in property sets keyed by strings. Handles point to types left
 * incomplete here, so code using this header can hold and pass them but not look inside. Member
 * order, parameter types and string spellings are all part of the contract: changing one breaks
 * binaries built separately.
 */
#pragma once

// The OpenFX image-effect ABI (release 1.5) as far as Tintwell's plug-in and test host use it:
// the entry points, the suites they fetch, and the names and values of the actions, properties
// and constants they exchange. Names, string values and struct layouts are the standard's; a
// host or plug-in built on any other declaration of the standard links with ours.

#include <climits>
#include <cstddef>

extern "C" {

// ---- Core ----

typedef struct OfxPropertySetStruct* OfxPropertySetHandle;
// A plain int rather than an enum, so its size and calling convention agree between compilers. The
// kOfxStat constants below supply the values.
typedef int OfxStatus;
// Counted in frames and held as a double, so times between frames, such as 12.5, can be expressed.
typedef double OfxTime;

typedef struct OfxHost {
    OfxPropertySetHandle host;
    // Returns an untyped table that the caller casts to the struct matching both name and version,
    // or null if the host lacks it. The version matters: kOfxMessageSuite names both
    // OfxMessageSuiteV1 and OfxMessageSuiteV2, and treating a version 1 table as version 2 would
    // read past its end.
    const void* (*fetchSuite)(OfxPropertySetHandle host, const char* suiteName, int suiteVersion);
} OfxHost;

// This names a function type, not a pointer to one, which is why OfxPlugin declares mainEntry with
// an explicit asterisk. The handle is untyped because its meaning depends on the action: for
// instance actions it is the effect instance.
typedef OfxStatus(OfxPluginEntryPoint)(const char* action, const void* handle, OfxPropertySetHandle inArgs,
                                       OfxPropertySetHandle outArgs);

// The host keeps using this record after receiving its address, so the plug-in must give it
// storage that lasts while the binary is loaded, typically a static object.
typedef struct OfxPlugin {
    const char* pluginApi;
    // Version of the API named by pluginApi, not of the plug-in. The plug-in's own version is in
    // the two fields after the identifier.
    int apiVersion;
    const char* pluginIdentifier;
    unsigned int pluginVersionMajor;
    unsigned int pluginVersionMinor;
    // Called before the load action. The plug-in stores the pointer because mainEntry receives no
    // host argument, and without it no suite could be fetched.
    void (*setHost)(OfxHost* host);
    OfxPluginEntryPoint* mainEntry;
} OfxPlugin;

// Exported by the plug-in binary; OfxSetHost is optional (hosts look it up before the others).
typedef OfxPlugin* (*OfxGetPluginFunction)(int nth);
// Gives the exclusive upper bound for the index passed to OfxGetPluginFunction: a result of 2
// means indices 0 and 1.
typedef int (*OfxGetNumberOfPluginsFunction)(void);
typedef OfxStatus (*OfxSetHostFunction)(const OfxHost* host);

typedef struct OfxRangeI {
    int min, max;
} OfxRangeI;
typedef struct OfxRangeD {
    double min, max;
} OfxRangeD;
typedef struct OfxPointI {
    int x, y;
} OfxPointI;
typedef struct OfxPointD {
    double x, y;
} OfxPointD;
// Pixel rectangle, half open: x1 and y1 are inside, x2 and y2 are just outside. {0, 0, 1920, 1080}
// therefore covers 1920 columns and 1080 rows, with y growing upwards. The lower corner need not
// be zero and may be negative.
typedef struct OfxRectI {
    int x1, y1, x2, y2;
} OfxRectI;
// Same half-open layout in canonical coordinates, which don't change with render scale. With
// square pixels and a scale of 0.5, a canonical width of 1920 becomes 960 pixels in an OfxRectI.
typedef struct OfxRectD {
    double x1, y1, x2, y2;
} OfxRectD;

// ---- Property suite ----

typedef struct OfxPropertySuiteV1 {
    // Stores the address as given. The host doesn't take ownership of what it points to, so the
    // plug-in must still free its own instance data.
    OfxStatus (*propSetPointer)(OfxPropertySetHandle properties, const char* property, int index, void* value);
    OfxStatus (*propSetString)(OfxPropertySetHandle properties, const char* property, int index, const char* value);
    OfxStatus (*propSetDouble)(OfxPropertySetHandle properties, const char* property, int index, double value);
    OfxStatus (*propSetInt)(OfxPropertySetHandle properties, const char* property, int index, int value);
    // The N forms transfer elements 0 to count - 1 in one call, while the forms above address one
    // element by zero-based index.
    OfxStatus (*propSetPointerN)(OfxPropertySetHandle properties, const char* property, int count, void* const* value);
    OfxStatus (*propSetStringN)(OfxPropertySetHandle properties, const char* property, int count,
                                const char* const* value);
    OfxStatus (*propSetDoubleN)(OfxPropertySetHandle properties, const char* property, int count, const double* value);
    OfxStatus (*propSetIntN)(OfxPropertySetHandle properties, const char* property, int count, const int* value);
    OfxStatus (*propGetPointer)(OfxPropertySetHandle properties, const char* property, int index, void** value);
    // Hands out a pointer to characters owned by the host. The caller must not free or modify
    // them, and should copy the text if it has to outlast later changes to the property.
    OfxStatus (*propGetString)(OfxPropertySetHandle properties, const char* property, int index, char** value);
    OfxStatus (*propGetDouble)(OfxPropertySetHandle properties, const char* property, int index, double* value);
    OfxStatus (*propGetInt)(OfxPropertySetHandle properties, const char* property, int index, int* value);
    // For the N getters the caller supplies an array with room for at least count elements.
    // propGetDimension tells how many a variable-length property holds.
    OfxStatus (*propGetPointerN)(OfxPropertySetHandle properties, const char* property, int count, void** value);
    OfxStatus (*propGetStringN)(OfxPropertySetHandle properties, const char* property, int count, char** value);
    OfxStatus (*propGetDoubleN)(OfxPropertySetHandle properties, const char* property, int count, double* value);
    OfxStatus (*propGetIntN)(OfxPropertySetHandle properties, const char* property, int count, int* value);
    OfxStatus (*propReset)(OfxPropertySetHandle properties, const char* property);
    OfxStatus (*propGetDimension)(OfxPropertySetHandle properties, const char* property, int* count);
} OfxPropertySuiteV1;

// ---- Parameter suite ----

typedef struct OfxParamStruct* OfxParamHandle;
typedef struct OfxParamSetStruct* OfxParamSetHandle;

typedef struct OfxParameterSuiteV1 {
    // Valid while the effect is being described. The returned property set belongs to the
    // parameter's descriptor, and defaults, labels and ranges are written there before any
    // instance exists.
    OfxStatus (*paramDefine)(OfxParamSetHandle paramSet, const char* paramType, const char* name,
                             OfxPropertySetHandle* propertySet);
    OfxStatus (*paramGetHandle)(OfxParamSetHandle paramSet, const char* name, OfxParamHandle* param,
                                OfxPropertySetHandle* propertySet);
    OfxStatus (*paramSetGetPropertySet)(OfxParamSetHandle paramSet, OfxPropertySetHandle* propHandle);
    OfxStatus (*paramGetPropertySet)(OfxParamHandle param, OfxPropertySetHandle* propHandle);
    // The variadic arguments are output pointers whose types must match the parameter: double* for
    // a double, int* for an integer, boolean or choice, char** for a string. The compiler can't
    // check this, and passing float* for a double would let the host write eight bytes into four.
    OfxStatus (*paramGetValue)(OfxParamHandle paramHandle, ...);
    OfxStatus (*paramGetValueAtTime)(OfxParamHandle paramHandle, OfxTime time, ...);
    OfxStatus (*paramGetDerivative)(OfxParamHandle paramHandle, OfxTime time, ...);
    OfxStatus (*paramGetIntegral)(OfxParamHandle paramHandle, OfxTime time1, OfxTime time2, ...);
    // Takes values, not pointers. An integer literal isn't converted to double across the
    // ellipsis, so a double parameter needs 1.0 rather than 1.
    OfxStatus (*paramSetValue)(OfxParamHandle paramHandle, ...);
    OfxStatus (*paramSetValueAtTime)(OfxParamHandle paramHandle, OfxTime time, ...);
    OfxStatus (*paramGetNumKeys)(OfxParamHandle paramHandle, unsigned int* numberOfKeys);
    OfxStatus (*paramGetKeyTime)(OfxParamHandle paramHandle, unsigned int nthKey, OfxTime* time);
    // A negative direction looks for a key before the time, zero for one exactly at it, and a
    // positive direction for one after it.
    OfxStatus (*paramGetKeyIndex)(OfxParamHandle paramHandle, OfxTime time, int direction, int* index);
    OfxStatus (*paramDeleteKey)(OfxParamHandle paramHandle, OfxTime time);
    OfxStatus (*paramDeleteAllKeys)(OfxParamHandle paramHandle);
    OfxStatus (*paramCopy)(OfxParamHandle paramTo, OfxParamHandle paramFrom, OfxTime dstOffset,
                           const OfxRangeD* frameRange);
    // Brackets a group of value changes so the host can treat them as one undo step under the
    // given name. It must be matched by paramEditEnd.
    OfxStatus (*paramEditBegin)(OfxParamSetHandle paramSet, const char* name);
    OfxStatus (*paramEditEnd)(OfxParamSetHandle paramSet);
} OfxParameterSuiteV1;

// ---- Image effect suite ----

typedef struct OfxImageEffectStruct* OfxImageEffectHandle;
typedef struct OfxImageClipStruct* OfxImageClipHandle;
typedef struct OfxImageMemoryStruct* OfxImageMemoryHandle;

typedef struct OfxImageEffectSuiteV1 {
    OfxStatus (*getPropertySet)(OfxImageEffectHandle imageEffect, OfxPropertySetHandle* propHandle);
    OfxStatus (*getParamSet)(OfxImageEffectHandle imageEffect, OfxParamSetHandle* paramSet);
    OfxStatus (*clipDefine)(OfxImageEffectHandle imageEffect, const char* name, OfxPropertySetHandle* propertySet);
    OfxStatus (*clipGetHandle)(OfxImageEffectHandle imageEffect, const char* name, OfxImageClipHandle* clip,
                               OfxPropertySetHandle* propertySet);
    OfxStatus (*clipGetPropertySet)(OfxImageClipHandle clip, OfxPropertySetHandle* propHandle);
    // The image comes back as a property set holding its pixel pointer, bounds and row stride. A
    // successful fetch must be paired with clipReleaseImage, after which the pixel pointer is no
    // longer valid. region may be null to leave the area to the host.
    OfxStatus (*clipGetImage)(OfxImageClipHandle clip, OfxTime time, const OfxRectD* region,
                              OfxPropertySetHandle* imageHandle);
    OfxStatus (*clipReleaseImage)(OfxPropertySetHandle imageHandle);
    OfxStatus (*clipGetRegionOfDefinition)(OfxImageClipHandle clip, OfxTime time, OfxRectD* bounds);
    // Returns a flag, not an OfxStatus: non-zero asks the render to stop early. Testing it against
    // kOfxStatOK as a success code would invert the sense.
    int (*abort)(OfxImageEffectHandle imageEffect);
    OfxStatus (*imageMemoryAlloc)(OfxImageEffectHandle instanceHandle, size_t nBytes,
                                  OfxImageMemoryHandle* memoryHandle);
    OfxStatus (*imageMemoryFree)(OfxImageMemoryHandle memoryHandle);
    // Memory from imageMemoryAlloc has no usable address until locked, and the address holds good
    // until the matching unlock.
    OfxStatus (*imageMemoryLock)(OfxImageMemoryHandle memoryHandle, void** returnedPtr);
    OfxStatus (*imageMemoryUnlock)(OfxImageMemoryHandle memoryHandle);
} OfxImageEffectSuiteV1;

// ---- Memory suite ----

typedef struct OfxMemorySuiteV1 {
    OfxStatus (*memoryAlloc)(void* handle, size_t nBytes, void** allocatedData);
    OfxStatus (*memoryFree)(void* allocatedData);
} OfxMemorySuiteV1;

// ---- Multithread suite ----

typedef struct OfxMutex* OfxMutexHandle;
// Runs once per thread index, from 0 to threadMax - 1, so work can be split without shared
// counters. For 1080 rows and threadMax 4, index 1 can take rows 1080 * 1 / 4 = 270 up to, but not
// including, 540.
typedef void(OfxThreadFunctionV1)(unsigned int threadIndex, unsigned int threadMax, void* customArg);

typedef struct OfxMultiThreadSuiteV1 {
    // Blocks until all the calls to func have returned, so customArg may point to the caller's
    // stack. func must not call multiThread again.
    OfxStatus (*multiThread)(OfxThreadFunctionV1 func, unsigned int nThreads, void* customArg);
    OfxStatus (*multiThreadNumCPUs)(unsigned int* nCPUs);
    OfxStatus (*multiThreadIndex)(unsigned int* threadIndex);
    int (*multiThreadIsSpawnedThread)(void);
    OfxStatus (*mutexCreate)(OfxMutexHandle* mutex, int lockCount);
    // The const applies to the handle itself, not to the mutex behind it, so it doesn't prevent
    // these functions from changing the lock state.
    OfxStatus (*mutexDestroy)(const OfxMutexHandle mutex);
    OfxStatus (*mutexLock)(const OfxMutexHandle mutex);
    OfxStatus (*mutexUnLock)(const OfxMutexHandle mutex);
    OfxStatus (*mutexTryLock)(const OfxMutexHandle mutex);
} OfxMultiThreadSuiteV1;

// ---- Message suite ----

typedef struct OfxMessageSuiteV1 {
    OfxStatus (*message)(void* handle, const char* messageType, const char* messageId, const char* format, ...);
} OfxMessageSuiteV1;

// Begins with the same message slot as version 1 and appends two more. Persistent messages stay
// attached to the effect until cleared, so a plug-in that sets one has to clear it once the
// problem is gone.
typedef struct OfxMessageSuiteV2 {
    OfxStatus (*message)(void* handle, const char* messageType, const char* messageId, const char* format, ...);
    OfxStatus (*setPersistentMessage)(void* handle, const char* messageType, const char* messageId,
                                      const char* format, ...);
    OfxStatus (*clearPersistentMessage)(void* handle);
} OfxMessageSuiteV2;

} // extern "C"

// ---- Status codes ----

inline constexpr OfxStatus kOfxStatOK = 0;
inline constexpr OfxStatus kOfxStatFailed = 1;
inline constexpr OfxStatus kOfxStatErrFatal = 2;
inline constexpr OfxStatus kOfxStatErrUnknown = 3;
inline constexpr OfxStatus kOfxStatErrMissingHostFeature = 4;
inline constexpr OfxStatus kOfxStatErrUnsupported = 5;
inline constexpr OfxStatus kOfxStatErrExists = 6;
inline constexpr OfxStatus kOfxStatErrFormat = 7;
inline constexpr OfxStatus kOfxStatErrMemory = 8;
inline constexpr OfxStatus kOfxStatErrBadHandle = 9;
inline constexpr OfxStatus kOfxStatErrBadIndex = 10;
inline constexpr OfxStatus kOfxStatErrValue = 11;
// The reply codes answer an action or question and aren't errors, so a test for anything other
// than kOfxStatOK would misread them. kOfxStatReplyDefault tells the host that the plug-in didn't
// handle the action and default behaviour applies.
inline constexpr OfxStatus kOfxStatReplyYes = 12;
inline constexpr OfxStatus kOfxStatReplyNo = 13;
inline constexpr OfxStatus kOfxStatReplyDefault = 14;
inline constexpr OfxStatus kOfxStatErrImageFormat = 1000;

// Marks a side of an integer region as unbounded. Test for it before doing arithmetic: adding 1 to
// INT_MAX overflows, and so does subtracting INT_MIN from zero.
inline constexpr int kOfxFlagInfiniteMax = INT_MAX;
inline constexpr int kOfxFlagInfiniteMin = INT_MIN;

// ---- Suite names ----

#define kOfxPropertySuite "OfxPropertySuite"
// These names are macros so they remain plain literals. Host and plug-in are separate binaries
// with their own copies, so received strings must be compared by content, not by address.
#define kOfxParameterSuite "OfxParameterSuite"
#define kOfxImageEffectSuite "OfxImageEffectSuite"
#define kOfxMemorySuite "OfxMemorySuite"
#define kOfxMultiThreadSuite "OfxMultiThreadSuite"
#define kOfxMessageSuite "OfxMessageSuite"

// ---- Plug-in API ----

#define kOfxImageEffectPluginApi "OfxImageEffectPluginAPI"
// Belongs in OfxPlugin::apiVersion alongside kOfxImageEffectPluginApi in pluginApi. A host checks
// the pair before it uses mainEntry.
inline constexpr int kOfxImageEffectPluginApiVersion = 1;

// ---- Actions ----

#define kOfxActionLoad "OfxActionLoad"
#define kOfxActionDescribe "OfxActionDescribe"
#define kOfxActionUnload "OfxActionUnload"
#define kOfxActionPurgeCaches "OfxActionPurgeCaches"
// Asks the plug-in to write private instance state back into its parameters, so that saving or
// copying the instance doesn't lose it.
#define kOfxActionSyncPrivateData "OfxActionSyncPrivateData"
#define kOfxActionCreateInstance "OfxActionCreateInstance"
#define kOfxActionDestroyInstance "OfxActionDestroyInstance"
#define kOfxActionInstanceChanged "OfxActionInstanceChanged"
#define kOfxActionBeginInstanceChanged "OfxActionBeginInstanceChanged"
#define kOfxActionEndInstanceChanged "OfxActionEndInstanceChanged"
#define kOfxActionBeginInstanceEdit "OfxActionBeginInstanceEdit"
#define kOfxActionEndInstanceEdit "OfxActionEndInstanceEdit"
// The region of definition is the area the effect can produce. The regions of interest in the next
// action go the other way: given a wanted output area, they state how much of each input is
// needed.
#define kOfxImageEffectActionGetRegionOfDefinition "OfxImageEffectActionGetRegionOfDefinition"
#define kOfxImageEffectActionGetRegionsOfInterest "OfxImageEffectActionGetRegionsOfInterest"
#define kOfxImageEffectActionGetClipPreferences "OfxImageEffectActionGetClipPreferences"
// Lets a render be skipped. When the effect would change nothing, the plug-in names the clip to
// pass through in kOfxPropName and may set kOfxPropTime. Otherwise it returns
// kOfxStatReplyDefault.
#define kOfxImageEffectActionIsIdentity "OfxImageEffectActionIsIdentity"
#define kOfxImageEffectActionRender "OfxImageEffectActionRender"
#define kOfxImageEffectActionBeginSequenceRender "OfxImageEffectActionBeginSequenceRender"
#define kOfxImageEffectActionEndSequenceRender "OfxImageEffectActionEndSequenceRender"
// Follows the general describe action, once for each context the host wants to use. Clips and
// parameters are defined here, since the required set differs by context.
#define kOfxImageEffectActionDescribeInContext "OfxImageEffectActionDescribeInContext"

// ---- Generic properties ----

#define kOfxPropAPIVersion "OfxPropAPIVersion"
#define kOfxPropTime "OfxPropTime"
#define kOfxPropIsInteractive "OfxPropIsInteractive"
#define kOfxPluginPropFilePath "OfxPluginPropFilePath"
// Pointer slot on the effect instance for the plug-in's own object, normally filled at creation
// and freed when the instance is destroyed.
#define kOfxPropInstanceData "OfxPropInstanceData"
#define kOfxPropType "OfxPropType"
#define kOfxPropName "OfxPropName"
#define kOfxPropVersion "OfxPropVersion"
#define kOfxPropVersionLabel "OfxPropVersionLabel"
#define kOfxPropPluginDescription "OfxPropPluginDescription"
#define kOfxPropLabel "OfxPropLabel"
#define kOfxPropShortLabel "OfxPropShortLabel"
#define kOfxPropLongLabel "OfxPropLongLabel"
#define kOfxPropChangeReason "OfxPropChangeReason"
#define kOfxPropEffectInstance "OfxPropEffectInstance"
// This and the next two are values of kOfxPropChangeReason, not property names. Checking for
// kOfxChangePluginEdited lets a handler ignore changes it made itself and so avoid reacting in a
// loop.
#define kOfxChangeUserEdited "OfxChangeUserEdited"
#define kOfxChangePluginEdited "OfxChangePluginEdited"
#define kOfxChangeTime "OfxChangeTime"

// ---- Object types ----

#define kOfxTypeParameter "OfxTypeParameter"
#define kOfxTypeParameterInstance "OfxTypeParameterInstance"
#define kOfxTypeImageEffectHost "OfxTypeImageEffectHost"
#define kOfxTypeImageEffect "OfxTypeImageEffect"
#define kOfxTypeImageEffectInstance "OfxTypeImageEffectInstance"
#define kOfxTypeClip "OfxTypeClip"
#define kOfxTypeImage "OfxTypeImage"

// ---- Bit depths, components, pre-multiplication, fields ----

#define kOfxBitDepthNone "OfxBitDepthNone"
#define kOfxBitDepthByte "OfxBitDepthByte"
#define kOfxBitDepthShort "OfxBitDepthShort"
// Depth describes one component. An RGBA pixel therefore takes 4 * 2 = 8 bytes at half and 4 * 4 =
// 16 at float.
#define kOfxBitDepthHalf "OfxBitDepthHalf"
#define kOfxBitDepthFloat "OfxBitDepthFloat"
#define kOfxImageComponentNone "OfxImageComponentNone"
#define kOfxImageComponentRGBA "OfxImageComponentRGBA"
#define kOfxImageComponentRGB "OfxImageComponentRGB"
#define kOfxImageComponentAlpha "OfxImageComponentAlpha"
#define kOfxImageOpaque "OfxImageOpaque"
// The string doesn't follow the macro's spelling here or on the next line. Use the macro, since a
// literal built from its name wouldn't match.
#define kOfxImagePreMultiplied "OfxImageAlphaPremultiplied"
#define kOfxImageUnPreMultiplied "OfxImageAlphaUnPremultiplied"
#define kOfxImageFieldNone "OfxFieldNone"

// ---- Contexts and clips ----

#define kOfxImageEffectContextGenerator "OfxImageEffectContextGenerator"
#define kOfxImageEffectContextFilter "OfxImageEffectContextFilter"
#define kOfxImageEffectContextGeneral "OfxImageEffectContextGeneral"
#define kOfxImageEffectOutputClipName "Output"
// The filter context requires this exact input name, just as the output clip must be called
// Output.
#define kOfxImageEffectSimpleSourceClipName "Source"

// ---- Image effect properties ----

#define kOfxImageEffectPropSupportedContexts "OfxImageEffectPropSupportedContexts"
#define kOfxImageEffectPluginPropGrouping "OfxImageEffectPluginPropGrouping"
#define kOfxImageEffectPluginPropSingleInstance "OfxImageEffectPluginPropSingleInstance"
#define kOfxImageEffectPluginRenderThreadSafety "OfxImageEffectPluginRenderThreadSafety"
// Values for the thread-safety property: unsafe allows one render at a time across all instances,
// instance-safe allows one per instance, and fully safe allows simultaneous renders of the same
// instance.
#define kOfxImageEffectRenderUnsafe "OfxImageEffectRenderUnsafe"
#define kOfxImageEffectRenderInstanceSafe "OfxImageEffectRenderInstanceSafe"
#define kOfxImageEffectRenderFullySafe "OfxImageEffectRenderFullySafe"
#define kOfxImageEffectPluginPropHostFrameThreading "OfxImageEffectPluginPropHostFrameThreading"
// Another string that differs from its macro name: it has no "Supports".
#define kOfxImageEffectPropSupportsMultipleClipDepths "OfxImageEffectPropMultipleClipDepths"
#define kOfxImageEffectPropSupportsMultiResolution "OfxImageEffectPropSupportsMultiResolution"
#define kOfxImageEffectPropSupportsTiles "OfxImageEffectPropSupportsTiles"
#define kOfxImageEffectPropTemporalClipAccess "OfxImageEffectPropTemporalClipAccess"
#define kOfxImageEffectPropContext "OfxImageEffectPropContext"
#define kOfxImageEffectPropPixelDepth "OfxImageEffectPropPixelDepth"
#define kOfxImageEffectPropComponents "OfxImageEffectPropComponents"
#define kOfxImageEffectPropPreMultiplication "OfxImageEffectPropPreMultiplication"
#define kOfxImageEffectPropSupportedPixelDepths "OfxImageEffectPropSupportedPixelDepths"
#define kOfxImageEffectPropSupportedComponents "OfxImageEffectPropSupportedComponents"
#define kOfxImageClipPropOptional "OfxImageClipPropOptional"
#define kOfxImageClipPropIsMask "OfxImageClipPropIsMask"
#define kOfxImageClipPropConnected "OfxImageClipPropConnected"
// Two doubles, x then y. Spatial sizes given in canonical units must be multiplied by them, or a
// blur would look twice as wide in a half-size preview.
#define kOfxImageEffectPropRenderScale "OfxImageEffectPropRenderScale"
#define kOfxImageEffectPropFieldToRender "OfxImageEffectPropFieldToRender"
#define kOfxImageEffectPropRenderWindow "OfxImageEffectPropRenderWindow"
#define kOfxImageEffectPropRegionOfDefinition "OfxImageEffectPropRegionOfDefinition"
#define kOfxImagePropPixelAspectRatio "OfxImagePropPixelAspectRatio"
// Address of the pixel at the lower corner (x1, y1) of the image bounds, not at coordinate (0, 0).
#define kOfxImagePropData "OfxImagePropData"
#define kOfxImagePropBounds "OfxImagePropBounds"
#define kOfxImagePropRegionOfDefinition "OfxImagePropRegionOfDefinition"
// Signed byte distance from one row to the next. It may include padding or be negative, so don't
// derive it from the width. With bounds starting at (10, 20) and 16-byte pixels, pixel (12, 21)
// lies at data + 1 * rowBytes + 2 * 16.
#define kOfxImagePropRowBytes "OfxImagePropRowBytes"
#define kOfxImagePropField "OfxImagePropField"
#define kOfxImagePropUniqueIdentifier "OfxImagePropUniqueIdentifier"

// ---- Parameter types ----

#define kOfxParamTypeInteger "OfxParamTypeInteger"
#define kOfxParamTypeDouble "OfxParamTypeDouble"
// Booleans travel as int, 0 or 1, so reading one into a C++ bool through paramGetValue would
// overrun it. Choices are also int: the zero-based position of the option.
#define kOfxParamTypeBoolean "OfxParamTypeBoolean"
#define kOfxParamTypeChoice "OfxParamTypeChoice"
#define kOfxParamTypeString "OfxParamTypeString"
#define kOfxParamTypeGroup "OfxParamTypeGroup"
#define kOfxParamTypePage "OfxParamTypePage"
// Holds no value to read. A click reaches the plug-in as an instance-changed action naming the
// button.
#define kOfxParamTypePushButton "OfxParamTypePushButton"

// ---- Parameter properties ----

#define kOfxParamPropType "OfxParamPropType"
#define kOfxParamPropAnimates "OfxParamPropAnimates"
#define kOfxParamPropCanUndo "OfxParamPropCanUndo"
#define kOfxParamPropIsAnimating "OfxParamPropIsAnimating"
// The spelling is the standard's, in both macro and string. Correcting it would make hosts fail to
// recognise the property.
#define kOfxParamPropPersistant "OfxParamPropPersistant"
#define kOfxParamPropEvaluateOnChange "OfxParamPropEvaluateOnChange"
#define kOfxParamPropSecret "OfxParamPropSecret"
#define kOfxParamPropScriptName "OfxParamPropScriptName"
#define kOfxParamPropHint "OfxParamPropHint"
// Element type and count follow the parameter: a double for a double parameter, an int for a
// boolean or choice, text for a string.
#define kOfxParamPropDefault "OfxParamPropDefault"
#define kOfxParamPropDoubleType "OfxParamPropDoubleType"
#define kOfxParamDoubleTypePlain "OfxParamDoubleTypePlain"
#define kOfxPluginPropParamPageOrder "OfxPluginPropParamPageOrder"
#define kOfxParamPropPageChild "OfxParamPropPageChild"
#define kOfxParamPropParent "OfxParamPropParent"
#define kOfxParamPropGroupOpen "OfxParamPropGroupOpen"
#define kOfxParamPropEnabled "OfxParamPropEnabled"
#define kOfxParamPropChoiceOption "OfxParamPropChoiceOption"
#define kOfxParamPropMin "OfxParamPropMin"
#define kOfxParamPropMax "OfxParamPropMax"
// Display limits set the slider's range, while kOfxParamPropMin and kOfxParamPropMax bound the
// value itself. A parameter limited to 0 to 100 may show a slider from 0 to 10 and still accept a
// typed 50.
#define kOfxParamPropDisplayMin "OfxParamPropDisplayMin"
#define kOfxParamPropDisplayMax "OfxParamPropDisplayMax"
#define kOfxParamPropIncrement "OfxParamPropIncrement"
#define kOfxParamPropDigits "OfxParamPropDigits"
#define kOfxParamPropStringMode "OfxParamPropStringMode"
#define kOfxParamPropStringFilePathExists "OfxParamPropStringFilePathExists"
// This and the next two are values for kOfxParamPropStringMode, choosing how the host presents the
// text field.
#define kOfxParamStringIsSingleLine "OfxParamStringIsSingleLine"
#define kOfxParamStringIsFilePath "OfxParamStringIsFilePath"
#define kOfxParamStringIsDirectoryPath "OfxParamStringIsDirectoryPath"

// ---- Messages ----

#define kOfxMessageFatal "OfxMessageFatal"
// These strings go in the messageType argument of the message suites. The format argument follows
// printf rules, so text from outside should be passed through "%s" rather than used as the format.
#define kOfxMessageError "OfxMessageError"
#define kOfxMessageWarning "OfxMessageWarning"
#define kOfxMessageMessage "OfxMessageMessage"
#define kOfxMessageLog "OfxMessageLog"
