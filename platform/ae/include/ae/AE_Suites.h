#pragma once

// Host suites: tables of host functions acquired by name and version through the basic suite
// (in_data->pica_basicP). Each acquisition must be paired with a release of the same name and
// version. Only the functions the effect calls are declared.

#include "ae/AE_Effect.h"

// Acquire answers PF_Err_NONE and a non-null table, or an error and leaves *suite null.
struct PF_BasicSuite {
    PF_Err (*AcquireSuite)(const char* name, A_long version, const void** suite);
    PF_Err (*ReleaseSuite)(const char* name, A_long version);
};

inline constexpr const char kPFWorldSuite[] = "PF World Suite";
inline constexpr A_long kPFWorldSuiteVersion2 = 2;
inline constexpr const char kPFPixelFormatSuite[] = "PF Pixel Format Suite";
inline constexpr A_long kPFPixelFormatSuiteVersion1 = 1;
inline constexpr const char kPFIterate8Suite[] = "PF Iterate8 Suite";
inline constexpr A_long kPFIterate8SuiteVersion1 = 1;
inline constexpr const char kPFIterate16Suite[] = "PF iterate16 Suite";
inline constexpr A_long kPFIterate16SuiteVersion1 = 1;
inline constexpr const char kPFIterateFloatSuite[] = "PF iterateFloat Suite";
inline constexpr A_long kPFIterateFloatSuiteVersion1 = 1;
inline constexpr const char kPFGPUDeviceSuite[] = "PF GPU Device Suite";
inline constexpr A_long kPFGPUDeviceSuiteVersion1 = 1;
inline constexpr const char kPFHandleSuite[] = "PF Handle Suite";
inline constexpr A_long kPFHandleSuiteVersion2 = 2;
inline constexpr const char kPFParamUtilsSuite[] = "PF Param Utils Suite";
inline constexpr A_long kPFParamUtilsSuiteVersion2 = 2;

struct PF_WorldSuite2 {
    PF_Err (*PF_GetPixelFormat)(const PF_EffectWorld* world, PF_PixelFormat* pixel_format);
};

// Premiere-style format negotiation: an effect clears the host's list and adds, in order of
// preference, the formats it renders.
struct PF_PixelFormatSuite1 {
    PF_Err (*ClearSupportedPixelFormats)(PF_ProgPtr effect_ref);
    PF_Err (*AddSupportedPixelFormat)(PF_ProgPtr effect_ref, PF_PixelFormat pixel_format);
    PF_Err (*GetPixelFormat)(const PF_EffectWorld* world, PF_PixelFormat* pixel_format);
};

// Per-pixel callbacks of the iterate suites: (refcon, x, y, source pixel, destination pixel).
// They may run on several host threads at once for one iterate call.
using PF_IteratePixel8Func = PF_Err (*)(void* refcon, A_long x, A_long y, PF_Pixel* in, PF_Pixel* out);
using PF_IteratePixel16Func = PF_Err (*)(void* refcon, A_long x, A_long y, PF_Pixel16* in, PF_Pixel16* out);
using PF_IteratePixelFloatFunc = PF_Err (*)(void* refcon, A_long x, A_long y, PF_PixelFloat* in,
                                            PF_PixelFloat* out);

// iterate calls pix_fn once for every pixel of `area` in the destination (the whole destination
// when area is null), with the source pixel at the same position; progress runs from
// progress_base to progress_final. The first error a callback returns is the call's result.
struct PF_Iterate8Suite1 {
    PF_Err (*iterate)(PF_InData* in_data, A_long progress_base, A_long progress_final, PF_EffectWorld* src,
                      const PF_Rect* area, void* refcon, PF_IteratePixel8Func pix_fn, PF_EffectWorld* dst);
};
struct PF_Iterate16Suite1 {
    PF_Err (*iterate)(PF_InData* in_data, A_long progress_base, A_long progress_final, PF_EffectWorld* src,
                      const PF_Rect* area, void* refcon, PF_IteratePixel16Func pix_fn, PF_EffectWorld* dst);
};
struct PF_IterateFloatSuite1 {
    PF_Err (*iterate)(PF_InData* in_data, A_long progress_base, A_long progress_final, PF_EffectWorld* src,
                      const PF_Rect* area, void* refcon, PF_IteratePixelFloatFunc pix_fn, PF_EffectWorld* dst);
};

struct PF_GPUDeviceSuite1 {
    PF_Err (*GetDeviceInfo)(PF_ProgPtr effect_ref, A_u_long device_index, PF_GPUDeviceInfo* device_info);
    // The device memory behind a GPU world.
    PF_Err (*GetGPUWorldData)(PF_ProgPtr effect_ref, PF_EffectWorld* world, void** data);
};

// new_handle answers null when the host cannot allocate; lock_handle answers the block's bytes
// (null for a handle without memory) until the matching unlock.
struct PF_HandleSuite2 {
    PF_Handle (*new_handle)(A_HandleSize size);
    void* (*lock_handle)(PF_Handle handle);
    void (*unlock_handle)(PF_Handle handle);
    void (*dispose_handle)(PF_Handle handle);
    A_HandleSize (*get_handle_size)(PF_Handle handle);
};

// Hands the host a copy of a parameter's definition whose ui_flags changed.
struct PF_ParamUtilsSuite2 {
    PF_Err (*PF_UpdateParamUI)(PF_ProgPtr effect_ref, PF_ParamIndex param_index, const PF_ParamDef* def);
};
