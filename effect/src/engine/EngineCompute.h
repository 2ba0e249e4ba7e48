#pragma once

// The engine's compute path: a device, queue and pipeline of "gradeWindowKernel" per library and
// thread count, and per prepared look its tables bound once.

#include "tintwell/Engine.h"

#include "pipeline/RenderParams.h"

#include <gpu/Compute.h>

#include <array>
#include <memory>
#include <mutex>

struct tw_library;

namespace tw::engine {

// One device of `threads` worker threads with the library's kernel. Dispatches take turns.
class ComputeContext {
public:
    int threads = 1;
    std::shared_ptr<gpu::Device> device;
    std::shared_ptr<gpu::CommandQueue> queue;
    std::shared_ptr<const gpu::ComputePipelineState> pipeline;
    std::mutex dispatchMutex;
};

// A prepared look's tables as device buffers over the library cache's memory (no copy).
struct ComputeLook {
    ComputeContext* context = nullptr;
    std::array<std::shared_ptr<gpu::Buffer>, 12> tables;
    std::array<std::uint32_t, 12> bindings{};
};

// Where a window lies in its frame.
struct FramePlace {
    int frameWidth;
    int frameHeight;
    int x;
    int y;
};

// The library's compute context for `threads` (made once per library and thread count) and
// buffers over the tables of `frame`. Throws Failure(TW_ERROR_DEVICE) when the kernel library,
// its function or the pipeline cannot be made.
std::unique_ptr<ComputeLook> prepareCompute(const tw_library& library, const RenderParams& frame, int threads);

// Grades `source` into `destination` (checked already: same size, known orders) with `params`,
// whose pictures are the frame's. Throws Failure for rows that are not a whole number of pixels
// apart and when the device fails.
void renderCompute(const ComputeLook& look, const RenderParams& params, const FramePlace& place,
                   const tw_image& source, const tw_image& destination);

}  // namespace tw::engine
