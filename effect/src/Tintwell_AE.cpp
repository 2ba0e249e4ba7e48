/*
 * Receives the commands an After Effects or Premiere host sends and routes each to one handler.
 * PluginMain wraps Dispatch so that an exception ends as an error code, and Dispatch filters the
 * command, checks the host's two data blocks and calls the handler. The about text, global setup,
 * GPU device setup and the non-smart render are answered here; parameter, sequence and
 * smart-render commands go to functions from the included headers. Handlers report through their
 * return code, out_data and the output layer, and global setup also loads the LUT library.
 */
#include "effect/Tintwell_AE.h"

#include <iostream>

#include "ae/SuiteHandler.h"
#include "effect/Params.h"
#include "effect/Render.h"
#include "effect/SequenceData.h"
#include "lutlib/lut.h"

namespace {

PF_Err About(PF_InData* in_data, PF_OutData* out_data)
{
    // The host shows return_msg with \r as the line break. __DATE__ is the day this file was
    // compiled, so a build that does not recompile it keeps the older date.
    in_data->utils->ansi.sprintf(out_data->return_msg, "%s - %s\r\rdesigned by %s\r\rv%d.%d - %s\r\r%s\r%s",
                                 tw::kEffectName, tw::kEffectDescription, tw::kDesignerCredit, tw::kMajorVersion,
                                 tw::kMinorVersion, __DATE__, tw::kRightsNotice, tw::kWebAddress);
    return PF_Err_NONE;
}

PF_Err GlobalSetup(PF_InData* in_data, PF_OutData* out_data)
{
    out_data->my_version = tw::kPackedVersion;
    out_data->out_flags = tw::kOutFlags;
    out_data->out_flags2 = tw::kOutFlags2;
    // Premiere learns the pixel formats through a suite. The list is cleared first, so what
    // remains is the three BGRA layouts added here, with 8-bit, 16-bit and float channels.
    if (tw::isPremiere(in_data)) {
        ae::SuiteHandler suites(in_data->pica_basicP);
        const PF_PixelFormatSuite1* formats = suites.PixelFormatSuite1();
        formats->ClearSupportedPixelFormats(in_data->effect_ref);
        formats->AddSupportedPixelFormat(in_data->effect_ref, PF_PixelFormat_BGRA32);
        formats->AddSupportedPixelFormat(in_data->effect_ref, PF_PixelFormat_BGRA64);
        formats->AddSupportedPixelFormat(in_data->effect_ref, PF_PixelFormat_BGRA128);
    } else {
        // Added with |= so that the bits of kOutFlags2 set above survive.
        out_data->out_flags2 |= PF_OutFlag2_SUPPORTS_GPU_RENDER_F32;
    }
    matchLUTs();
    return PF_Err_NONE;
}

PF_Err GPUDeviceSetup(PF_InData* in_data, PF_OutData* out_data, const PF_GPUDeviceSetupExtra* extra)
{
    std::cout << "GPUDeviceSetup" << std::endl;
    if (extra == nullptr || extra->input == nullptr) {
        return PF_Err_INTERNAL_STRUCT_DAMAGED;
    }
    ae::ScopedSuite<PF_HandleSuite2> handles(in_data, kPFHandleSuite, kPFHandleSuiteVersion2, out_data);
    ae::ScopedSuite<PF_GPUDeviceSuite1> gpu(in_data, kPFGPUDeviceSuite, kPFGPUDeviceSuiteVersion1, out_data);
    PF_GPUDeviceInfo info{};
    gpu->GetDeviceInfo(in_data->effect_ref, extra->input->device_index, &info);
    const A_u_long framework = extra->input->what_gpu;
    if (framework == PF_GPU_Framework_OPENCL || framework == PF_GPU_Framework_METAL ||
        framework == PF_GPU_Framework_CUDA) {
        // A plain assignment: for these three frameworks out_flags2 leaves this command holding
        // this bit alone. For another framework it is left as it came in.
        out_data->out_flags2 = PF_OutFlag2_SUPPORTS_GPU_RENDER_F32;
    }
    return PF_Err_NONE;
}

PF_Err Render(PF_InData* in_data, PF_ParamDef* params[], PF_LayerDef* output)
{
    // params[0] is the layer the effect is applied to, so it must exist before its u.ld is handed
    // on as the source.
    if (params == nullptr || params[0] == nullptr || output == nullptr) {
        return PF_Err_INTERNAL_STRUCT_DAMAGED;
    }
    return SmartRenderCPU(in_data, &params[0]->u.ld, output);
}

bool isHandled(PF_Cmd cmd)
{
    // Must list the same commands as the switch in Dispatch: one added only there is answered with
    // PF_Err_NONE and never reaches its handler.
    switch (cmd) {
    case PF_Cmd_ABOUT:
    case PF_Cmd_GLOBAL_SETUP:
    case PF_Cmd_PARAMS_SETUP:
    case PF_Cmd_SEQUENCE_SETUP:
    case PF_Cmd_SEQUENCE_RESETUP:
    case PF_Cmd_SEQUENCE_FLATTEN:
    case PF_Cmd_SEQUENCE_SETDOWN:
    case PF_Cmd_GET_FLATTENED_SEQUENCE_DATA:
    case PF_Cmd_RENDER:
    case PF_Cmd_USER_CHANGED_PARAM:
    case PF_Cmd_UPDATE_PARAMS_UI:
    case PF_Cmd_SMART_PRE_RENDER:
    case PF_Cmd_SMART_RENDER:
    case PF_Cmd_SMART_RENDER_GPU:
    case PF_Cmd_GPU_DEVICE_SETUP:
        return true;
    default:
        return false;
    }
}

PF_Err Dispatch(PF_Cmd cmd, PF_InData* in_data, PF_OutData* out_data, PF_ParamDef* params[], PF_LayerDef* output,
                void* extra)
{
    // Comes before the null check, so an unlisted command succeeds even with null data blocks,
    // while PF_Cmd_RENDER with a null in_data returns PF_Err_INTERNAL_STRUCT_DAMAGED.
    if (!isHandled(cmd)) {
        return PF_Err_NONE;
    }
    if (in_data == nullptr || out_data == nullptr) {
        return PF_Err_INTERNAL_STRUCT_DAMAGED;
    }
    // The command alone tells what extra points to, so each cast below must match its case. Both
    // smart-render commands share one extra type and differ in the final flag, which is true for
    // the GPU.
    switch (cmd) {
    case PF_Cmd_ABOUT:
        return About(in_data, out_data);
    case PF_Cmd_GLOBAL_SETUP:
        return GlobalSetup(in_data, out_data);
    case PF_Cmd_PARAMS_SETUP:
        return ParamsSetup(in_data, out_data, params, output);
    case PF_Cmd_SEQUENCE_SETUP:
        return SequenceSetup(in_data, out_data);
    case PF_Cmd_SEQUENCE_RESETUP:
        return SequenceResetup(in_data, out_data);
    case PF_Cmd_SEQUENCE_FLATTEN:
        return SequenceFlatten(in_data, out_data);
    case PF_Cmd_SEQUENCE_SETDOWN:
        return SequenceSetdown(in_data, out_data);
    case PF_Cmd_GET_FLATTENED_SEQUENCE_DATA:
        return GetFlattenedSequenceData(in_data, out_data);
    case PF_Cmd_RENDER:
        return Render(in_data, params, output);
    case PF_Cmd_USER_CHANGED_PARAM:
        return UserChangedParam(in_data, out_data, params, static_cast<const PF_UserChangedParamExtra*>(extra));
    case PF_Cmd_UPDATE_PARAMS_UI:
        return UpdateParamsUI(in_data, out_data, params);
    case PF_Cmd_SMART_PRE_RENDER:
        return SmartPreRender(in_data, out_data, static_cast<PF_PreRenderExtra*>(extra));
    case PF_Cmd_SMART_RENDER:
        return SmartRender(in_data, out_data, static_cast<PF_SmartRenderExtra*>(extra), false);
    case PF_Cmd_SMART_RENDER_GPU:
        return SmartRender(in_data, out_data, static_cast<PF_SmartRenderExtra*>(extra), true);
    case PF_Cmd_GPU_DEVICE_SETUP:
        return GPUDeviceSetup(in_data, out_data, static_cast<const PF_GPUDeviceSetupExtra*>(extra));
    default:
        return PF_Err_NONE;
    }
}

}  // namespace

extern "C" PF_Err PluginMain(PF_Cmd cmd, PF_InData* in_data, PF_OutData* out_data, PF_ParamDef* params[],
                             PF_LayerDef* output, void* extra)
{
    PF_Err err = PF_Err_NONE;
    // The host calls through a C interface, so no exception may leave this function.
    try {
        std::cout << "PluginMain" << std::endl;
        err = Dispatch(cmd, in_data, out_data, params, output, extra);
    } catch (PF_Err thrown) {
        // PF_Err is an integer typedef and handlers do not convert between integer types, so just
        // a throw of exactly that type keeps its code; std::bad_alloc, for one, ends in the
        // handler below.
        err = thrown;
    } catch (...) {
        err = PF_Err_INTERNAL_STRUCT_DAMAGED;
    }
    return err;
}
