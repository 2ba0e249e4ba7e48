/*
 * Renders a frame for the host's smart-render calls, on the CPU or through Metal. SmartPreRender
 * checks out the input layer and reports the result area; SmartRender then checks out the pixels,
 * picks the route, and hands the input back. Both routes load the parameters and run
 * preprocessParams against the output size before touching pixels. On the CPU, each pixel goes
 * through processPixel, driven by the host's iterate suites for ARGB formats and by ProcessBGRA
 * for BGRA ones.
 */
#include "effect/Render.h"

#include <algorithm>
#include <cstddef>

#include "Pixel/Pixel.h"
#include "ae/SuiteHandler.h"
#include "effect/LoadRenderParams.h"
#include "effect/Tintwell_AE.h"
#include "effect/gpu/Kestrian_MetalKernel.h"
#include "lutlib/Logger.h"
#include "pipeline/Pipeline.h"

namespace {

// Pixel conversions: integer channels by the pixel model's one rule (8-bit of 255, 16-bit of
// 32768; written rounded half up after clamping to 0..1, NaN as 0). Float channels pass
// unchanged both ways, out-of-range values and NaN included.
inline float fromChannel(A_u_char v)
{
    return pixel::toUnit(v, pixel::kScale8);
}

inline float fromChannel(A_u_short v)
{
    return pixel::toUnit(v, pixel::kScale16);
}

inline float fromChannel(PF_FpShort v)
{
    return v;
}

// The channel type appears only in the return type, so callers must name it. The general form has
// no body: a new channel type needs its own specialisation.
template <class Channel>
inline Channel toChannel(float v);

template <>
inline A_u_char toChannel<A_u_char>(float v)
{
    // 0.5 becomes 127.5 and is stored as 128; 1.2 is clamped first and stored as 255.
    return pixel::quantise<A_u_char>(v, pixel::kScale8);
}

template <>
inline A_u_short toChannel<A_u_short>(float v)
{
    // Full scale is 32768 here, not 65535, so 0.5 is stored as 16384.
    return pixel::quantise<A_u_short>(v, pixel::kScale16);
}

template <>
inline PF_FpShort toChannel<PF_FpShort>(float v)
{
    return v;
}

// The per-pixel callback of the host's iterate suites (channel order alpha, red, green, blue).
template <class Pixel, class Channel>
PF_Err ProcessPixel(void* refcon, A_long x, A_long y, Pixel* in, Pixel* out)
{
    // The host may run this callback on several threads at once, so the shared context is only
    // read. Pixel and Channel must be a matching pair, as chosen in SmartRenderCPU.
    const RenderRefcon& context = *static_cast<const RenderRefcon*>(refcon);
    const rgba source{fromChannel(in->red), fromChannel(in->green), fromChannel(in->blue), fromChannel(in->alpha)};
    const rgba result = processPixel(source, *context.params, x, y, context.width, context.height, false);
    out->alpha = toChannel<Channel>(result.alpha);
    out->red = toChannel<Channel>(result.red);
    out->green = toChannel<Channel>(result.green);
    out->blue = toChannel<Channel>(result.blue);
    return PF_Err_NONE;
}

// The second host's BGRA formats, graded row by row here. Only the area both worlds cover is
// read and written: a source smaller than the destination leaves the rest of the destination
// untouched rather than reading outside the source.
template <class Channel>
void ProcessBGRA(const PF_EffectWorld& input, PF_EffectWorld& output, const RenderRefcon& context)
{
    const A_long width = std::min(output.width, input.width);
    const A_long height = std::min(output.height, input.height);
    // Also keeps null data away from the pointer steps below; the output is left as it was.
    if (width <= 0 || height <= 0 || input.data == nullptr || output.data == nullptr) {
        return;
    }
    const auto* srcRow = static_cast<const std::byte*>(input.data);
    auto* dstRow = static_cast<std::byte*>(output.data);
    // Rows advance by rowbytes rather than by width, which skips any padding, and since the step
    // is signed it also follows rows stored in the opposite direction.
    for (A_long y = 0; y < height; ++y, srcRow += input.rowbytes, dstRow += output.rowbytes) {
        const auto* src = reinterpret_cast<const Channel*>(srcRow);
        auto* dst = reinterpret_cast<Channel*>(dstRow);
        for (A_long x = 0; x < width; ++x, src += 4, dst += 4) {
            // Memory order is blue, green, red, alpha, so red is read from position 2 and blue
            // from 0.
            const rgba pixel{fromChannel(src[2]), fromChannel(src[1]), fromChannel(src[0]), fromChannel(src[3])};
            // Receives the full output size, not the clipped one: with an output 100 wide and a
            // source 80 wide, x stops at 79 but the width passed is still 100.
            const rgba result = processPixel(pixel, *context.params, x, y, context.width, context.height, false);
            dst[0] = toChannel<Channel>(result.blue);
            dst[1] = toChannel<Channel>(result.green);
            dst[2] = toChannel<Channel>(result.red);
            dst[3] = toChannel<Channel>(result.alpha);
        }
    }
}

// Union of rectangles: an empty source adds nothing; an empty destination takes the source.
void unionRect(const PF_LRect& src, PF_LRect& dst)
{
    if (src.left >= src.right || src.top >= src.bottom) {
        return;
    }
    // Without this case an empty destination at 0,0 would drag the left and top edges to 0, even
    // for a source that starts at 50,20.
    if (dst.left >= dst.right || dst.top >= dst.bottom) {
        dst = src;
        return;
    }
    // Left, top, right, bottom of 0,0,100,50 joined with 50,20,200,40 give 0,0,200,50.
    dst.left = std::min(dst.left, src.left);
    dst.top = std::min(dst.top, src.top);
    dst.right = std::max(dst.right, src.right);
    dst.bottom = std::max(dst.bottom, src.bottom);
}

PF_Err SmartRenderGPU(PF_InData* in_data, PF_OutData* out_data, PF_SmartRenderExtra* extra, PF_EffectWorld* input,
                      PF_EffectWorld* output)
{
    Logger().logstream() << "Render in GPU mode";
    Logger().logstream() << "SmartRenderGPU called";
    ae::ScopedSuite<PF_GPUDeviceSuite1> gpu(in_data, kPFGPUDeviceSuite, kPFGPUDeviceSuiteVersion1, out_data);
    ae::SuiteHandler suites(in_data->pica_basicP);

    PF_Err err = PF_Err_NONE;
    PF_PixelFormat format = PF_PixelFormat_INVALID;
    suites.WorldSuite2()->PF_GetPixelFormat(output, &format);
    PF_GPUDeviceInfo device{};
    void* sourceMemory = nullptr;
    void* destinationMemory = nullptr;
    // Only this format is accepted because the pitches and the kernel's format flag below are
    // fixed for it.
    if (format != PF_PixelFormat_GPU_BGRA128) {
        Logger().logstream() << "unsupported pixel_format = " << format;
        err = PF_Err_UNRECOGNIZED_PARAM_TYPE;
    } else {
        // Each query runs only if the one before succeeded, so err keeps the first failure.
        err = gpu->GetDeviceInfo(in_data->effect_ref, extra->input->device_index, &device);
        if (err == PF_Err_NONE) {
            err = gpu->GetGPUWorldData(in_data->effect_ref, input, &sourceMemory);
        }
        if (err == PF_Err_NONE) {
            err = gpu->GetGPUWorldData(in_data->effect_ref, output, &destinationMemory);
        }
    }

    PluginParams record;
    // Runs even when err is already set. An exception from here or from preprocessParams passes up
    // to SmartRender, which checks the input back in.
    LoadRenderParams(in_data, record);
    RenderParams renderParams;
    preprocessParams(record, output->width, output->height, renderParams);

    // Pixels of the GPU float format are 16 bytes.
    const unsigned sourcePitch = static_cast<unsigned>(input->rowbytes / 16);
    // Pitches count pixels: 30720 row bytes give 1920.
    const unsigned destinationPitch = static_cast<unsigned>(output->rowbytes / 16);
    Logger().logstream() << "rendering...\n\twidth = " << output->width << "\n\theight = " << output->height
                         << "\n\terr = " << err;
    // Testing err keeps memory pointers left null by a failed or skipped query out of the kernel.
    if (err == PF_Err_NONE && extra->input->what_gpu == PF_GPU_Framework_METAL) {
        // The 0 after the destination pitch is the half-float flag; the format accepted above has
        // 32-bit channels.
        RunMetalKernel(device.command_queue, output->width, output->height, renderParams, sourceMemory, sourcePitch,
                       destinationMemory, destinationPitch, 0, 1);
    }
    Logger().logstream() << "SmartRenderGPU finished, err = " << err;
    return err;
}

}  // namespace

PF_Err SmartPreRender(PF_InData* in_data, PF_OutData*, PF_PreRenderExtra* extra)
{
    if (extra == nullptr || extra->input == nullptr || extra->output == nullptr || extra->cb == nullptr) {
        return PF_Err_INTERNAL_STRUCT_DAMAGED;
    }
    PF_RenderRequest request = extra->input->output_request;
    // Grading works on colour whatever the alpha, so the host is asked to keep the colour of fully
    // transparent pixels.
    request.preserve_rgb_of_zero_alpha = true;
    extra->output->flags |= PF_RenderOutputFlag_GPU_RENDER_POSSIBLE;

    // Cleared so that both rectangles are empty if the checkout writes nothing, in which case
    // unionRect leaves the output rectangles alone.
    PF_CheckoutResult layer{};
    // The first 0 is the input layer's parameter index, the second the checkout id. SmartRender
    // must use that same id to fetch the pixels and to check them in.
    const PF_Err err = extra->cb->checkout_layer(in_data->effect_ref, 0, 0, &request, in_data->current_time,
                                                 in_data->time_step, in_data->time_scale, &layer);
    unionRect(layer.result_rect, extra->output->result_rect);
    unionRect(layer.max_result_rect, extra->output->max_result_rect);
    return err;
}

PF_Err SmartRender(PF_InData* in_data, PF_OutData* out_data, PF_SmartRenderExtra* extra, bool useGPU)
{
    Logger().logstream() << "SmartRender";
    if (extra == nullptr || extra->input == nullptr || extra->cb == nullptr) {
        Logger().logstream() << "SmartRender failed, unexpected params";
        return PF_Err_INTERNAL_STRUCT_DAMAGED;
    }

    PF_EffectWorld* input = nullptr;
    PF_EffectWorld* output = nullptr;
    PF_Err err = extra->cb->checkout_layer_pixels(in_data->effect_ref, 0, &input);
    if (err == PF_Err_NONE) {
        err = extra->cb->checkout_output(in_data->effect_ref, &output);
    }
    // A checkout that reports success but yields a null world counts as a failure too.
    if (err != PF_Err_NONE || input == nullptr || output == nullptr) {
        Logger().logstream() << "SmartRender failed with " << PF_Err_INTERNAL_STRUCT_DAMAGED;
        return PF_Err_INTERNAL_STRUCT_DAMAGED;
    }

    // The input goes back to the host on every exit, an aborted render included.
    PF_Err renderErr = PF_Err_NONE;
    try {
        if (useGPU) {
            renderErr = SmartRenderGPU(in_data, out_data, extra, input, output);
        } else {
            Logger().logstream() << "Render in CPU mode";
            renderErr = SmartRenderCPU(in_data, input, output);
        }
    } catch (...) {
        extra->cb->checkin_layer_pixels(in_data->effect_ref, 0);
        // Rethrown after the check-in, so the caller still decides what the exception means.
        throw;
    }
    const PF_Err checkinErr = extra->cb->checkin_layer_pixels(in_data->effect_ref, 0);
    // A render error takes precedence; a check-in error is returned only when the render itself
    // succeeded.
    return renderErr != PF_Err_NONE ? renderErr : checkinErr;
}

PF_Err SmartRenderCPU(PF_InData* in_data, PF_EffectWorld* input, PF_EffectWorld* output)
{
    Logger().logstream() << "SmartRenderCPU";
    PluginParams record;
    LoadRenderParams(in_data, record);
    RenderParams renderParams;
    preprocessParams(record, output->width, output->height, renderParams);

    ae::SuiteHandler suites(in_data->pica_basicP);
    PF_PixelFormat format = PF_PixelFormat_INVALID;
    // The two hosts report pixel formats through different suites, so the host is determined
    // before asking.
    const PF_Err formatErr = tw::isPremiere(in_data)
                                 ? suites.PixelFormatSuite1()->GetPixelFormat(output, &format)
                                 : suites.WorldSuite2()->PF_GetPixelFormat(output, &format);

    // Holds a pointer to the local renderParams. That works because both the iterate calls and
    // ProcessBGRA finish before this function returns.
    RenderRefcon context{output->width, output->height, &renderParams};
    // If the query fails and leaves the format invalid, no case matches and formatErr is returned
    // with no pixels written.
    switch (format) {
    case PF_PixelFormat_ARGB32:
        // 0 and the output height are the range for progress reporting, and the null area means
        // the whole frame. The iterate suite's own result is returned, so an abort by the user
        // reaches SmartRender.
        return suites.Iterate8Suite1()->iterate(in_data, 0, output->height, input, nullptr, &context,
                                                &ProcessPixel<PF_Pixel, A_u_char>, output);
    case PF_PixelFormat_ARGB64:
        return suites.Iterate16Suite1()->iterate(in_data, 0, output->height, input, nullptr, &context,
                                                 &ProcessPixel<PF_Pixel16, A_u_short>, output);
    case PF_PixelFormat_ARGB128:
        return suites.IterateFloatSuite1()->iterate(in_data, 0, output->height, input, nullptr, &context,
                                                    &ProcessPixel<PF_PixelFloat, PF_FpShort>, output);
    // ProcessPixel expects structs in ARGB order, so BGRA worlds take the row loop. That loop
    // reports no errors, which leaves formatErr as the result.
    case PF_PixelFormat_BGRA32:
        ProcessBGRA<A_u_char>(*input, *output, context);
        return formatErr;
    case PF_PixelFormat_BGRA64:
        ProcessBGRA<A_u_short>(*input, *output, context);
        return formatErr;
    case PF_PixelFormat_BGRA128:
        ProcessBGRA<PF_FpShort>(*input, *output, context);
        return formatErr;
    default:
        return formatErr;
    }
}
