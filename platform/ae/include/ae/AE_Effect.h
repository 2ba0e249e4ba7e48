#pragma once

// Effect-side view of the first video host's plug-in interface: command numbers, the records the
// host passes with each command, parameter definitions, worlds and pixels, the smart-render and
// GPU records, flags and error codes. Only what the effect uses is declared. Values that the
// effect's contract fixes (command numbers, error codes, the flag words it reports) are given
// with those numbers; the remaining constants are this platform's own choice.
//
// Four-character codes are packed with the first character in the lowest byte.

#include <cstdint>

// ---------------------------------------------------------------------------------------------
// Scalars

using A_char = char;
using A_u_char = std::uint8_t;
using A_short = std::int16_t;
using A_u_short = std::uint16_t;
using A_long = std::int32_t;
using A_u_long = std::uint32_t;
using A_HandleSize = std::uint64_t;
using PF_Boolean = std::uint8_t;
using PF_FpLong = double;
using PF_FpShort = float;
using PF_Err = std::int32_t;
using PF_ParamIndex = A_long;
using PF_PixelFormat = A_u_long;
using PF_OutFlags = A_long;
using PF_OutFlags2 = A_long;

// The host's per-call context; effects hand it back to every callback and suite call.
struct PF_ProgressInfo;
using PF_ProgPtr = PF_ProgressInfo*;

// A block of host memory (relocatable on some hosts); reach its bytes through the handle suite.
struct PF_HandleRecord;
using PF_Handle = PF_HandleRecord*;

constexpr A_u_long PF_FourCharCode(const char (&code)[5])
{
    return static_cast<A_u_long>(static_cast<A_u_char>(code[0])) |
           static_cast<A_u_long>(static_cast<A_u_char>(code[1])) << 8 |
           static_cast<A_u_long>(static_cast<A_u_char>(code[2])) << 16 |
           static_cast<A_u_long>(static_cast<A_u_char>(code[3])) << 24;
}

// Host application ids (in_data->appl_id).
inline constexpr A_long PF_ApplId_AFTER_EFFECTS = static_cast<A_long>(PF_FourCharCode("FXTC"));
inline constexpr A_long PF_ApplId_PREMIERE = static_cast<A_long>(PF_FourCharCode("PrMr"));

// ---------------------------------------------------------------------------------------------
// Commands

enum PF_Cmd : A_long {
    PF_Cmd_ABOUT = 0,
    PF_Cmd_GLOBAL_SETUP = 1,
    PF_Cmd_GLOBAL_SETDOWN = 3,
    PF_Cmd_PARAMS_SETUP = 4,
    PF_Cmd_SEQUENCE_SETUP = 5,
    PF_Cmd_SEQUENCE_RESETUP = 6,
    PF_Cmd_SEQUENCE_FLATTEN = 7,
    PF_Cmd_SEQUENCE_SETDOWN = 8,
    PF_Cmd_RENDER = 11,
    PF_Cmd_USER_CHANGED_PARAM = 13,
    PF_Cmd_UPDATE_PARAMS_UI = 14,
    PF_Cmd_SMART_PRE_RENDER = 23,
    PF_Cmd_SMART_RENDER = 24,
    PF_Cmd_GET_FLATTENED_SEQUENCE_DATA = 28,
    PF_Cmd_SMART_RENDER_GPU = 31,
    PF_Cmd_GPU_DEVICE_SETUP = 32,
    PF_Cmd_GPU_DEVICE_SETDOWN = 33,
};

// ---------------------------------------------------------------------------------------------
// Error codes

enum : PF_Err {
    PF_Err_NONE = 0,
    PF_Err_OUT_OF_MEMORY = 4,
    // A suite that the scoped suite wrapper could not acquire.
    A_Err_MISSING_SUITE = 13,
    PF_Err_INTERNAL_STRUCT_DAMAGED = 512,
    PF_Err_INVALID_INDEX = 513,
    PF_Err_UNRECOGNIZED_PARAM_TYPE = 514,
    PF_Err_INVALID_CALLBACK = 515,
    PF_Err_BAD_CALLBACK_PARAM = 516,
};

// ---------------------------------------------------------------------------------------------
// Output flags (out_data->out_flags, out_flags2)

enum : PF_OutFlags {
    PF_OutFlag_NONE = 0,
    PF_OutFlag_SEQUENCE_DATA_NEEDS_FLATTENING = 1 << 4,
    PF_OutFlag_USE_OUTPUT_EXTENT = 1 << 6,
    PF_OutFlag_DISPLAY_ERROR_MESSAGE = 1 << 8,
    PF_OutFlag_PIX_INDEPENDENT = 1 << 10,
    PF_OutFlag_REFRESH_UI = 1 << 11,
    PF_OutFlag_CUSTOM_UI = 1 << 15,
    PF_OutFlag_DEEP_COLOR_AWARE = 1 << 25,
    PF_OutFlag_SEND_UPDATE_PARAMS_UI = 1 << 26,
};

enum : PF_OutFlags2 {
    PF_OutFlag2_NONE = 0,
    PF_OutFlag2_REVEALS_ZERO_ALPHA = 1 << 7,
    PF_OutFlag2_SUPPORTS_SMART_RENDER = 1 << 10,
    PF_OutFlag2_FLOAT_COLOR_AWARE = 1 << 12,
    PF_OutFlag2_SUPPORTS_GET_FLATTENED_SEQUENCE_DATA = 1 << 23,
    PF_OutFlag2_SUPPORTS_GPU_RENDER_F32 = 1 << 25,
    PF_OutFlag2_SUPPORTS_THREADED_RENDERING = 1 << 27,
};

// Pre-render output flags.
using PF_RenderOutputFlags = A_short;
enum : PF_RenderOutputFlags {
    PF_RenderOutputFlag_RETURNS_EXTRA_PIXELS = 1 << 0,
    PF_RenderOutputFlag_GPU_RENDER_POSSIBLE = 1 << 1,
};

// ---------------------------------------------------------------------------------------------
// Versions

enum PF_Stage : A_u_long { PF_Stage_DEVELOP = 0, PF_Stage_ALPHA = 1, PF_Stage_BETA = 2, PF_Stage_RELEASE = 3 };

// The host's packing of an effect version: major 7 bits, minor, bug fix 4 bits each, stage 2
// bits, build 9 bits. 3.1.1 release build 1 packs to 0x188E01.
constexpr A_u_long PF_Version(A_u_long major, A_u_long minor, A_u_long bug, A_u_long stage, A_u_long build)
{
    return (major & 0x7Fu) << 19 | (minor & 0xFu) << 15 | (bug & 0xFu) << 11 | (stage & 0x3u) << 9 |
           (build & 0x1FFu);
}

// ---------------------------------------------------------------------------------------------
// Geometry, pixels and worlds

struct PF_Rect {
    A_long left, top, right, bottom;
};
using PF_LRect = PF_Rect;

// Channel order in memory is alpha, red, green, blue for the three host pixel types.
struct PF_Pixel {
    A_u_char alpha, red, green, blue;
};
using PF_Pixel8 = PF_Pixel;
struct PF_Pixel16 {
    A_u_short alpha, red, green, blue;
};
struct PF_PixelFloat {
    PF_FpShort alpha, red, green, blue;
};
using PF_Pixel32 = PF_PixelFloat;

// Pixel format codes reported by the world and pixel-format suites.
inline constexpr PF_PixelFormat PF_PixelFormat_ARGB32 = PF_FourCharCode("argb");   // 8-bit ARGB
inline constexpr PF_PixelFormat PF_PixelFormat_ARGB64 = PF_FourCharCode("ae16");   // 16-bit ARGB
inline constexpr PF_PixelFormat PF_PixelFormat_ARGB128 = PF_FourCharCode("ae32");  // float ARGB
inline constexpr PF_PixelFormat PF_PixelFormat_BGRA32 = PF_FourCharCode("bgra");   // 8-bit BGRA
inline constexpr PF_PixelFormat PF_PixelFormat_BGRA64 = PF_FourCharCode("Bgra");   // 16-bit BGRA
inline constexpr PF_PixelFormat PF_PixelFormat_BGRA128 = PF_FourCharCode("BGra");  // float BGRA
inline constexpr PF_PixelFormat PF_PixelFormat_GPU_BGRA128 = 0x41444340u;           // GPU float BGRA
inline constexpr PF_PixelFormat PF_PixelFormat_INVALID = PF_FourCharCode("badf");

// A frame buffer: `height` rows of `width` pixels, row y starting at data + y * rowbytes.
struct PF_EffectWorld {
    A_long world_flags;
    void* data;
    A_long rowbytes;
    A_long width;
    A_long height;
    PF_Rect extent_hint;
    void* host_ref;  // the host's own bookkeeping; effects never touch it
};
using PF_LayerDef = PF_EffectWorld;

// ---------------------------------------------------------------------------------------------
// Parameters

enum PF_ParamType : A_long {
    PF_Param_LAYER = 0,
    PF_Param_SLIDER = 1,
    PF_Param_CHECKBOX = 4,
    PF_Param_POPUP = 7,
    PF_Param_FLOAT_SLIDER = 10,
    PF_Param_GROUP_START = 13,
    PF_Param_GROUP_END = 14,
    PF_Param_BUTTON = 15,
};

enum : A_long {
    PF_ParamFlag_START_COLLAPSED = 1 << 5,
    PF_ParamFlag_SUPERVISE = 1 << 6,
};

// ui_flags bits.
enum : A_long {
    PF_PUI_DISABLED = 1 << 5,
};

// uu.change_flags bits, set by an effect on a value it writes back during a command.
enum : A_long {
    PF_ChangeFlag_NONE = 0,
    PF_ChangeFlag_CHANGED_VALUE = 1,
};

inline constexpr int PF_MAX_EFFECT_PARAM_NAME_LEN = 31;
inline constexpr int PF_MAX_EFFECT_MSG_LEN = 255;

struct PF_SliderDef {
    A_long value;
    A_long valid_min, valid_max;
    A_long slider_min, slider_max;
    A_long dephault;
};

struct PF_FloatSliderDef {
    PF_FpLong value;
    PF_FpShort valid_min, valid_max;
    PF_FpShort slider_min, slider_max;
    PF_FpShort dephault;
    A_short precision;
    A_short display_flags;
    A_long fs_flags;
    PF_FpShort curve_tolerance;
};

struct PF_CheckBoxDef {
    A_long value;
    A_long dephault;
    union {
        const A_char* nameptr;  // text beside the box
    } u;
};

// Choices are one text, separated by "|"; "(-" shows a separator line. Values count from 1.
struct PF_PopupDef {
    A_long value;
    A_short num_choices;
    A_short dephault;
    union {
        const A_char* namesptr;
    } u;
};

struct PF_ButtonDef {
    A_long value;
    union {
        const A_char* namesptr;  // the button's label
    } u;
};

union PF_ParamDefUnion {
    PF_LayerDef ld;
    PF_SliderDef sd;
    PF_FloatSliderDef fs_d;
    PF_CheckBoxDef bd;
    PF_PopupDef pd;
    PF_ButtonDef button_d;
};

struct PF_ParamDef {
    union {
        A_long id;            // at declaration: the parameter's identifier
        A_long change_flags;  // during a command: PF_ChangeFlag_* written by the effect
    } uu;
    A_long ui_flags;
    A_short ui_width;
    A_short ui_height;
    PF_ParamType param_type;
    A_char name[PF_MAX_EFFECT_PARAM_NAME_LEN + 1];
    A_long flags;
    PF_ParamDefUnion u;
};
using PF_ParamDefPtr = PF_ParamDef*;
using PF_ParamList = PF_ParamDef**;

// ---------------------------------------------------------------------------------------------
// Host callbacks carried in in_data

struct PF_InteractCallbacks {
    // The value of parameter `index` at a time; release it with checkin_param.
    PF_Err (*checkout_param)(PF_ProgPtr effect_ref, PF_ParamIndex index, A_long what_time, A_long time_step,
                             A_u_long time_scale, PF_ParamDef* param);
    PF_Err (*checkin_param)(PF_ProgPtr effect_ref, PF_ParamDef* param);
    // Declares a parameter at parameter setup; index -1 appends at the next index.
    PF_Err (*add_param)(PF_ProgPtr effect_ref, PF_ParamIndex index, PF_ParamDefPtr def);
};

// The host's C string services. Destinations given to sprintf hold PF_MAX_EFFECT_MSG_LEN + 1
// bytes at least; destinations given to strcpy hold PF_MAX_EFFECT_PARAM_NAME_LEN + 1.
struct PF_ANSICallbacks {
    int (*sprintf)(A_char* buffer, const A_char* format, ...);
    A_char* (*strcpy)(A_char* dest, const A_char* src);
};

struct PF_UtilCallbacks {
    PF_ANSICallbacks ansi;
};

struct PF_BasicSuite;

struct PF_InData {
    PF_InteractCallbacks inter;
    PF_UtilCallbacks* utils;
    PF_ProgPtr effect_ref;
    A_long appl_id;
    A_long num_params;
    A_long current_time;
    A_long time_step;
    A_u_long time_scale;
    PF_Handle sequence_data;
    const PF_BasicSuite* pica_basicP;
};

struct PF_OutData {
    A_u_long my_version;
    PF_OutFlags out_flags;
    PF_OutFlags2 out_flags2;
    A_char return_msg[PF_MAX_EFFECT_MSG_LEN + 1];
    PF_Handle sequence_data;
    A_long num_params;
};

#define PF_ADD_PARAM(IN_DATA, INDEX, DEF) ((IN_DATA)->inter.add_param((IN_DATA)->effect_ref, (INDEX), (DEF)))
#define PF_CHECKOUT_PARAM(IN_DATA, INDEX, TIME, STEP, SCALE, PARAM) \
    ((IN_DATA)->inter.checkout_param((IN_DATA)->effect_ref, (INDEX), (TIME), (STEP), (SCALE), (PARAM)))
#define PF_CHECKIN_PARAM(IN_DATA, PARAM) ((IN_DATA)->inter.checkin_param((IN_DATA)->effect_ref, (PARAM)))

// ---------------------------------------------------------------------------------------------
// Smart pre-render and smart render

struct PF_RenderRequest {
    PF_LRect rect;
    A_long field;
    A_long channel_mask;
    PF_Boolean preserve_rgb_of_zero_alpha;
};

struct PF_CheckoutResult {
    PF_LRect result_rect;
    PF_LRect max_result_rect;
    A_long ref_width;
    A_long ref_height;
};

struct PF_PreRenderInput {
    PF_RenderRequest output_request;
    A_short bitdepth;
    A_u_long device_index;
    A_u_long what_gpu;
};

struct PF_PreRenderOutput {
    PF_LRect result_rect;
    PF_LRect max_result_rect;
    PF_Boolean solid;
    PF_RenderOutputFlags flags;
    void* pre_render_data;
};

struct PF_PreRenderCallbacks {
    // Asks for the pixels a layer parameter will supply, at a time, under checkout_id.
    PF_Err (*checkout_layer)(PF_ProgPtr effect_ref, PF_ParamIndex index, A_long checkout_id,
                             const PF_RenderRequest* request, A_long what_time, A_long time_step,
                             A_u_long time_scale, PF_CheckoutResult* result);
};

struct PF_PreRenderExtra {
    PF_PreRenderInput* input;
    PF_PreRenderOutput* output;
    PF_PreRenderCallbacks* cb;
};

struct PF_SmartRenderInput {
    PF_RenderRequest output_request;
    A_short bitdepth;
    void* pre_render_data;
    const void* gpu_data;
    A_u_long what_gpu;
    A_u_long device_index;
};

struct PF_SmartRenderCallbacks {
    PF_Err (*checkout_layer_pixels)(PF_ProgPtr effect_ref, A_long checkout_id, PF_EffectWorld** pixels);
    PF_Err (*checkin_layer_pixels)(PF_ProgPtr effect_ref, A_long checkout_id);
    PF_Err (*checkout_output)(PF_ProgPtr effect_ref, PF_EffectWorld** output);
};

struct PF_SmartRenderExtra {
    PF_SmartRenderInput* input;
    PF_SmartRenderCallbacks* cb;
};

// ---------------------------------------------------------------------------------------------
// User-changed parameter (buttons and supervised parameters)

struct PF_UserChangedParamExtra {
    PF_ParamIndex param_index;
};

// ---------------------------------------------------------------------------------------------
// GPU devices

enum PF_GPU_Framework : A_u_long {
    PF_GPU_Framework_NONE = 0,
    PF_GPU_Framework_OPENCL = 1,
    PF_GPU_Framework_METAL = 2,
    PF_GPU_Framework_CUDA = 3,
};

struct PF_GPUDeviceSetupInput {
    A_u_long what_gpu;  // PF_GPU_Framework
    A_u_long device_index;
};

struct PF_GPUDeviceSetupOutput {
    void* gpu_data;
};

struct PF_GPUDeviceSetupExtra {
    PF_GPUDeviceSetupInput* input;
    PF_GPUDeviceSetupOutput* output;
};

struct PF_GPUDeviceInfo {
    A_u_long device_framework;  // PF_GPU_Framework
    PF_Boolean compatible;
    void* platform;
    void* device;
    void* context;
    void* command_queue;  // the Metal command queue on a Metal device
};

// ---------------------------------------------------------------------------------------------
// Entry point

using PF_EffectMain = PF_Err (*)(PF_Cmd cmd, PF_InData* in_data, PF_OutData* out_data, PF_ParamDef* params[],
                                 PF_LayerDef* output, void* extra);
