/*
 * Grades a window of a frame on the compute device in two stages: prepareCompute picks the context
 * for a thread count and wraps the look's tables in buffers, and renderCompute binds images,
 * parameters and frame-sized pictures, dispatches and waits. Looks of one library with the same
 * thread count share a context, so their dispatches take turns on its lock. The library owns the
 * contexts and the buffers borrow their memory, so the library must outlive its looks.
 */
#include "EngineCompute.h"

#include "EngineTypes.h"

#include "effect/gpu/KernelParams.h"
#include "effect/gpu/Kestrian_MetalKernel.h"
#include "lutlib/LibraryLayout.h"

#include <cstddef>
#include <filesystem>

namespace tw::engine {

namespace {

constexpr char kWindowKernelName[] = "gradeWindowKernel";
constexpr std::int64_t kPixelBytes = 16;

std::unique_ptr<ComputeContext> makeContext(const tw_library& library, int threads)
{
    const std::string path = (std::filesystem::path(library.root) / kKernelFileName).string();
    auto context = std::make_unique<ComputeContext>();
    context->threads = threads;
    gpu::DeviceDescriptor descriptor;
    descriptor.workerThreads = static_cast<std::uint32_t>(threads);
    // A threadgroup is one call of the kernel: 256 pixels a call (eight gangs of the widest SIMD)
    // spread its fixed cost, the frame lookup and the stages' calls.
    descriptor.threadExecutionWidth = 256;
    context->device = gpu::Device::create(descriptor);
    context->queue = context->device->newCommandQueue();
    const auto kernels = context->device->newLibraryWithFile(path);
    if (!kernels)
        throw Failure(TW_ERROR_DEVICE, "the compute path cannot load the kernel library " + path);
    const auto function = kernels->newFunctionWithName(kWindowKernelName);
    if (!function)
        throw Failure(TW_ERROR_DEVICE, "the kernel library " + path + " has no kernel " + kWindowKernelName);
    context->pipeline = context->device->newComputePipelineState(*function);
    if (!context->pipeline)
        throw Failure(TW_ERROR_DEVICE, "the compute path cannot build the pipeline of " + path);
    return context;
}

// The lock is held while a context is built, so two first calls with one thread count cannot build
// it twice. The reference stays valid as the list grows, because the list holds pointers. If
// building throws, nothing is added and the next call tries again.
ComputeContext& contextFor(const tw_library& library, int threads)
{
    const std::lock_guard lock(library.computeMutex);
    for (const auto& context : library.compute)
        if (context->threads == threads)
            return *context;
    library.compute.push_back(makeContext(library, threads));
    return *library.compute.back();
}

// A device buffer over memory the kernel reads only (the cache's tables, the caller's source).
std::shared_ptr<gpu::Buffer> over(gpu::Device& device, const void* data, std::size_t bytes)
{
    // The destination image comes through here too; its pixel pointer is not const, so the kernel
    // may write through the buffer.
    return device.newBufferNoCopy(const_cast<void*>(data), bytes, gpu::ResourceStorageModeShared);
}

// An image as the window entry binds it: the buffer from its lowest row, the pitch in pixels and
// the offset of its first row.
struct Binding {
    std::shared_ptr<gpu::Buffer> buffer;
    std::int32_t pitch;
    // In pixels from the start of the buffer; zero unless the pitch is negative.
    std::uint64_t offset;
};

Binding bindImage(gpu::Device& device, const tw_image& image, const char* what)
{
    // Pitch and offset are handed over in pixels, so a remainder could not be expressed. A
    // negative pitch leaves a negative remainder, which this test catches as well.
    if (image.row_bytes % kPixelBytes != 0)
        throw Failure(TW_ERROR_ARGUMENT, std::string("the compute path needs the ") + what +
                                             "'s rows a whole number of pixels apart, not " +
                                             std::to_string(image.row_bytes) + " bytes");
    // Example: 4x3 pixels with rows of -64 bytes give a pitch of -4 and a lowest row 8 pixels
    // before the first. The buffer then starts 128 bytes before the pixel pointer, spans (2 * 4 +
    // 4) * 16 = 192 bytes, and the offset is 8.
    const std::int64_t pitch = image.row_bytes / kPixelBytes;
    const std::int64_t rows = image.height - 1;
    const std::int64_t lowest = pitch < 0 ? rows * pitch : 0;  // pixels from the first row
    // The last row counts its width only, since memory past its final pixel may not belong to the
    // image. At least one row is needed; tw_look_render returns earlier for an empty image.
    const std::size_t bytes = static_cast<std::size_t>((rows * (pitch < 0 ? -pitch : pitch) + image.width) * kPixelBytes);
    const auto* base = static_cast<const std::byte*>(image.pixels) + lowest * kPixelBytes;
    auto buffer = over(device, base, bytes);
    if (!buffer)
        throw Failure(TW_ERROR_DEVICE, std::string("the compute device cannot take the ") + what + " of " +
                                           std::to_string(bytes) + " bytes");
    return {std::move(buffer), static_cast<std::int32_t>(pitch), static_cast<std::uint64_t>(-lowest)};
}

}  // namespace

std::unique_ptr<ComputeLook> prepareCompute(const tw_library& library, const RenderParams& frame, int threads)
{
    auto look = std::make_unique<ComputeLook>();
    look->context = &contextFor(library, threads);
    const std::array<KernelTable, 12> tables = kernelTables(frame);
    for (std::size_t i = 0; i < tables.size(); ++i) {
        // Kept for empty slots as well, because renderCompute binds the pictures by these indices.
        look->bindings[i] = tables[i].index;
        if (tables[i].data == nullptr || tables[i].bytes == 0)
            continue;  // pictures, which depend on the frame size, are bound per render
        look->tables[i] = over(*look->context->device, tables[i].data, tables[i].bytes);
        if (!look->tables[i])
            throw Failure(TW_ERROR_DEVICE, "the compute device cannot take a table of " +
                                               std::to_string(tables[i].bytes) + " bytes");
    }
    return look;
}

void renderCompute(const ComputeLook& look, const RenderParams& params, const FramePlace& place,
                   const tw_image& source, const tw_image& destination)
{
    using namespace kernelparams;
    ComputeContext& context = *look.context;
    gpu::Device& device = *context.device;

    const Binding in = bindImage(device, source, "source");
    const Binding out = bindImage(device, destination, "destination");
    const auto block = device.newBuffer(kWindowBlockSize, gpu::ResourceStorageModeShared);
    if (!block)
        throw Failure(TW_ERROR_DEVICE, "the compute device cannot take the parameter block");
    auto* bytes = static_cast<std::uint8_t*>(block->contents());
    fillKernelParamBlock(bytes, place.frameWidth, place.frameHeight, params, 0, 0, 0, 1);
    store<std::uint32_t>(bytes, kPixelOrder, source.order == TW_ORDER_RGBA ? kRgba : kBgra);
    store<std::int32_t>(bytes, kWindowX, place.x);
    store<std::int32_t>(bytes, kWindowY, place.y);
    store<std::int32_t>(bytes, kWindowWidth, source.width);
    store<std::int32_t>(bytes, kWindowHeight, source.height);
    store<std::int32_t>(bytes, kWindowSourcePitch, in.pitch);
    store<std::int32_t>(bytes, kWindowDestinationPitch, out.pitch);
    store<std::uint32_t>(bytes, kReserved228, 0);
    store<std::uint64_t>(bytes, kWindowSourceOffset, in.offset);
    store<std::uint64_t>(bytes, kWindowDestinationOffset, out.offset);

    // The pictures of this frame size; the tables were bound at preparation.
    const std::array<KernelTable, 12> tables = kernelTables(params);
    std::array<std::shared_ptr<gpu::Buffer>, 12> pictures;
    // Only slots left empty at preparation are filled; one without data here either is bound as a
    // null buffer below.
    for (std::size_t i = 0; i < tables.size(); ++i)
        if (!look.tables[i] && tables[i].data != nullptr && tables[i].bytes != 0)
            pictures[i] = over(device, tables[i].data, tables[i].bytes);

    // Held until the device has finished, so looks sharing this context run one after another; the
    // setup above needs no turn.
    const std::lock_guard turn(context.dispatchMutex);
    const auto commandBuffer = context.queue->commandBuffer();
    const auto encoder = commandBuffer->computeCommandEncoder();
    encoder->setComputePipelineState(context.pipeline);
    encoder->setBuffer(block.get(), 0, kParamsBuffer);
    encoder->setBuffer(in.buffer.get(), 0, kSourceBuffer);
    encoder->setBuffer(out.buffer.get(), 0, kDestinationBuffer);
    for (std::size_t i = 0; i < tables.size(); ++i)
        encoder->setBuffer(look.tables[i] ? look.tables[i].get() : pictures[i].get(), 0, look.bindings[i]);
    const std::uint32_t w = context.pipeline->threadExecutionWidth();
    // Rounded up so that a last group covers the right edge: with w = 256, a width of 600 gives
    // (600 + 255) / 256 = 3 groups, or 768 columns. The block carries the real width.
    const std::uint32_t groups = (static_cast<std::uint32_t>(source.width) + w - 1) / w;
    encoder->dispatchThreadgroups({groups, static_cast<std::uint32_t>(source.height), 1}, {w, 1, 1});
    encoder->endEncoding();
    commandBuffer->commit();
    // The block, image and picture buffers are released on return and the caller expects finished
    // pixels, so the call blocks here before it reads the status.
    commandBuffer->waitUntilCompleted();
    if (commandBuffer->status() == gpu::CommandBufferStatus::Error)
        throw Failure(TW_ERROR_DEVICE, "the compute device failed to grade the frame");
}

}  // namespace tw::engine
