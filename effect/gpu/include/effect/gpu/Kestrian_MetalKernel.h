#pragma once

// GPU rendering of one frame through the compute kernel "applyEffectKernel".
//
// Handles are those of the compute API in platform/gpu (gpu/Compute.h), which stands in for Metal:
//   - `queue` is a gpu::CommandQueue* (the host's command queue),
//   - `source` and `destination` are gpu::Buffer* (the host's GPU frame memory), holding pixels of
//     four channels in blue, green, red, alpha order: 32-bit floats (16 bytes per pixel) or, with
//     `halfFloat` non-zero, 16-bit half floats (8 bytes per pixel).
// Hosts that keep frames in their own memory can wrap it with gpu::Device::newBufferNoCopy.

#include <array>
#include <cstddef>
#include <cstdint>

#include "pipeline/RenderParams.h"

// Renders `source` into `destination` (width x height pixels, row pitches in pixels) with the
// frame's record, and returns once the GPU has finished. GPU renders of the whole process run one
// at a time: s_PipelineQueueMutex is held from the pipeline lookup until every buffer of the
// dispatch is released.
//
// The compute pipeline is built once per command queue from "default.metallib" in the library
// root (getResPath) and kept for the life of the process. When the library, its function or the
// pipeline cannot be made, or a buffer cannot be allocated, nothing is drawn and nothing is
// reported: the destination keeps its contents. Null handles and empty frames draw nothing.
void RunMetalKernel(void* queue, int width, int height, const RenderParams& renderParams, void* source,
                    unsigned sourcePitch, void* destination, unsigned destinationPitch, int halfFloat,
                    int flag);

// Writes every field of the kernel parameter block (effect/gpu/KernelParams.h) into `block`,
// which holds kernelparams::kBlockSize bytes. Bytes 18 and 19 are left as they are.
void fillKernelParamBlock(std::uint8_t* block, int width, int height, const RenderParams& renderParams,
                          unsigned sourcePitch, unsigned destinationPitch, int halfFloat, int flag);

// One table or picture of a frame's record as the kernel takes it: its binding index and bytes
// (null and 0 when the stage is absent).
struct KernelTable {
    std::uint32_t index;
    const void* data;
    std::size_t bytes;
};

// Every table and picture the kernel reads, with their bindings (effect/gpu/KernelParams.h).
std::array<KernelTable, 12> kernelTables(const RenderParams& renderParams);
