#include "effect/gpu/Kestrian_MetalKernel.h"

#include "effect/gpu/KernelParams.h"

#include <gpu/Compute.h>
#include <lutlib/LibraryLayout.h>
#include <lutlib/lut.h>
#include <pipeline/Stages.h>

#include <array>
#include <cstddef>
#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace {

constexpr char kKernelName[] = "applyEffectKernel";

// One cached pipeline. The queue is remembered weakly as well as by address: a queue released by
// its host may have its address reused by another queue (possibly of another device), which must
// then build its own pipeline.
struct PipelineEntry {
    std::weak_ptr<gpu::CommandQueue> queue;
    bool tracked;  // the queue was owned by shared pointers, so its release can be seen
    std::shared_ptr<const gpu::ComputePipelineState> pipeline;
};

std::mutex s_PipelineQueueMutex;
std::map<const void*, PipelineEntry> s_PipelineQueueMap;  // guarded by s_PipelineQueueMutex

// The queue's pipeline, built on first use; null when the kernel library, its function or the
// pipeline cannot be made. Caller holds s_PipelineQueueMutex.
std::shared_ptr<const gpu::ComputePipelineState> pipelineFor(gpu::CommandQueue& queue)
{
    const std::weak_ptr<gpu::CommandQueue> identity = queue.weak_from_this();
    const bool tracked = !identity.expired();
    const auto found = s_PipelineQueueMap.find(&queue);
    if (found != s_PipelineQueueMap.end()) {
        const PipelineEntry& entry = found->second;
        const bool sameOwner = !entry.queue.owner_before(identity) && !identity.owner_before(entry.queue);
        if (sameOwner && entry.tracked == tracked) return entry.pipeline;
    }
    // A miss: forget the pipelines of released queues, this address's stale entry included.
    std::erase_if(s_PipelineQueueMap, [&](const auto& item) {
        return item.first == &queue || (item.second.tracked && item.second.queue.expired());
    });

    const std::string path = getResPath() + "/" + tw::kKernelFileName;
    gpu::Device& device = *queue.device();
    const auto library = device.newLibraryWithFile(path);
    if (!library) return nullptr;
    const auto function = library->newFunctionWithName(kKernelName);
    if (!function) return nullptr;
    std::shared_ptr<const gpu::ComputePipelineState> pipeline = device.newComputePipelineState(*function);
    if (!pipeline) return nullptr;
    s_PipelineQueueMap[&queue] = PipelineEntry{identity, tracked, pipeline};
    return pipeline;
}

// Bytes of a 3D table of `size` points per axis.
std::size_t cubeBytes(std::uint32_t size)
{
    const std::size_t n = size;
    return n * n * n * kernelparams::kLutEntryBytes;
}

}  // namespace

void fillKernelParamBlock(std::uint8_t* block, int width, int height, const RenderParams& p,
                          unsigned sourcePitch, unsigned destinationPitch, int halfFloat, int flag)
{
    using namespace kernelparams;
    const auto store3 = [block](std::size_t offset, const float (&v)[3]) {
        for (std::size_t i = 0; i < 3; ++i) store<float>(block, offset + 4 * i, v[i]);
    };
    store<std::int32_t>(block, kWidth, width);
    store<std::int32_t>(block, kHeight, height);
    store<std::int32_t>(block, kSourcePitch, static_cast<std::int32_t>(sourcePitch));
    store<std::int32_t>(block, kDestinationPitch, static_cast<std::int32_t>(destinationPitch));
    store<std::uint8_t>(block, kHalfFloat, halfFloat != 0 ? 1 : 0);
    store<std::uint8_t>(block, kFlag, flag != 0 ? 1 : 0);
    store3(kLift, p.lift);
    store3(kGamma, p.gamma);
    store3(kGain, p.gain);
    store3(kPrinterLights, p.printerLights);
    for (std::size_t i = 0; i < 3; ++i) store<float>(block, kPushPull + 4 * i, p.pushPull);
    store3(kTemperature, p.temperature);
    store<float>(block, kSaturation, p.saturation);
    store3(kCmy, p.cmy);
    store3(kGamutLimit, p.gamutLimit);
    store<float>(block, kPostIntensity, p.postIntensity);
    store<float>(block, kContrastIntensity, p.contrastIntensity);
    store<float>(block, kNegativeIntensity, p.negativeIntensity);
    store<float>(block, kPrintIntensity, p.printIntensity);
    store<float>(block, kGlobalBlend, p.globalBlend);
    store<float>(block, kCrunch, p.crunch);
    store<std::int32_t>(block, kReserved144, 0);
    store<std::uint32_t>(block, kIdtSize, p.idtSize);
    store<std::uint32_t>(block, kContrastSize, p.contrastSize);
    store<std::uint32_t>(block, kNegativeSize, p.negativeSize);
    store<std::uint32_t>(block, kPrintSize, p.printSize);
    store<std::uint32_t>(block, kOdtSize, p.odtSize);
    for (std::size_t i = 0; i < 3; ++i)
        store<std::uint32_t>(block, kGamutLimitSize + 4 * i, p.gamutLimitSize[i]);
    store<std::uint32_t>(block, kPostSize, p.postSize);
    store<std::uint32_t>(block, kReserved184, 0);
    store<std::uint32_t>(block, kTestImageSize, p.testImageSize);
    store<std::uint32_t>(block, kZonesSize, p.zonesSize);
    store<std::uint32_t>(block, kZonesGuideImageSize, p.zonesGuideImageSize);
}

namespace {

// The kernel's buffer of each library stage, in the order of tw::kLutStages.
constexpr std::array<std::uint32_t, tw::kLutStages.size()> kStageBindings = {
    kernelparams::kIdtBuffer,   kernelparams::kContrastBuffer, kernelparams::kNegativeBuffer,
    kernelparams::kPrintBuffer, kernelparams::kPostBuffer,     kernelparams::kOdtBuffer,
};
static_assert(tw::kLutStages[0].popup == tw::kParamInputProfile && tw::kLutStages[1].popup == tw::kParamContrastOption &&
              tw::kLutStages[2].popup == tw::kParamNegative && tw::kLutStages[3].popup == tw::kParamPrintStock &&
              tw::kLutStages[4].popup == tw::kParamPostOptions && tw::kLutStages[5].popup == tw::kParamOutputProfile,
              "kStageBindings follows the stage table");

}  // namespace

std::array<KernelTable, 12> kernelTables(const RenderParams& p)
{
    using namespace kernelparams;
    std::array<KernelTable, 12> tables{{
        {kTestImageBuffer, p.testImage, p.testImageSize},
        {kGamutLimitBuffer + 0, p.gamutLimitLUT[0], cubeBytes(p.gamutLimitSize[0])},
        {kGamutLimitBuffer + 1, p.gamutLimitLUT[1], cubeBytes(p.gamutLimitSize[1])},
        {kGamutLimitBuffer + 2, p.gamutLimitLUT[2], cubeBytes(p.gamutLimitSize[2])},
        {kZonesBuffer, p.zonesLUT, cubeBytes(p.zonesSize)},
        {kZonesGuideBuffer, p.zonesGuideImage, p.zonesGuideImageSize},
    }};
    for (std::size_t i = 0; i < tw::kLutStages.size(); ++i) {
        const tw::LutStage& stage = tw::kLutStages[i];
        const std::uint32_t size = p.*stage.size;
        tables[6 + i] = {kStageBindings[i], p.*stage.table, tw::tableFloats(stage.kind, size) * sizeof(float)};
    }
    return tables;
}

void RunMetalKernel(void* queue, int width, int height, const RenderParams& renderParams, void* source,
                    unsigned sourcePitch, void* destination, unsigned destinationPitch, int halfFloat,
                    int flag)
{
    using namespace kernelparams;
    if (!queue || !source || !destination) return;
    // Every object below is reference counted and released on every way out of this scope, which
    // is what the platform's autorelease scope provides.
    auto& commandQueue = *static_cast<gpu::CommandQueue*>(queue);
    gpu::Device& device = *commandQueue.device();

    const std::lock_guard lock(s_PipelineQueueMutex);  // until the GPU has finished
    const auto pipeline = pipelineFor(commandQueue);
    if (!pipeline) return;
    if (width <= 0 || height <= 0) return;

    // Fresh copies of every table and picture of the record; the frame is abandoned (nothing
    // drawn) when one cannot be allocated, rather than drawn without that stage.
    const std::array<KernelTable, 12> tables = kernelTables(renderParams);
    std::array<std::shared_ptr<gpu::Buffer>, 12> copies;
    for (std::size_t i = 0; i < tables.size(); ++i) {
        if (!tables[i].data || tables[i].bytes == 0) continue;
        copies[i] = device.newBuffer(tables[i].data, tables[i].bytes, gpu::ResourceStorageModeShared);
        if (!copies[i]) return;
    }

    const auto commandBuffer = commandQueue.commandBuffer();
    commandBuffer->setLabel(kKernelName);
    const auto encoder = commandBuffer->computeCommandEncoder();
    encoder->setComputePipelineState(pipeline);

    const std::uint32_t w = pipeline->threadExecutionWidth();
    const std::uint32_t groups = (static_cast<std::uint32_t>(width) + w - 1) / w;

    const auto block = device.newBuffer(kBlockSize, gpu::ResourceStorageModeShared);
    if (!block) return;
    fillKernelParamBlock(static_cast<std::uint8_t*>(block->contents()), width, height, renderParams,
                         sourcePitch, destinationPitch, halfFloat, flag);

    encoder->setBuffer(block.get(), 0, kParamsBuffer);
    encoder->setBuffer(static_cast<gpu::Buffer*>(source), 0, kSourceBuffer);
    encoder->setBuffer(static_cast<gpu::Buffer*>(destination), 0, kDestinationBuffer);
    for (std::size_t i = 0; i < tables.size(); ++i)
        encoder->setBuffer(copies[i].get(), 0, tables[i].index);  // null binds nothing

    encoder->dispatchThreadgroups({groups, static_cast<std::uint32_t>(height), 1}, {w, 1, 1});
    encoder->endEncoding();

    commandBuffer->addCompletedHandler([](gpu::CommandBuffer&) {});
    commandBuffer->commit();
    commandBuffer->waitUntilCompleted();
}
