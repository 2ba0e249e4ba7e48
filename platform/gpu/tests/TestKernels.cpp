// Kernels for the compute runner's tests.
#include <gpu/KernelABI.h>

#include <chrono>
#include <cstdint>
#include <thread>

TWGPU_DEFINE_LIBRARY();

namespace {
std::uint32_t gridWidth(const twgpu_threadgroup* g) {
    return g->threadgroups_per_grid[0] * g->threads_per_threadgroup[0];
}
}  // namespace

// Buffer 0: one uint32 counter per grid thread (row-major over x, y); each thread increments its
// own, including padding threads, so the test sees exactly which threads ran.
TWGPU_KERNEL(countThreads) {
    auto* const counts = static_cast<std::uint32_t*>(group->buffers[0].contents);
    const std::uint32_t width = gridWidth(group);
    for (std::uint32_t ty = 0; ty < group->threads_per_threadgroup[1]; ++ty)
        for (std::uint32_t tx = 0; tx < group->threads_per_threadgroup[0]; ++tx) {
            const std::uint32_t x =
                group->threadgroup_position_in_grid[0] * group->threads_per_threadgroup[0] + tx;
            const std::uint32_t y =
                group->threadgroup_position_in_grid[1] * group->threads_per_threadgroup[1] + ty;
            __atomic_fetch_add(&counts[y * width + x], 1u, __ATOMIC_RELAXED);
        }
}

// Buffer 0: floats; every thread inside the buffer adds 1 to its element.
TWGPU_KERNEL(addOne) {
    auto* const values = static_cast<float*>(group->buffers[0].contents);
    const std::uint64_t count = group->buffers[0].length / sizeof(float);
    for (std::uint32_t tx = 0; tx < group->threads_per_threadgroup[0]; ++tx) {
        const std::uint64_t x =
            std::uint64_t{group->threadgroup_position_in_grid[0]} * group->threads_per_threadgroup[0] + tx;
        if (x < count) values[x] += 1.0f;
    }
}

// Buffer 0: uint32 log (element 0 is the fill count); buffer 1: one uint32 tag to append.
TWGPU_KERNEL(appendTag) {
    auto* const log = static_cast<std::uint32_t*>(group->buffers[0].contents);
    const std::uint32_t tag = *static_cast<const std::uint32_t*>(group->buffers[1].contents);
    const std::uint32_t slot = log[0]++;
    log[1 + slot] = tag;
}

// Buffer 0: one uint32 set to 1 after a pause, so that an early return from a wait shows.
TWGPU_KERNEL(slowFlag) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    __atomic_store_n(static_cast<std::uint32_t*>(group->buffers[0].contents), 1u, __ATOMIC_RELEASE);
}
