// The window entry "gradeWindowKernel" against "applyEffectKernel" of the same library: for any
// window of a frame, in either channel order and any layout of the caller's memory, each pixel it
// grades holds the bytes applyEffectKernel writes for that frame pixel, and nothing else changes.

#include "effect/gpu/Kestrian_MetalKernel.h"
#include "effect/gpu/KernelParams.h"

#include "GpuTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <utility>
#include <vector>

using namespace gputest;
namespace kp = kernelparams;

namespace {

constexpr int kWidth = 70, kHeight = 9;  // rows of two whole groups of 32 and a partial one
constexpr int kFramePitch = kWidth + 3;

// The frame's source: sourcePixel's ramps (and its specials in row 0), with a special value at
// every seventh pixel so that every window holds some: NaN (with a payload in alpha, which is
// copied), infinities, negatives, values above 1, a subnormal, -0.
rgba framePixel(int x, int y)
{
    const float nan = std::nanf(""), inf = INFINITY, payloadNaN = std::bit_cast<float>(0x7fc12345u);
    const rgba specials[] = {
        {nan, 0.5f, 0.25f, 1.0f},   {inf, -inf, 0.5f, 1.0f},        {-0.5f, 1.5f, 4.0f, 0.75f},
        {-0.0f, 1e30f, 1e-40f, 1.0f}, {0.3f, 0.6f, 0.9f, payloadNaN}, {-inf, 2.0f, nan, -1.0f},
    };
    const int i = x + 3 * y;
    if (i % 7 == 3) return specials[(i / 7) % std::size(specials)];
    return sourcePixel(x, y, kWidth, kHeight);
}

// Memory of `pixels` 16-byte pixels with guard pixels on both sides, bound through a buffer over
// the pixels alone less `cut` at their end, as a caller's own memory would be.
class CallerMemory {
public:
    static constexpr std::size_t kGuard = 8;

    CallerMemory(gpu::Device& device, std::size_t pixels, std::size_t cut, std::uint32_t fill)
        : m_words(4 * (pixels + 2 * kGuard), fill),
          m_buffer(device.newBufferNoCopy(&m_words[4 * kGuard], 16 * (pixels - cut), gpu::ResourceStorageModeShared))
    {
    }

    gpu::Buffer* buffer() const { return m_buffer.get(); }
    std::size_t boundPixels() const { return m_buffer->length() / 16; }
    // The four words of pixel `element` of the bound range (guards at -kGuard.. and past the end).
    std::uint32_t* pixel(std::int64_t element) { return &m_words[4 * (kGuard + element)]; }
    const std::vector<std::uint32_t>& words() const { return m_words; }

private:
    std::vector<std::uint32_t> m_words;
    std::shared_ptr<gpu::Buffer> m_buffer;
};

// Where the rows of a window lie in caller memory: pixel (wx, wy) at offset + wy * pitch + wx.
// The memory holds a row and a pixel more on either side, which must keep their bytes: threads
// past the window's last row or column would land there.
struct Layout {
    std::int32_t pitch;
    std::int64_t offset;
    std::size_t pixels;

    static Layout of(int width, int height, int padding, bool rowsUp)
    {
        const std::int64_t stride = width + padding, lead = stride + 1;
        const std::size_t pixels = static_cast<std::size_t>(lead + height * stride + 1);
        if (rowsUp) return {static_cast<std::int32_t>(-stride), lead + (height - 1) * stride, pixels};
        return {static_cast<std::int32_t>(stride), lead, pixels};
    }
    std::int64_t element(int wx, int wy) const { return offset + std::int64_t{wy} * pitch + wx; }
};

void storePixel(std::uint32_t* p, const rgba& c, kp::PixelOrder order)
{
    const float first = order == kp::kRgba ? c.red : c.blue, third = order == kp::kRgba ? c.blue : c.red;
    p[0] = std::bit_cast<std::uint32_t>(first), p[1] = std::bit_cast<std::uint32_t>(c.green);
    p[2] = std::bit_cast<std::uint32_t>(third), p[3] = std::bit_cast<std::uint32_t>(c.alpha);
}

class WindowKernel : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string error;
        library = device->newLibraryWithFile(TINTWELL_KERNEL_LIBRARY, &error);
        ASSERT_TRUE(library) << error;
    }

    // The look's tables and pictures at their indices, as RunMetalKernel binds them.
    using Tables = std::vector<std::pair<std::uint32_t, std::shared_ptr<gpu::Buffer>>>;
    Tables bindLook(const RenderParams& p) const
    {
        const auto cube = [](std::uint32_t n) { return std::size_t{n} * n * n * kp::kLutEntryBytes; };
        const struct {
            std::uint32_t index;
            const void* data;
            std::size_t bytes;
        } sources[] = {
            {kp::kTestImageBuffer, p.testImage, p.testImageSize},
            {kp::kIdtBuffer, p.idtLUT, cube(p.idtSize)},
            {kp::kContrastBuffer, p.contrastLUT, std::size_t{p.contrastSize} * kp::kLutEntryBytes},
            {kp::kNegativeBuffer, p.negativeLUT, cube(p.negativeSize)},
            {kp::kPrintBuffer, p.printLUT, cube(p.printSize)},
            {kp::kGamutLimitBuffer + 0, p.gamutLimitLUT[0], cube(p.gamutLimitSize[0])},
            {kp::kGamutLimitBuffer + 1, p.gamutLimitLUT[1], cube(p.gamutLimitSize[1])},
            {kp::kGamutLimitBuffer + 2, p.gamutLimitLUT[2], cube(p.gamutLimitSize[2])},
            {kp::kPostBuffer, p.postLUT, cube(p.postSize)},
            {kp::kOdtBuffer, p.odtLUT, cube(p.odtSize)},
            {kp::kZonesBuffer, p.zonesLUT, cube(p.zonesSize)},
            {kp::kZonesGuideBuffer, p.zonesGuideImage, p.zonesGuideImageSize},
        };
        Tables tables;
        for (const auto& s : sources)
            if (s.data && s.bytes != 0)
                tables.emplace_back(s.index, device->newBuffer(s.data, s.bytes, gpu::ResourceStorageModeShared));
        return tables;
    }

    // Runs `kernel` over groups enough to cover width x height threads, with the first
    // `paramsBytes` of `block` bound (all of it by default).
    void run(const char* kernel, std::vector<std::uint8_t> block, gpu::Buffer* source, gpu::Buffer* destination,
             const Tables& tables, int width, int height, gpu::Size threads, std::size_t paramsBytes = 0) const
    {
        const auto function = library->newFunctionWithName(kernel);
        ASSERT_TRUE(function) << kernel;
        const auto pipeline = device->newComputePipelineState(*function);
        const auto params = device->newBufferNoCopy(block.data(), paramsBytes ? paramsBytes : block.size(),
                                                    gpu::ResourceStorageModeShared);
        const auto commands = queue->commandBuffer();
        const auto encoder = commands->computeCommandEncoder();
        encoder->setComputePipelineState(pipeline);
        encoder->setBuffer(params.get(), 0, kp::kParamsBuffer);
        encoder->setBuffer(source, 0, kp::kSourceBuffer);
        encoder->setBuffer(destination, 0, kp::kDestinationBuffer);
        for (const auto& [index, buffer] : tables) encoder->setBuffer(buffer.get(), 0, index);
        const auto groups = [](int n, std::uint32_t per) { return (static_cast<std::uint32_t>(n) + per - 1) / per; };
        encoder->dispatchThreadgroups({groups(width, threads.width), groups(height, threads.height), 1}, threads);
        encoder->endEncoding();
        commands->commit();
        commands->waitUntilCompleted();
        ASSERT_EQ(commands->status(), gpu::CommandBufferStatus::Completed) << commands->error();
    }

    // applyEffectKernel's result for the whole frame: the words of pixel (x, y) at 4 * (y * kFramePitch + x).
    std::vector<std::uint32_t> reference(const RenderParams& look, const Tables& tables) const
    {
        CallerMemory source(*device, std::size_t{kFramePitch} * kHeight, 0, 0);
        CallerMemory destination(*device, std::size_t{kFramePitch} * kHeight, 0, 0x5A5A5A5Au);
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x) storePixel(source.pixel(y * kFramePitch + x), framePixel(x, y), kp::kBgra);
        std::vector<std::uint8_t> block(kp::kBlockSize);
        fillKernelParamBlock(block.data(), kWidth, kHeight, look, kFramePitch, kFramePitch, 0, 1);
        run("applyEffectKernel", block, source.buffer(), destination.buffer(), tables, kWidth, kHeight, {32, 1, 1});
        const auto& words = destination.words();
        return {words.begin() + 4 * CallerMemory::kGuard, words.end() - 4 * CallerMemory::kGuard};
    }

    // The window block: the frame's block, then the extension.
    static std::vector<std::uint8_t> windowBlock(const RenderParams& look, kp::PixelOrder order, int x, int y,
                                                 int width, int height, const Layout& source,
                                                 const Layout& destination)
    {
        std::vector<std::uint8_t> block(kp::kWindowBlockSize);
        fillKernelParamBlock(block.data(), kWidth, kHeight, look, 0, 0, 0, 1);
        kp::store<std::uint32_t>(block.data(), kp::kPixelOrder, order);
        kp::store<std::int32_t>(block.data(), kp::kWindowX, x);
        kp::store<std::int32_t>(block.data(), kp::kWindowY, y);
        kp::store<std::int32_t>(block.data(), kp::kWindowWidth, width);
        kp::store<std::int32_t>(block.data(), kp::kWindowHeight, height);
        kp::store<std::int32_t>(block.data(), kp::kWindowSourcePitch, source.pitch);
        kp::store<std::int32_t>(block.data(), kp::kWindowDestinationPitch, destination.pitch);
        kp::store<std::uint64_t>(block.data(), kp::kWindowSourceOffset, static_cast<std::uint64_t>(source.offset));
        kp::store<std::uint64_t>(block.data(), kp::kWindowDestinationOffset,
                                 static_cast<std::uint64_t>(destination.offset));
        return block;
    }

    std::shared_ptr<gpu::Device> device = gpu::Device::create();
    std::shared_ptr<gpu::CommandQueue> queue = device->newCommandQueue();
    std::shared_ptr<gpu::Library> library;
    SyntheticLook look{kWidth, kHeight};
};

// First word where `got` differs from `expected`, as a pixel of the bound range; empty if none.
std::string firstDifference(const std::vector<std::uint32_t>& got, const std::vector<std::uint32_t>& expected)
{
    for (std::size_t i = 0; i < got.size(); ++i)
        if (got[i] != expected[i])
            return "pixel " + std::to_string(std::int64_t(i / 4) - std::int64_t(CallerMemory::kGuard)) + " word " +
                   std::to_string(i % 4) + ": " + std::to_string(got[i]) + ", expected " + std::to_string(expected[i]);
    return {};
}

}  // namespace

// Every case is compared bit for bit: both entries run the same lane code on the same frame
// coordinates, so no tolerance applies. Windows are graded from memory that holds the window
// alone; a window pixel is expected graded where it lies in the frame and in both bound ranges,
// and every other word of the memory (padding, pixels outside the frame or past a cut binding,
// guards) keeps its bytes.
TEST_F(WindowKernel, EqualsTheWholeFrameEntryForAnyWindowOrderAndLayout)
{
    struct Case {
        const char* name;
        kp::PixelOrder order;
        int x, y, width, height;  // the window in the frame
        bool rowsUp;              // negative pitches: row 0 at the highest address
        bool inPlace;             // source and destination the same memory
        bool picture;             // the test picture on (the zones guide always is)
        std::size_t cutSource, cutDestination;  // pixels the bindings lack at their ends
        gpu::Size threads{32, 1, 1};
    };
    const Case cases[] = {
        {"BGRA, the whole frame", kp::kBgra, 0, 0, kWidth, kHeight, false, false, false, 0, 0},
        {"RGBA, the whole frame", kp::kRgba, 0, 0, kWidth, kHeight, false, false, false, 0, 0},
        {"BGRA, window at (13, 2), test picture", kp::kBgra, 13, 2, 37, 5, false, false, true, 0, 0},
        {"RGBA, window at (13, 2)", kp::kRgba, 13, 2, 37, 5, false, false, false, 0, 0},
        {"RGBA, rows bottom-up, test picture", kp::kRgba, 5, 1, 50, 7, true, false, true, 0, 0},
        {"BGRA, in place, rows bottom-up", kp::kBgra, 9, 3, 40, 6, true, true, false, 0, 0},
        // The last groups' threads past the window's row 5 and column 32 lie in the frame.
        {"RGBA, in place, test picture, groups of 8 x 4", kp::kRgba, 21, 1, 33, 6, false, true, true, 0, 0,
         {8, 4, 1}},
        {"BGRA, over the frame's bottom-right corner", kp::kBgra, 60, 6, 20, 6, false, false, true, 0, 0},
        {"RGBA, over the top-left corner, rows bottom-up", kp::kRgba, -7, -3, 20, 6, true, false, false, 0, 0},
        // Cutting 100 pixels ends the bound range part way through the window's row 3 (pitch 45,
        // rows down), or row 2 (pitch 43, rows up): the rows beyond lie past it.
        {"BGRA, destination short of rows 3 to 5", kp::kBgra, 3, 1, 40, 6, false, false, false, 0, 100},
        {"RGBA, source short of rows 0 to 2, rows bottom-up", kp::kRgba, 3, 1, 40, 6, true, false, true, 100, 0},
    };
    const RenderParams plain = look.full(false), withPicture = look.full(true);
    const Tables plainTables = bindLook(plain), pictureTables = bindLook(withPicture);
    const std::vector<std::uint32_t> plainResult = reference(plain, plainTables),
                                     pictureResult = reference(withPicture, pictureTables);

    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const RenderParams& params = c.picture ? withPicture : plain;
        const std::vector<std::uint32_t>& whole = c.picture ? pictureResult : plainResult;
        const Layout in = Layout::of(c.width, c.height, 3, c.rowsUp);
        const Layout out = c.inPlace ? in : Layout::of(c.width, c.height, 5, c.rowsUp);
        CallerMemory source(*device, in.pixels, c.cutSource, 0x3E000000u);
        std::unique_ptr<CallerMemory> separate;
        if (!c.inPlace) separate = std::make_unique<CallerMemory>(*device, out.pixels, c.cutDestination, 0x5A5A5A5Au);
        CallerMemory& destination = c.inPlace ? source : *separate;

        const auto inFrame = [&](int wx, int wy) {
            const int fx = c.x + wx, fy = c.y + wy;
            return fx >= 0 && fx < kWidth && fy >= 0 && fy < kHeight;
        };
        for (int wy = 0; wy < c.height; ++wy)
            for (int wx = 0; wx < c.width; ++wx)
                storePixel(source.pixel(in.element(wx, wy)),
                           inFrame(wx, wy) ? framePixel(c.x + wx, c.y + wy) : rgba{0.5f, 0.5f, 0.5f, 1.0f}, c.order);
        const std::vector<std::uint32_t> sourceBefore = source.words();

        std::vector<std::uint32_t> expected = destination.words();
        int graded = 0;
        const auto bound = [](std::int64_t element, const CallerMemory& m) {
            return element >= 0 && element < static_cast<std::int64_t>(m.boundPixels());
        };
        for (int wy = 0; wy < c.height; ++wy)
            for (int wx = 0; wx < c.width; ++wx) {
                const std::int64_t from = in.element(wx, wy), to = out.element(wx, wy);
                if (!inFrame(wx, wy) || !bound(from, source) || !bound(to, destination)) continue;
                const std::uint32_t* w = &whole[4 * ((c.y + wy) * kFramePitch + c.x + wx)];  // BGRA
                const std::uint32_t px[4] = {c.order == kp::kRgba ? w[2] : w[0], w[1],
                                             c.order == kp::kRgba ? w[0] : w[2], w[3]};
                std::copy(px, px + 4, &expected[4 * (CallerMemory::kGuard + to)]);
                ++graded;
            }
        ASSERT_GT(graded, 0);

        run("gradeWindowKernel", windowBlock(params, c.order, c.x, c.y, c.width, c.height, in, out), source.buffer(),
            destination.buffer(), c.picture ? pictureTables : plainTables, c.width, c.height, c.threads);
        EXPECT_EQ(firstDifference(destination.words(), expected), "");
        if (!c.inPlace) {
            EXPECT_EQ(firstDifference(source.words(), sourceBefore), "") << "the source was written";
        }
    }
}

// What the entry cannot grade draws nothing, rather than reading the pixels as something else.
TEST_F(WindowKernel, DrawsNothingForWhatItDoesNotGrade)
{
    using Block = std::vector<std::uint8_t>;
    struct Case {
        const char* name;
        std::function<void(Block&)> change;
        std::size_t paramsBytes = kp::kWindowBlockSize;
    };
    const Case cases[] = {
        {"half floats (byte 16)", [](Block& b) { b[kp::kHalfFloat] = 1; }},
        {"pixel order 2", [](Block& b) { kp::store<std::uint32_t>(b.data(), kp::kPixelOrder, 2); }},
        // The extension follows in memory, but outside the bound parameter buffer.
        {"the block bound without its extension", [](Block&) {}, kp::kBlockSize},
        {"an empty window", [](Block& b) { kp::store<std::int32_t>(b.data(), kp::kWindowHeight, 0); }},
        // As a signed offset this is -1: row 0 would start one pixel before the destination.
        {"destination row 0 at 2^64 - 1",
         [](Block& b) { kp::store<std::uint64_t>(b.data(), kp::kWindowDestinationOffset, ~std::uint64_t{0}); }},
    };
    const RenderParams params = look.full(false);
    const Tables tables = bindLook(params);
    const Layout layout = Layout::of(kWidth, kHeight, 3, false);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CallerMemory source(*device, layout.pixels, 0, 0x3E000000u);
        CallerMemory destination(*device, layout.pixels, 0, 0x5A5A5A5Au);
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x)
                storePixel(source.pixel(layout.element(x, y)), framePixel(x, y), kp::kBgra);
        const std::vector<std::uint32_t> before = destination.words();
        Block block = windowBlock(params, kp::kBgra, 0, 0, kWidth, kHeight, layout, layout);
        c.change(block);
        run("gradeWindowKernel", block, source.buffer(), destination.buffer(), tables, kWidth, kHeight, {32, 1, 1},
            c.paramsBytes);
        EXPECT_EQ(firstDifference(destination.words(), before), "");
    }
}
