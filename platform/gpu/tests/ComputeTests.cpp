/*
 * Exercises the gpu compute API end to end on real devices and kernels: loading a kernel library,
 * building pipelines, allocating buffers, encoding dispatches and waiting for command buffers.
 * Control runs from device to library, function and pipeline, then from queue to command buffer
 * and encoder, and the results are read straight from buffer contents. That reading is sound only
 * after commit and waitUntilCompleted, because the work goes on after commit returns. Each test
 * creates its own device, so the exact counter values it checks aren't disturbed by other tests.
 */
#include <gpu/Compute.h>

#include "twtest/TempDir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Uses EXPECT with an early null return because gtest's ASSERT macros can't be used in a function
// that returns a value. A failure is therefore recorded but doesn't stop the caller. The library
// and function handles are dropped on return, so callers rely on the pipeline staying usable
// without them.
std::shared_ptr<gpu::ComputePipelineState> makePipeline(gpu::Device& device, const char* function) {
    std::string error;
    const auto library = device.newLibraryWithFile(TEST_KERNELS_PATH, &error);
    EXPECT_TRUE(library) << error;
    if (!library) return nullptr;
    const auto fn = library->newFunctionWithName(function);
    EXPECT_TRUE(fn) << function;
    if (!fn) return nullptr;
    auto pipeline = device.newComputePipelineState(*fn, &error);
    EXPECT_TRUE(pipeline) << error;
    return pipeline;
}

// Encodes one dispatch with the given buffers at indices 0, 1, ...; commits and waits.
std::shared_ptr<gpu::CommandBuffer> runOnce(gpu::CommandQueue& queue,
                                            std::shared_ptr<gpu::ComputePipelineState> pipeline,
                                            std::vector<gpu::Buffer*> buffers, gpu::Size groups,
                                            gpu::Size threads) {
    auto commands = queue.commandBuffer();
    auto encoder = commands->computeCommandEncoder();
    encoder->setComputePipelineState(std::move(pipeline));
    // A buffer's position in the vector becomes its binding index, so the order at the call site
    // must match the kernel's buffer numbering.
    for (std::uint32_t i = 0; i < buffers.size(); ++i) encoder->setBuffer(buffers[i], 0, i);
    // The first size counts threadgroups and the second counts threads within one group; the grid
    // is their product on each axis.
    encoder->dispatchThreadgroups(groups, threads);
    encoder->endEncoding();
    commands->commit();
    // Waiting here lets callers read buffer contents and status right after the call, with no
    // synchronisation of their own.
    commands->waitUntilCompleted();
    return commands;
}

}  // namespace

TEST(ComputeLibrary, LoadsKernelLibraryAndFindsFunctionsByName) {
    const auto device = gpu::Device::create();
    std::string error;
    const auto library = device->newLibraryWithFile(TEST_KERNELS_PATH, &error);
    ASSERT_TRUE(library) << error;
    EXPECT_TRUE(library->newFunctionWithName("addOne"));
    // An unknown or empty name gives a null function, and the library stays usable after it.
    EXPECT_FALSE(library->newFunctionWithName("noSuchKernel"));
    EXPECT_FALSE(library->newFunctionWithName(""));
    EXPECT_EQ(device->counters().librariesLoaded, 1u);
}

TEST(ComputeLibrary, RefusesFilesThatAreNotLoadableKernelLibraries) {
    const twtest::TempDir dir;
    const fs::path text = dir / "default.metallib";
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before the loader opens it.
    std::ofstream(text) << "not a shared object\n";
    const fs::path writable = dir / "writable.metallib";
    // A copy of the working kernel library, so its file mode is the one thing that sets it apart
    // from a library that loads. The mode is set by chmod because, unlike creation modes, it isn't
    // reduced by the umask.
    fs::copy_file(TEST_KERNELS_PATH, writable);
    ::chmod(writable.c_str(), 0666);

    struct Case {
        std::string path;
        std::string messagePart;
    };
    const Case cases[] = {
        {"", "no library path"},
        {(dir / "absent.metallib").string(), "not found"},
        {dir.path().string(), "not a regular file"},
        {text.string(), "cannot load library"},
        {TEST_UNMARKED_PATH, "not a kernel library"},
        {writable.string(), "writable by every user"},
    };
    const auto device = gpu::Device::create();
    for (const Case& c : cases) {
        std::string error;
        EXPECT_FALSE(device->newLibraryWithFile(c.path, &error)) << c.path;
        EXPECT_NE(error.find(c.messagePart), std::string::npos) << c.path << ": " << error;
        // The error argument is optional, and a refusal without it must still return null.
        EXPECT_FALSE(device->newLibraryWithFile(c.path)) << "no error slot: " << c.path;
    }
    // Six cases tried twice make twelve refused loads, none of which may be counted.
    EXPECT_EQ(device->counters().librariesLoaded, 0u);
}

TEST(ComputePipeline, ReportsTheDeviceExecutionWidthAndRejectsForeignFunctions) {
    gpu::DeviceDescriptor wide;
    // Differs from the width of 32 that the observer test sees on a default device, so a pipeline
    // that ignored the descriptor would fail here.
    wide.threadExecutionWidth = 64;
    const auto device = gpu::Device::create(wide);
    const auto pipeline = makePipeline(*device, "addOne");
    ASSERT_TRUE(pipeline);
    EXPECT_EQ(pipeline->threadExecutionWidth(), 64u);
    EXPECT_EQ(pipeline->functionName(), "addOne");
    EXPECT_EQ(device->counters().pipelinesBuilt, 1u);

    const auto other = gpu::Device::create();
    const auto library = other->newLibraryWithFile(TEST_KERNELS_PATH);
    ASSERT_TRUE(library);
    std::string error;
    // The function comes from a library loaded by the other device. Same file and same name are
    // not enough: a pipeline needs a function of its own device.
    EXPECT_FALSE(device->newComputePipelineState(*library->newFunctionWithName("addOne"), &error));
    EXPECT_NE(error.find("another device"), std::string::npos);
}

TEST(ComputeBuffer, CopiesOrZeroFillsAndRefusesEmptyOrOversizedRequests) {
    gpu::DeviceDescriptor small;
    // The limit is inclusive to the byte as far as refusal goes: the 1025-byte request below is
    // one over it and must fail.
    small.maxBufferLength = 1024;
    const auto device = gpu::Device::create(small);
    const float values[3] = {1.5f, -2.0f, 3.25f};
    const auto copy = device->newBuffer(values, sizeof values, gpu::ResourceStorageModeShared);
    ASSERT_TRUE(copy);
    EXPECT_EQ(copy->length(), sizeof values);
    EXPECT_EQ(std::memcmp(copy->contents(), values, sizeof values), 0);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(copy->contents()) % 16, 0u) << "float4 alignment";

    const auto zeros = device->newBuffer(100, gpu::ResourceStorageModeShared);
    ASSERT_TRUE(zeros);
    const auto* bytes = static_cast<const unsigned char*>(zeros->contents());
    EXPECT_TRUE(std::all_of(bytes, bytes + 100, [](unsigned char b) { return b == 0; }));

    EXPECT_FALSE(device->newBuffer(0, gpu::ResourceStorageModeShared));
    EXPECT_FALSE(device->newBuffer(1025, gpu::ResourceStorageModeShared));
    // Counts the copied and the zero-filled buffer; the two refused requests leave the counter
    // alone.
    EXPECT_EQ(device->counters().buffersAllocated, 2u);
}

TEST(ComputeBuffer, ReusedMemoryNeverShowsAnEarlierBuffersBytes) {
    // Released blocks are handed out again; a new buffer must still start zeroed or as copied.
    const auto device = gpu::Device::create();
    for (int round = 0; round < 3; ++round) {
        {
            // The inner scope frees this buffer before the next allocation, and the equal size of
            // 4000 bytes gives the allocator a chance to hand back the same block, now full of
            // 0xFF.
            const auto used = device->newBuffer(4000, gpu::ResourceStorageModeShared);
            ASSERT_TRUE(used);
            std::memset(used->contents(), 0xFF, used->length());
        }
        const auto fresh = device->newBuffer(4000, gpu::ResourceStorageModeShared);
        ASSERT_TRUE(fresh);
        const auto* b = static_cast<const unsigned char*>(fresh->contents());
        EXPECT_TRUE(std::all_of(b, b + 4000, [](unsigned char c) { return c == 0; })) << round;
        const unsigned char three[3] = {1, 2, 3};
        const auto copied = device->newBuffer(three, 3, gpu::ResourceStorageModeShared);
        EXPECT_EQ(std::memcmp(copied->contents(), three, 3), 0);
    }
}

TEST(ComputeBuffer, NoCopyBuffersUseCallerMemoryAndHandItBack) {
    const auto device = gpu::Device::create();
    std::vector<float> memory(8, 2.0f);
    void* released = nullptr;
    {
        // The callback captures by reference, so released and memory are declared outside this
        // scope and outlive the buffer.
        const auto wrapped = device->newBufferNoCopy(
            memory.data(), memory.size() * sizeof(float), gpu::ResourceStorageModeShared,
            [&](void* p, std::size_t length) {
                released = p;
                EXPECT_EQ(length, 8 * sizeof(float));
            });
        ASSERT_TRUE(wrapped);
        EXPECT_EQ(wrapped->contents(), memory.data());
        const auto queue = device->newCommandQueue();
        // One group of eight threads covers the eight floats exactly, so each goes from 2.0 to
        // 3.0; the check on element 7 looks at the last one.
        const auto done = runOnce(*queue, makePipeline(*device, "addOne"), {wrapped.get()},
                                  {1, 1, 1}, {8, 1, 1});
        EXPECT_EQ(done->status(), gpu::CommandBufferStatus::Completed);
    }
    // The callback must have run by the end of the scope, so nothing may still hold the buffer
    // once the finished command buffer, the queue and the handle are gone.
    EXPECT_EQ(released, memory.data());
    EXPECT_EQ(memory[7], 3.0f) << "the kernel wrote the caller's memory";
    EXPECT_FALSE(device->newBufferNoCopy(nullptr, 4, gpu::ResourceStorageModeShared));
    EXPECT_FALSE(device->newBufferNoCopy(memory.data(), 0, gpu::ResourceStorageModeShared));
}

TEST(ComputeDispatch, RunsEveryThreadOfThePaddedGridExactlyOnce) {
    // 5 x 3 groups of 8 x 2 threads: a 40 x 6 grid, spread over 4 worker threads.
    gpu::DeviceDescriptor d;
    d.workerThreads = 4;
    const auto device = gpu::Device::create(d);
    const auto queue = device->newCommandQueue();
    // The test relies on new buffers starting at zero. A counter left at 0 then means a skipped
    // thread, and 2 or more a repeated one. For example, group (4, 2) with local thread (7, 1) is
    // x = 4 * 8 + 7 = 39, y = 2 * 2 + 1 = 5, and counts in element 5 * 40 + 39 = 239, the last.
    const auto counts = device->newBuffer(40 * 6 * sizeof(std::uint32_t), gpu::ResourceStorageModeShared);
    const auto done = runOnce(*queue, makePipeline(*device, "countThreads"), {counts.get()},
                              {5, 3, 1}, {8, 2, 1});
    EXPECT_EQ(done->status(), gpu::CommandBufferStatus::Completed) << done->error();
    const auto* c = static_cast<const std::uint32_t*>(counts->contents());
    for (int i = 0; i < 40 * 6; ++i) ASSERT_EQ(c[i], 1u) << "thread " << i;
    // The counter goes up per dispatch call, not per group: fifteen groups still count as one.
    EXPECT_EQ(device->counters().dispatches, 1u);
}

TEST(ComputeDispatch, ObserverSeesLabelGridAndBindings) {
    const auto device = gpu::Device::create();
    const auto queue = device->newCommandQueue();
    const auto pipeline = makePipeline(*device, "addOne");
    const auto values = device->newBuffer(64 * sizeof(float), gpu::ResourceStorageModeShared);
    const auto extra = device->newBuffer(16, gpu::ResourceStorageModeShared);

    std::vector<gpu::DispatchRecord> seen;
    device->setDispatchObserver([&](const gpu::DispatchRecord& r) { seen.push_back(r); });
    auto commands = queue->commandBuffer();
    commands->setLabel("labelled");
    auto encoder = commands->computeCommandEncoder();
    encoder->setComputePipelineState(pipeline);
    encoder->setBuffer(values.get(), 0, 0);
    // Index 30 is the highest accepted, since the misuse test has 31 refused. The kernel doesn't
    // read this binding; it is there so that the record can show a nonzero offset and a gap of
    // unbound indices.
    encoder->setBuffer(extra.get(), 4, 30);
    encoder->dispatchThreadgroups({2, 1, 1}, {32, 1, 1});
    encoder->endEncoding();
    commands->commit();
    commands->waitUntilCompleted();
    // The observer holds a reference to seen, which is destroyed before the device, so it is
    // removed while seen is still alive.
    device->setDispatchObserver({});

    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].commandBufferLabel, "labelled");
    EXPECT_EQ(seen[0].functionName, "addOne");
    EXPECT_EQ(seen[0].threadExecutionWidth, 32u);
    EXPECT_EQ(seen[0].threadgroupsPerGrid.width, 2u);
    EXPECT_EQ(seen[0].threadsPerThreadgroup.width, 32u);
    // Indices 1 to 29 were never bound and must be reported as null.
    for (std::uint32_t i = 0; i < gpu::kMaxBufferBindings; ++i) {
        const gpu::Buffer* expected = i == 0 ? values.get() : i == 30 ? extra.get() : nullptr;
        EXPECT_EQ(seen[0].buffers[i], expected) << "index " << i;
    }
    EXPECT_EQ(seen[0].offsets[30], 4u);
    const auto* v = static_cast<const float*>(values->contents());
    for (int i = 0; i < 64; ++i) ASSERT_EQ(v[i], 1.0f);
}

TEST(ComputeCommandBuffer, WaitBlocksUntilTheWorkAndHandlersHaveRun) {
    const auto device = gpu::Device::create();
    const auto queue = device->newCommandQueue();
    const auto flag = device->newBuffer(4, gpu::ResourceStorageModeShared);
    auto commands = queue->commandBuffer();
    auto encoder = commands->computeCommandEncoder();
    encoder->setComputePipelineState(makePipeline(*device, "slowFlag"));
    encoder->setBuffer(flag.get(), 0, 0);
    encoder->dispatchThreadgroups({1, 1, 1}, {1, 1, 1});
    encoder->endEncoding();
    std::atomic<int> handled{0};
    std::uint32_t flagSeenByHandler = 0;
    // Registered before commit. The handler writes locals of this test, so the wait below must not
    // return before it has finished.
    commands->addCompletedHandler([&](gpu::CommandBuffer& cb) {
        flagSeenByHandler = *static_cast<const std::uint32_t*>(flag->contents());
        EXPECT_EQ(&cb, commands.get());
        ++handled;
    });
    commands->commit();
    // Depends on the kernel sleeping 50 ms before it sets the flag. With a much shorter pause the
    // work could finish before this line and the check would become unreliable.
    EXPECT_EQ(commands->status(), gpu::CommandBufferStatus::Committed) << "commit does not block";
    commands->waitUntilCompleted();
    EXPECT_EQ(commands->status(), gpu::CommandBufferStatus::Completed);
    EXPECT_EQ(handled.load(), 1);
    // Shows that the handler ran after the kernel's write, not merely after commit.
    EXPECT_EQ(flagSeenByHandler, 1u);
}

TEST(ComputeCommandBuffer, BuffersOfOneQueueRunInCommitOrder) {
    const auto device = gpu::Device::create();
    const auto queue = device->newCommandQueue();
    const auto pipeline = makePipeline(*device, "appendTag");
    // Element 0 is the fill count and the other eight take the tags. The kernel bumps the count
    // without atomics, so overlapping command buffers could lose or overwrite entries.
    const auto log = device->newBuffer(9 * sizeof(std::uint32_t), gpu::ResourceStorageModeShared);
    // Keeps the tag buffers alive until the wait, as setBuffer is given just a raw pointer.
    std::vector<std::shared_ptr<gpu::Buffer>> tags;
    std::vector<std::shared_ptr<gpu::CommandBuffer>> committed;
    for (std::uint32_t tag = 1; tag <= 8; ++tag) {
        tags.push_back(device->newBuffer(&tag, sizeof tag, gpu::ResourceStorageModeShared));
        auto commands = queue->commandBuffer();
        auto encoder = commands->computeCommandEncoder();
        encoder->setComputePipelineState(pipeline);
        encoder->setBuffer(log.get(), 0, 0);
        encoder->setBuffer(tags.back().get(), 0, 1);
        encoder->dispatchThreadgroups({1, 1, 1}, {1, 1, 1});
        encoder->endEncoding();
        commands->commit();
        committed.push_back(commands);
    }
    // Waiting for the last buffer is enough, because the queue runs the seven earlier ones first.
    committed.back()->waitUntilCompleted();
    const auto* l = static_cast<const std::uint32_t*>(log->contents());
    ASSERT_EQ(l[0], 8u);
    for (std::uint32_t i = 0; i < 8; ++i) EXPECT_EQ(l[1 + i], i + 1);
}

TEST(ComputeCommandBuffer, MisuseFailsTheBufferAndStillRunsItsHandlers) {
    const auto device = gpu::Device::create();
    const auto queue = device->newCommandQueue();
    const auto pipeline = makePipeline(*device, "addOne");
    const auto values = device->newBuffer(16, gpu::ResourceStorageModeShared);

    struct Case {
        const char* name;
        // Receives an encoder on a fresh command buffer, so one case's misuse can't affect the
        // next.
        std::function<void(gpu::ComputeCommandEncoder&)> encode;
        bool endEncoding;
    };
    const Case cases[] = {
        {"no pipeline", [&](auto& e) { e.dispatchThreadgroups({1, 1, 1}, {1, 1, 1}); }, true},
        {"oversized group",
         [&](auto& e) {
             e.setComputePipelineState(pipeline);
             e.dispatchThreadgroups({1, 1, 1}, {2048, 1, 1});
         },
         true},
        {"index out of range", [&](auto& e) { e.setBuffer(values.get(), 0, 31); }, true},
        {"offset past end",
         [&](auto& e) {
             // The pipeline is valid here, which leaves the offset of 17 into a 16-byte buffer as
             // the sole mistake.
             e.setComputePipelineState(pipeline);
             e.setBuffer(values.get(), 17, 0);
             e.dispatchThreadgroups({1, 1, 1}, {1, 1, 1});
         },
         true},
        {"encoder left open", [&](auto&) {}, false},
    };
    for (const Case& c : cases) {
        auto commands = queue->commandBuffer();
        auto encoder = commands->computeCommandEncoder();
        c.encode(*encoder);
        if (c.endEncoding) encoder->endEncoding();
        bool handled = false;
        // Added after the misuse has already happened, yet it must still be called.
        commands->addCompletedHandler([&](gpu::CommandBuffer&) { handled = true; });
        commands->commit();
        commands->waitUntilCompleted();
        EXPECT_EQ(commands->status(), gpu::CommandBufferStatus::Error) << c.name;
        EXPECT_FALSE(commands->error().empty()) << c.name;
        EXPECT_TRUE(handled) << c.name;
    }
    const auto* v = static_cast<const float*>(values->contents());
    // The 16 bytes hold four floats; had the dispatch with the bad offset run, addOne could have
    // changed them.
    for (int i = 0; i < 4; ++i) EXPECT_EQ(v[i], 0.0f) << "nothing ran";
}

TEST(ComputeCommandQueue, ReleasingTheQueueFinishesCommittedWork) {
    const auto device = gpu::Device::create();
    const auto values = device->newBuffer(4 * sizeof(float), gpu::ResourceStorageModeShared);
    std::shared_ptr<gpu::CommandBuffer> commands;
    {
        auto queue = device->newCommandQueue();
        commands = queue->commandBuffer();
        auto encoder = commands->computeCommandEncoder();
        encoder->setComputePipelineState(makePipeline(*device, "addOne"));
        encoder->setBuffer(values.get(), 0, 0);
        encoder->dispatchThreadgroups({1, 1, 1}, {4, 1, 1});
        encoder->endEncoding();
        // The scope ends straight after this, dropping the test's queue handle while the work may
        // still be pending.
        commands->commit();
    }
    // The command buffer outlives that handle, and waiting on it must still return with the work
    // done.
    commands->waitUntilCompleted();
    EXPECT_EQ(commands->status(), gpu::CommandBufferStatus::Completed);
    EXPECT_EQ(static_cast<const float*>(values->contents())[3], 1.0f);
}
