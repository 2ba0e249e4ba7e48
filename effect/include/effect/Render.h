#pragma once

// The render path of the first video host: smart pre-render, smart render (CPU or GPU) and the
// CPU renderer shared with the non-smart render command.

#include <cstdint>

#include "ae/AE_Effect.h"
#include "pipeline/RenderParams.h"

// The per-frame context handed to the host's pixel iterators.
struct RenderRefcon {
    std::int32_t width;   // destination width in pixels
    std::int32_t height;  // destination height in pixels
    const RenderParams* params;
};

// Requests the input layer (keeping RGB under zero alpha) and reports the union of the input's
// result rectangles; declares that a GPU render is possible.
PF_Err SmartPreRender(PF_InData* in_data, PF_OutData* out_data, PF_PreRenderExtra* extra);

PF_Err SmartRender(PF_InData* in_data, PF_OutData* out_data, PF_SmartRenderExtra* extra, bool useGPU);

// Grades `input` into `output` in the destination's pixel format. Formats the effect does not
// know leave the destination untouched.
PF_Err SmartRenderCPU(PF_InData* in_data, PF_EffectWorld* input, PF_EffectWorld* output);
