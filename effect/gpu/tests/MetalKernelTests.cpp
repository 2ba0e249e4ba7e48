/*
 * Checks the GPU render path against processPixel on the CPU and pins the byte layout of the
 * parameter block the kernel receives. A typical test fills a source frame, presets the
 * destination's bytes, renders through RunMetalKernel, then examines the destination, the device's
 * counters or the records passed to its dispatch observer. Results are read as soon as the call
 * returns, so the tests rely on the GPU work being finished by then. The kernel library is located
 * through an environment variable that the fixture sets, so that variable must be in place before
 * a queue first renders.
 */
#include "effect/gpu/Kestrian_MetalKernel.h"
#include <lutlib/LibraryLayout.h>
#include "effect/gpu/KernelParams.h"

#include "GpuTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <mutex>
#include <set>
#include <thread>

using namespace gputest;

namespace {

// Renders `source` into `destination` through RunMetalKernel on `queue`.
void render(gpu::CommandQueue& queue, const GpuFrame& source, GpuFrame& destination, const RenderParams& p)
{
    // The size and the half-float flag come from the destination, so both frames must share one
    // pixel kind and the source must be at least as large. Pitches are passed in pixels, not
    // bytes.
    RunMetalKernel(&queue, destination.width(), destination.height(), p, source.buffer(),
                   static_cast<unsigned>(source.pitch()), destination.buffer(),
                   static_cast<unsigned>(destination.pitch()),
                   destination.kind() == PixelKind::Half16 ? 1 : 0, 1);
}

}  // namespace

// Fills a block from known values and reads each field back at a literal offset. The offsets are
// written out rather than taken from the packing code, so moving a field fails here even if writer
// and reader move together.
TEST(KernelParamBlock, EveryFieldAtItsOffset)
{
    // Distinct values everywhere, so a field written at a wrong offset or from a wrong member shows.
    RenderParams p{};
    // The sums are rounded to float: 0.1f + 1 gives the same float as the literal 1.1f, which the
    // exact comparisons in the table depend on.
    for (int c = 0; c < 3; ++c) {
        p.lift[c] = 0.1f + c;
        p.gamma[c] = 1.1f + c;
        p.gain[c] = 2.1f + c;
        p.printerLights[c] = 3.1f + c;
        p.temperature[c] = 4.1f + c;
        p.cmy[c] = 5.1f + c;
        p.gamutLimit[c] = 6.1f + c;
        p.gamutLimitSize[c] = 70 + c;
    }
    p.pushPull = 7.5f, p.saturation = -0.5f, p.postIntensity = 0.25f, p.contrastIntensity = 0.35f;
    p.negativeIntensity = 0.45f, p.printIntensity = 0.55f, p.globalBlend = 0.65f, p.crunch = 0.75f;
    p.idtSize = 33, p.contrastSize = 1024, p.negativeSize = 65, p.printSize = 17, p.odtSize = 2;
    p.postSize = 9, p.testImageSize = 400000, p.zonesSize = 5, p.zonesGuideImageSize = 123456;

    std::uint8_t block[kernelparams::kBlockSize];
    // The 0xAB fill exposes bytes that are never written: a reserved field that must be 0 would
    // otherwise read back as 0xABABABAB.
    std::memset(block, 0xAB, sizeof block);
    // The last two arguments are deliberately neither 0 nor 1. The table expects 1 at offsets 16
    // and 17, so any nonzero value must be normalised; stored raw, 7 would stay 7 and -3 would
    // become 253.
    fillKernelParamBlock(block, 1920, 1080, p, 2048, 1984, 7, -3);

    struct Row {
        std::size_t offset;
        char type;  // i: int32, u: uint32, f: float32, b: uint8
        // A double holds every int32, uint32 and float exactly, so one column serves all the types
        // without loss.
        double expected;
    };
    const Row rows[] = {
        {0, 'i', 1920}, {4, 'i', 1080}, {8, 'i', 2048}, {12, 'i', 1984}, {16, 'b', 1}, {17, 'b', 1},
        {20, 'f', 0.1f}, {24, 'f', 1.1f}, {28, 'f', 2.1f},      // lift
        {32, 'f', 1.1f}, {36, 'f', 2.1f}, {40, 'f', 3.1f},      // gamma
        {44, 'f', 2.1f}, {48, 'f', 3.1f}, {52, 'f', 4.1f},      // gain
        {56, 'f', 3.1f}, {60, 'f', 4.1f}, {64, 'f', 5.1f},      // printer lights
        {68, 'f', 7.5f}, {72, 'f', 7.5f}, {76, 'f', 7.5f},      // push/pull, repeated
        {80, 'f', 4.1f}, {84, 'f', 5.1f}, {88, 'f', 6.1f},      // temperature
        {92, 'f', -0.5f},                                       // saturation
        {96, 'f', 5.1f}, {100, 'f', 6.1f}, {104, 'f', 7.1f},    // cmy
        {108, 'f', 6.1f}, {112, 'f', 7.1f}, {116, 'f', 8.1f},   // gamut-limit amounts
        {120, 'f', 0.25f}, {124, 'f', 0.35f}, {128, 'f', 0.45f}, {132, 'f', 0.55f},
        {136, 'f', 0.65f}, {140, 'f', 0.75f},
        {144, 'i', 0},                                          // reserved
        {148, 'u', 33}, {152, 'u', 1024}, {156, 'u', 65}, {160, 'u', 17}, {164, 'u', 2},
        {168, 'u', 70}, {172, 'u', 71}, {176, 'u', 72},         // gamut-limit sizes
        {180, 'u', 9},
        {184, 'u', 0},                                          // reserved
        {188, 'u', 400000}, {192, 'u', 5}, {196, 'u', 123456},
    };
    // Collects byte positions in a set, so overlapping rows count once and leave the total short.
    // The rows cover 0 to 17 and 20 to 199, which is 198 bytes and fixes the block size at 200.
    std::set<std::size_t> covered;
    for (const Row& r : rows) {
        const std::size_t width = r.type == 'b' ? 1 : 4;
        for (std::size_t i = 0; i < width; ++i) covered.insert(r.offset + i);
        switch (r.type) {
        case 'i': EXPECT_EQ(kernelparams::load<std::int32_t>(block, r.offset), r.expected) << r.offset; break;
        case 'u': EXPECT_EQ(kernelparams::load<std::uint32_t>(block, r.offset), r.expected) << r.offset; break;
        case 'f':
            EXPECT_EQ(kernelparams::load<float>(block, r.offset), static_cast<float>(r.expected)) << r.offset;
            break;
        case 'b': EXPECT_EQ(block[r.offset], r.expected) << r.offset; break;
        }
    }
    // The table accounts for every byte but the two the block leaves unwritten.
    EXPECT_EQ(covered.size(), kernelparams::kBlockSize - 2);
    // Bytes 18 and 19 pad the two one-byte flags up to the next four-byte field. They keep the
    // caller's content, so a caller wanting a defined block has to clear it first.
    EXPECT_EQ(block[18], 0xAB);
    EXPECT_EQ(block[19], 0xAB);
    // Little-endian: the low byte of the width comes first (1920 = 0x0780).
    EXPECT_EQ(block[0], 0x80);
    EXPECT_EQ(block[1], 0x07);

    // The block still holds 1 in both flags from the first fill, so this shows that zeros are
    // actually written.
    fillKernelParamBlock(block, 1, 1, p, 1, 1, 0, 0);
    EXPECT_EQ(block[16], 0) << "32-bit pixels";
    EXPECT_EQ(block[17], 0) << "flag 0";
}

// Gives each test its own library root, device and queue. googletest constructs a new fixture per
// test, so the device's counters start afresh.
class MetalKernel : public ::testing::Test {
protected:
    // Declared first so that the library root is set before the device exists and is removed only
    // after the queue and device are gone.
    KernelRoot root;
    std::shared_ptr<gpu::Device> device = gpu::Device::create();
    std::shared_ptr<gpu::CommandQueue> queue = device->newCommandQueue();
};

// Records two dispatches, one without tables and one with all of them, and checks which buffer
// indices are bound and how long each buffer is.
TEST_F(MetalKernel, BindsTheBlockFramesAndOnlyThePresentTables)
{
    constexpr int kWidth = 40, kHeight = 3;
    SyntheticLook look(kWidth, kHeight);
    GpuFrame source(*device, PixelKind::Float32, kWidth, kHeight, kWidth);
    GpuFrame destination(*device, PixelKind::Float32, kWidth, kHeight, kWidth);
    fillSource(source);

    std::vector<gpu::DispatchRecord> seen;
    std::vector<std::vector<std::uint8_t>> blocks;
    std::vector<std::size_t> lengths;
    // Block contents and buffer lengths are copied out during the dispatch. The buffer pointers
    // kept in `seen` are afterwards only compared, never dereferenced, so it does not matter how
    // long the table buffers live.
    device->setDispatchObserver([&](const gpu::DispatchRecord& r) {
        seen.push_back(r);
        const auto* b = static_cast<const std::uint8_t*>(r.buffers[0]->contents());
        blocks.emplace_back(b, b + r.buffers[0]->length());
        // Lengths are appended flat, one per binding index with 0 for an unbound one, so index i
        // of the second dispatch is found at kMaxBufferBindings + i.
        for (const gpu::Buffer* buffer : r.buffers) lengths.push_back(buffer ? buffer->length() : 0);
    });

    const RenderParams neutral = SyntheticLook::neutral();
    // The parameters hold raw pointers into the tables of `look`, which must therefore outlive
    // every render that uses them.
    const RenderParams full = look.full(/*testImage=*/true);
    render(*queue, source, destination, neutral);
    render(*queue, source, destination, full);
    // The observer refers to local vectors while the device belongs to the fixture, so it is
    // removed before they go out of scope.
    device->setDispatchObserver({});
    // Fatal on purpose: the checks below index both records.
    ASSERT_EQ(seen.size(), 2u);

    // Neutral: the block and the two frames only.
    for (std::uint32_t i = 0; i < gpu::kMaxBufferBindings; ++i)
        EXPECT_EQ(seen[0].buffers[i] != nullptr, i <= 2) << "index " << i;
    EXPECT_EQ(seen[0].buffers[1], source.buffer());
    EXPECT_EQ(seen[0].buffers[2], destination.buffer());
    EXPECT_EQ(seen[0].commandBufferLabel, "applyEffectKernel");
    EXPECT_EQ(seen[0].functionName, "applyEffectKernel");

    // Full: every table as a copy of its bytes at its index; index 4 stays empty.
    const std::size_t n = gpu::kMaxBufferBindings;
    struct Expected {
        std::uint32_t index;
        const void* data;
        std::size_t bytes;
    };
    // Bytes of a cube with s steps per axis: three 4-byte floats per entry. The input profile has
    // s = 17, so 17 * 17 * 17 * 12 = 58956 bytes.
    auto cube = [](std::uint32_t s) { return std::size_t{s} * s * s * 12; };
    const Expected tables[] = {
        {3, full.testImage, full.testImageSize},
        {10, full.idtLUT, cube(full.idtSize)},
        {11, full.contrastLUT, std::size_t{full.contrastSize} * 12},
        {12, full.negativeLUT, cube(full.negativeSize)},
        {13, full.printLUT, cube(full.printSize)},
        {14, full.gamutLimitLUT[0], cube(full.gamutLimitSize[0])},
        {15, full.gamutLimitLUT[1], cube(full.gamutLimitSize[1])},
        {16, full.gamutLimitLUT[2], cube(full.gamutLimitSize[2])},
        {17, full.postLUT, cube(full.postSize)},
        {18, full.odtLUT, cube(full.odtSize)},
        {19, full.zonesLUT, cube(full.zonesSize)},
        {20, full.zonesGuideImage, full.zonesGuideImageSize},
    };
    std::set<std::uint32_t> bound = {0, 1, 2};
    for (const Expected& t : tables) {
        bound.insert(t.index);
        EXPECT_EQ(lengths[n + t.index], t.bytes) << "index " << t.index;
    }
    // Tests both directions: each expected index is bound, and every other one, such as 4 to 9, is
    // null.
    for (std::uint32_t i = 0; i < n; ++i) EXPECT_EQ(seen[1].buffers[i] != nullptr, bound.count(i) == 1) << i;
    EXPECT_EQ(lengths[n + 0], kernelparams::kBlockSize);

    // The bound block is the packed record, bytes 18 and 19 zero.
    std::uint8_t expected[kernelparams::kBlockSize] = {};
    // Mirrors what render() passes for 32-bit frames: half flag 0, last argument 1, and both
    // pitches equal to the width.
    fillKernelParamBlock(expected, kWidth, kHeight, full, kWidth, kWidth, 0, 1);
    EXPECT_EQ(std::memcmp(blocks[1].data(), expected, sizeof expected), 0);
}

TEST_F(MetalKernel, WidthOf100DispatchesFourGroupsOf32AndPaddingThreadsWriteNothing)
{
    // Execution widths 32 and 64 (the two common GPU widths) over a 100-pixel row; the rows of the
    // destination are 128 pixels so that writes by padding threads would land in visible memory.
    for (const std::uint32_t executionWidth : {32u, 64u}) {
        // The execution width is fixed when a device is created, so each pass needs its own device
        // and queue; the fixture still supplies the kernel library.
        gpu::DeviceDescriptor d;
        d.threadExecutionWidth = executionWidth;
        const auto dev = gpu::Device::create(d);
        const auto q = dev->newCommandQueue();
        GpuFrame source(*dev, PixelKind::Float32, 100, 4, 128);
        GpuFrame destination(*dev, PixelKind::Float32, 100, 4, 128);
        fillSource(source);
        // Gives the source padding a plain grey, so a stray thread would copy something visibly
        // different from the 0x7F bytes preset in the destination padding.
        for (int y = 0; y < 4; ++y)
            for (int x = 100; x < 128; ++x) source.set(x, y, rgba{0.5f, 0.5f, 0.5f, 1.0f});
        destination.fillBytes(0x7F);
        const auto before = destination.bytes();

        gpu::DispatchRecord record;
        dev->setDispatchObserver([&](const gpu::DispatchRecord& r) { record = r; });
        const RenderParams params = SyntheticLook::neutral();
        render(*q, source, destination, params);

        // The group count is the width divided by the execution width, rounded up: 100 / 32 gives
        // 4 and 100 / 64 gives 2. Either way 128 threads cover a row, and the last 28 fall on
        // columns 100 to 127.
        const std::uint32_t groups = executionWidth == 32 ? 4 : 2;
        EXPECT_EQ(record.threadgroupsPerGrid.width, groups);
        EXPECT_EQ(record.threadgroupsPerGrid.height, 4u);
        EXPECT_EQ(record.threadgroupsPerGrid.depth, 1u);
        EXPECT_EQ(record.threadsPerThreadgroup.width, executionWidth);
        EXPECT_EQ(record.threadsPerThreadgroup.height, 1u);
        EXPECT_EQ(record.threadgroupsPerGrid.width * record.threadsPerThreadgroup.width, 128u);
        expectMatchesCpu(source, destination, params, before, "width " + std::to_string(executionWidth));
    }
}

TEST_F(MetalKernel, GpuEqualsCpuForNeutralAndFullLooksInBothPixelFormats)
{
    // Source and destination pitches differ from each other and from the width.
    constexpr int kWidth = 67, kHeight = 9;
    SyntheticLook look(kWidth, kHeight);
    struct Look {
        const char* name;
        RenderParams params;
    };
    const Look looks[] = {
        {"neutral", SyntheticLook::neutral()},
        {"full", look.full()},
        {"full with test picture", look.full(true)},
    };
    for (const PixelKind kind : {PixelKind::Float32, PixelKind::Half16}) {
        for (const Look& l : looks) {
            GpuFrame source(*device, kind, kWidth, kHeight, 72);
            // With 67 visible columns, pitches of 72 and 80 leave 5 and 13 padding columns.
            // Swapping the pitches, or using the width in place of either, would shift every row
            // after the first.
            GpuFrame destination(*device, kind, kWidth, kHeight, 80);
            fillSource(source);
            destination.fillBytes(0x55);
            const auto before = destination.bytes();
            render(*queue, source, destination, l.params);
            expectMatchesCpu(source, destination, l.params, before, std::string(l.name) + ", " + kindName(kind));
        }
    }
}

// Follows the device's cumulative counters to show that a pipeline is kept per queue and reused
// between renders.
TEST_F(MetalKernel, BuildsThePipelineOncePerQueue)
{
    GpuFrame source(*device, PixelKind::Float32, 8, 2, 8);
    GpuFrame destination(*device, PixelKind::Float32, 8, 2, 8);
    const RenderParams params = SyntheticLook::neutral();
    render(*queue, source, destination, params);
    render(*queue, source, destination, params);
    EXPECT_EQ(device->counters().pipelinesBuilt, 1u);
    EXPECT_EQ(device->counters().librariesLoaded, 1u);
    EXPECT_EQ(device->counters().dispatches, 2u);

    const auto second = device->newCommandQueue();
    render(*second, source, destination, params);
    render(*second, source, destination, params);
    EXPECT_EQ(device->counters().pipelinesBuilt, 2u) << "another queue builds its own";
    render(*queue, source, destination, params);
    EXPECT_EQ(device->counters().pipelinesBuilt, 2u) << "the first queue's pipeline is kept";

    // A queue released and replaced (its address may be reused) never inherits a pipeline.
    for (int i = 0; i < 3; ++i) {
        // Device and queue are released at the end of each pass. A stale pipeline picked up by
        // address would leave this new device's pipelinesBuilt at 0.
        const auto otherDevice = gpu::Device::create();
        const auto otherQueue = otherDevice->newCommandQueue();
        GpuFrame s(*otherDevice, PixelKind::Float32, 8, 2, 8);
        GpuFrame d(*otherDevice, PixelKind::Float32, 8, 2, 8);
        render(*otherQueue, s, d, params);
        EXPECT_EQ(otherDevice->counters().pipelinesBuilt, 1u);
        EXPECT_EQ(otherDevice->counters().dispatches, 1u) << "ran with its own device's pipeline";
    }
}

// Installs three kinds of unusable library in turn and expects no dispatch and no changed byte,
// then renders with the fixture's library again.
TEST_F(MetalKernel, MissingOrUnloadableLibraryLeavesTheDestinationUntouched)
{
    const twtest::TempDir roots;
    struct Case {
        const char* name;
        std::function<void(const fs::path&)> install;
    };
    const Case cases[] = {
        {"absent", [](const fs::path&) {}},
        {"not a shared object", [](const fs::path& f) { std::ofstream(f) << "metallib\n"; }},
        {"no kernel function", [](const fs::path& f) { fs::copy_file(TINTWELL_OTHER_KERNEL_LIBRARY, f); }},
    };
    SyntheticLook look(16, 2);
    for (const Case& c : cases) {
        const fs::path dir = roots / c.name;
        fs::create_directories(dir);
        c.install(dir / tw::kKernelFileName);
        // Overrides the fixture's library root for this pass only; the render after the loop
        // depends on the earlier value being back.
        const twtest::ScopedEnv scope(tw::kLibraryRootVariable, dir.string());

        const auto q = device->newCommandQueue();  // a queue with no pipeline yet
        GpuFrame source(*device, PixelKind::Float32, 16, 2, 16);
        GpuFrame destination(*device, PixelKind::Float32, 16, 2, 16);
        fillSource(source);
        destination.fillBytes(0x3C);
        const auto before = destination.bytes();
        // The counter belongs to the fixture's device and spans all cases, so each case compares
        // against its own snapshot.
        const auto dispatches = device->counters().dispatches;
        render(*q, source, destination, look.full());
        EXPECT_EQ(destination.bytes(), before) << c.name;
        EXPECT_EQ(device->counters().dispatches, dispatches) << c.name;
    }
    // Nothing is remembered of a failure: with the library back, the same kind of queue renders.
    const auto q = device->newCommandQueue();
    GpuFrame source(*device, PixelKind::Float32, 16, 2, 16);
    GpuFrame destination(*device, PixelKind::Float32, 16, 2, 16);
    fillSource(source);
    // Pitch equals width here, so there are no padding columns and the padding comparison covers
    // an empty range.
    const auto before = destination.bytes();
    const RenderParams params = look.full();
    render(*q, source, destination, params);
    expectMatchesCpu(source, destination, params, before, "library restored");
}

TEST_F(MetalKernel, NullHandlesAndEmptyFramesDrawNothing)
{
    GpuFrame source(*device, PixelKind::Float32, 4, 1, 4);
    GpuFrame destination(*device, PixelKind::Float32, 4, 1, 4);
    destination.fillBytes(0x11);
    const auto before = destination.bytes();
    const RenderParams params = SyntheticLook::neutral();
    // RunMetalKernel is called directly because render() takes references and cannot pass null.
    // Each call spoils one argument: queue, source, destination, width, then height.
    RunMetalKernel(nullptr, 4, 1, params, source.buffer(), 4, destination.buffer(), 4, 0, 1);
    RunMetalKernel(queue.get(), 4, 1, params, nullptr, 4, destination.buffer(), 4, 0, 1);
    RunMetalKernel(queue.get(), 4, 1, params, source.buffer(), 4, nullptr, 4, 0, 1);
    RunMetalKernel(queue.get(), 0, 1, params, source.buffer(), 4, destination.buffer(), 4, 0, 1);
    RunMetalKernel(queue.get(), 4, -1, params, source.buffer(), 4, destination.buffer(), 4, 0, 1);
    EXPECT_EQ(destination.bytes(), before);
    EXPECT_EQ(device->counters().dispatches, 0u);
}

TEST_F(MetalKernel, ConcurrentRendersAreSerialisedAndEachCorrect)
{
    // Four threads render different looks at once, on two queues of two devices: only the
    // dispatch lock keeps their GPU work apart, which the observers check by flagging overlap.
    constexpr int kWidth = 48, kHeight = 6, kThreads = 4, kFrames = 3;
    SyntheticLook look(kWidth, kHeight);
    const auto otherDevice = gpu::Device::create();
    const auto otherQueue = otherDevice->newCommandQueue();
    std::atomic<int> inside{0};
    std::atomic<bool> overlapped{false};
    const auto observer = [&](const gpu::DispatchRecord&) {
        // fetch_add returns the previous count, so anything but 0 means another dispatch is still
        // in its observer. The sleep widens that window, making an overlap likely to be caught.
        if (inside.fetch_add(1) != 0) overlapped = true;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        inside.fetch_sub(1);
    };
    device->setDispatchObserver(observer);
    otherDevice->setDispatchObserver(observer);

    std::vector<RenderParams> params = {SyntheticLook::neutral(), look.full(), look.full(true),
                                        look.full()};
    // Changes the fourth look so that no two threads share parameters; a render that picked up
    // another thread's block would then show as wrong pixels.
    params[3].saturation = -0.8f;
    params[3].globalBlend = 0.2f;

    std::mutex failures;
    std::vector<std::string> problems;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        // `t` is captured by value because the loop goes on changing it. Everything else is shared
        // by reference and must outlive the joins; the parameters are only read from here on.
        threads.emplace_back([&, t] {
            // Threads 0 and 2 share the fixture's queue, 1 and 3 the other one. The first two use
            // 32-bit frames and the last two half, so each queue serves both formats.
            gpu::Device& dev = t % 2 ? *otherDevice : *device;
            gpu::CommandQueue& q = t % 2 ? *otherQueue : *queue;
            const PixelKind kind = t < 2 ? PixelKind::Float32 : PixelKind::Half16;
            for (int f = 0; f < kFrames; ++f) {
                GpuFrame source(dev, kind, kWidth, kHeight, kWidth);
                GpuFrame destination(dev, kind, kWidth, kHeight, kWidth);
                fillSource(source);
                render(q, source, destination, params[t]);
                for (int y = 0; y < kHeight; ++y)
                    for (int x = 0; x < kWidth; ++x) {
                        const rgba cpu = processPixel(source.get(x, y), params[t], x, y, kWidth, kHeight, false);
                        const rgba got = destination.get(x, y);
                        if (!channelMatches(got.red, cpu.red, kind) || !channelMatches(got.green, cpu.green, kind) ||
                            !channelMatches(got.blue, cpu.blue, kind) || !channelMatches(got.alpha, cpu.alpha, kind)) {
                            // Only the shared list needs the lock; the frames belong to the
                            // thread.
                            const std::lock_guard lock(failures);
                            problems.push_back("thread " + std::to_string(t) + " pixel " + std::to_string(x) +
                                               "," + std::to_string(y));
                        }
                    }
            }
        });
    }
    for (auto& th : threads) th.join();
    // Removed after the joins, when no dispatch can be inside an observer, and before the atomics
    // they refer to are destroyed.
    device->setDispatchObserver({});
    otherDevice->setDispatchObserver({});
    // The streamed message is evaluated only when the check fails, so front() is never called on
    // an empty list.
    EXPECT_TRUE(problems.empty()) << problems.size() << " mismatches, first " << problems.front();
    EXPECT_FALSE(overlapped.load()) << "two dispatches ran at the same time";
    // 4 threads of 3 frames must add up to 12 dispatches, so a render that was silently skipped is
    // noticed.
    EXPECT_EQ(device->counters().dispatches + otherDevice->counters().dispatches,
              static_cast<std::uint64_t>(kThreads * kFrames));
}
