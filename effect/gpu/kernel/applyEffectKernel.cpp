// The kernel library "default.metallib": the kernels "applyEffectKernel" and "gradeWindowKernel",
// which grade one pixel per thread with the chain the CPU applies (pipeline/ChainMath-inl.h),
// reading nothing but the kernel parameter block and the bound buffers. As a GPU runs a SIMD
// group in lockstep, the threads of each row of a threadgroup are graded together as the lanes of
// SIMD vectors (gradeRun).
//
// applyEffectKernel: the grid covers the frame; pixels are four channels in blue, green, red,
// alpha order, 32-bit floats or 16-bit half floats (byte 16 of the block), rows of a non-negative
// pitch from the start of each buffer. gradeWindowKernel: the grid covers a window of the frame
// laid out as the block's window extension says (KernelParams.h). In both, threads outside the
// frame or window, and pixels that would lie outside their buffer, read and write nothing. A
// table stage whose buffer is missing or shorter than its size says is treated as absent, so a
// mismatched dispatch can never read past a buffer.

#include <gpu/KernelABI.h>

#include "KernelFrame.h"
#include "effect/gpu/KernelParams.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>

TWGPU_DEFINE_LIBRARY();

namespace applyeffect {
namespace {

using namespace kernelparams;

// The lane sampler's offsets are 32-bit: 3 * N^3 floats of a table must stay below 2^31.
constexpr std::uint64_t kMaxCubeSize = 894;

void load3(const std::uint8_t* block, std::size_t offset, float (&out)[3])
{
    for (std::size_t i = 0; i < 3; ++i) out[i] = load<float>(block, offset + 4 * i);
}

// The table bound at `index` when it holds `entries` entries; otherwise none (size 0).
void bindTable(const twgpu_buffer_binding* buffers, std::uint32_t index, std::uint64_t entries,
               std::uint32_t& size, const float*& table)
{
    const twgpu_buffer_binding& b = buffers[index];
    if (size == 0 || !b.contents || b.length < entries * kLutEntryBytes) {
        size = 0;
        table = nullptr;
        return;
    }
    table = static_cast<const float*>(b.contents);
}

void bindCube(const twgpu_buffer_binding* buffers, std::uint32_t index, std::uint32_t& size,
              const float*& table)
{
    const std::uint64_t n = size;
    if (n > kMaxCubeSize) size = 0;  // would need a buffer of more than 8 GB
    bindTable(buffers, index, n * n * n, size, table);
}

void bindImage(const twgpu_buffer_binding* buffers, std::uint32_t index, std::uint32_t& bytes,
               const std::uint8_t*& image)
{
    const twgpu_buffer_binding& b = buffers[index];
    if (bytes == 0 || !b.contents || b.length < bytes) {
        bytes = 0;
        image = nullptr;
        return;
    }
    image = static_cast<const std::uint8_t*>(b.contents);
}

Frame readFrame(const twgpu_buffer_binding* buffers)
{
    const auto* block = static_cast<const std::uint8_t*>(buffers[kParamsBuffer].contents);
    Frame f{};
    f.width = load<std::int32_t>(block, kWidth);
    f.height = load<std::int32_t>(block, kHeight);
    f.sourcePitch = load<std::int32_t>(block, kSourcePitch);
    f.destinationPitch = load<std::int32_t>(block, kDestinationPitch);
    f.halfFloat = load<std::uint8_t>(block, kHalfFloat) != 0;

    FrameParams& p = f.params;
    load3(block, kLift, p.lift);
    load3(block, kGamma, p.gamma);
    load3(block, kGain, p.gain);
    load3(block, kPrinterLights, p.printerLights);
    p.pushPull = load<float>(block, kPushPull);
    load3(block, kTemperature, p.temperature);
    p.saturation = load<float>(block, kSaturation);
    load3(block, kCmy, p.cmy);
    load3(block, kGamutLimit, p.gamutLimit);
    p.postIntensity = load<float>(block, kPostIntensity);
    p.contrastIntensity = load<float>(block, kContrastIntensity);
    p.negativeIntensity = load<float>(block, kNegativeIntensity);
    p.printIntensity = load<float>(block, kPrintIntensity);
    p.globalBlend = load<float>(block, kGlobalBlend);
    p.crunch = load<float>(block, kCrunch);
    p.derived = pixelmath::deriveFrameConstants(p);

    p.idtSize = load<std::uint32_t>(block, kIdtSize);
    p.contrastSize = load<std::uint32_t>(block, kContrastSize);
    p.negativeSize = load<std::uint32_t>(block, kNegativeSize);
    p.printSize = load<std::uint32_t>(block, kPrintSize);
    p.odtSize = load<std::uint32_t>(block, kOdtSize);
    for (std::size_t i = 0; i < 3; ++i)
        p.gamutLimitSize[i] = load<std::uint32_t>(block, kGamutLimitSize + 4 * i);
    p.postSize = load<std::uint32_t>(block, kPostSize);
    p.testImageSize = load<std::uint32_t>(block, kTestImageSize);
    p.zonesSize = load<std::uint32_t>(block, kZonesSize);
    p.zonesGuideImageSize = load<std::uint32_t>(block, kZonesGuideImageSize);

    bindCube(buffers, kIdtBuffer, p.idtSize, p.idtLUT);
    bindTable(buffers, kContrastBuffer, p.contrastSize, p.contrastSize, p.contrastLUT);
    bindCube(buffers, kNegativeBuffer, p.negativeSize, p.negativeLUT);
    bindCube(buffers, kPrintBuffer, p.printSize, p.printLUT);
    for (std::uint32_t i = 0; i < 3; ++i)
        bindCube(buffers, kGamutLimitBuffer + i, p.gamutLimitSize[i], p.gamutLimitLUT[i]);
    bindCube(buffers, kPostBuffer, p.postSize, p.postLUT);
    bindCube(buffers, kOdtBuffer, p.odtSize, p.odtLUT);
    bindCube(buffers, kZonesBuffer, p.zonesSize, p.zonesLUT);
    bindImage(buffers, kTestImageBuffer, p.testImageSize, p.testImage);
    bindImage(buffers, kZonesGuideBuffer, p.zonesGuideImageSize, p.zonesGuideImage);
    return f;
}

// The frame of the group's dispatch. Threadgroups of one dispatch share it, so each thread keeps
// the last one it read, under its dispatch's serial; a new dispatch compares bytes: a frame is a
// function of the block's first kBlockSize bytes and the bindings alone, so equal bytes give the
// same frame, whichever entry reads it (the window extension is not part of a Frame).
const Frame& frameOf(const twgpu_threadgroup& group)
{
    struct Cached {
        std::uint64_t dispatch = 0;
        bool valid = false;
        std::uint8_t block[kBlockSize];
        twgpu_buffer_binding bindings[TWGPU_MAX_BUFFER_BINDINGS];
        Frame frame;
    };
    thread_local Cached cached;
    if (cached.valid && cached.dispatch == group.dispatch_serial)
        return cached.frame;
    const twgpu_buffer_binding* const buffers = group.buffers;
    const std::size_t bindingBytes = sizeof(cached.bindings);
    if (!cached.valid || std::memcmp(cached.block, buffers[kParamsBuffer].contents, kBlockSize) != 0 ||
        std::memcmp(cached.bindings, buffers, bindingBytes) != 0) {
        std::memcpy(cached.block, buffers[kParamsBuffer].contents, kBlockSize);
        std::memcpy(cached.bindings, buffers, bindingBytes);
        cached.frame = readFrame(buffers);
        cached.valid = true;
    }
    cached.dispatch = group.dispatch_serial;
    return cached.frame;
}

// The window extension of the block, read per group: a handful of loads, next to grading a row.
struct Window {
    ChannelOrder order;
    std::int32_t x, y, width, height;
    std::int32_t sourcePitch, destinationPitch;
    std::int64_t sourceOffset, destinationOffset;
};

// False when the extension asks for nothing or for what this entry does not grade.
bool readWindow(const std::uint8_t* block, Window& w)
{
    const auto order = load<std::uint32_t>(block, kPixelOrder);
    if (order != kBgra && order != kRgba) return false;
    w.order = order == kRgba ? ChannelOrder::Rgba : ChannelOrder::Bgra;
    w.x = load<std::int32_t>(block, kWindowX);
    w.y = load<std::int32_t>(block, kWindowY);
    w.width = load<std::int32_t>(block, kWindowWidth);
    w.height = load<std::int32_t>(block, kWindowHeight);
    w.sourcePitch = load<std::int32_t>(block, kWindowSourcePitch);
    w.destinationPitch = load<std::int32_t>(block, kWindowDestinationPitch);
    const auto sourceOffset = load<std::uint64_t>(block, kWindowSourceOffset);
    const auto destinationOffset = load<std::uint64_t>(block, kWindowDestinationOffset);
    // Row 0 at 2^63 or more puts every row (|wy * pitch| < 2^62) past any buffer (< 2^60 pixels).
    constexpr auto kMaxOffset = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
    if (sourceOffset > kMaxOffset || destinationOffset > kMaxOffset) return false;
    w.sourceOffset = static_cast<std::int64_t>(sourceOffset);
    w.destinationOffset = static_cast<std::int64_t>(destinationOffset);
    return w.width > 0 && w.height > 0;
}

// Narrows the run's columns [first, end) to those whose element start + k lies in a buffer of
// `pixels` elements. start > -2^62 and pixels < 2^60, so nothing overflows.
void clipToBuffer(std::int64_t start, std::uint64_t pixels, std::int64_t& first, std::int64_t& end)
{
    first = std::max(first, -start);
    end = std::min(end, static_cast<std::int64_t>(pixels) - start);
}

}  // namespace
}  // namespace applyeffect

TWGPU_KERNEL(applyEffectKernel)
{
    using namespace applyeffect;
    using namespace kernelparams;
    const twgpu_buffer_binding* const buffers = group->buffers;
    if (!buffers[kParamsBuffer].contents || buffers[kParamsBuffer].length < kBlockSize) return;
    const twgpu_buffer_binding& source = buffers[kSourceBuffer];
    const twgpu_buffer_binding& destination = buffers[kDestinationBuffer];
    if (!source.contents || !destination.contents) return;

    const Frame& frame = frameOf(*group);
    if (frame.sourcePitch < 0 || frame.destinationPitch < 0) return;
    const std::uint64_t pixelBytes = frame.halfFloat ? 8 : 16;
    const std::uint64_t sourcePixels = source.length / pixelBytes;
    const std::uint64_t destinationPixels = destination.length / pixelBytes;

    const std::int64_t x0 = std::int64_t{group->threadgroup_position_in_grid[0]} * group->threads_per_threadgroup[0];
    if (x0 >= frame.width) return;
    // Padding threads of the last group write nothing.
    const std::int64_t columns = std::min<std::int64_t>(group->threads_per_threadgroup[0], frame.width - x0);
    for (std::uint32_t ty = 0; ty < group->threads_per_threadgroup[1]; ++ty) {
        const std::int64_t y = std::int64_t{group->threadgroup_position_in_grid[1]} *
                                   group->threads_per_threadgroup[1] + ty;
        if (y >= frame.height) break;
        // Elements grow with x, so the pixels inside both buffers are the row's first ones.
        const auto in = static_cast<std::uint64_t>(y * frame.sourcePitch + x0);
        const auto out = static_cast<std::uint64_t>(y * frame.destinationPitch + x0);
        if (in >= sourcePixels || out >= destinationPixels) continue;
        const std::uint64_t count =
            std::min({static_cast<std::uint64_t>(columns), sourcePixels - in, destinationPixels - out});
        gradeRun(frame, ChannelOrder::Bgra, static_cast<const std::uint8_t*>(source.contents) + in * pixelBytes,
                 static_cast<std::uint8_t*>(destination.contents) + out * pixelBytes, count,
                 static_cast<std::int32_t>(x0), static_cast<std::int32_t>(y));
    }
}

// A window of the frame: the block's width and height are the frame's, the grid covers the
// window, and window pixel (wx, wy) is graded as frame pixel (x + wx, y + wy). 32-bit floats
// only: byte 16 set draws nothing (rejected rather than ignored, so that half floats are never
// read as floats). Source and destination may be the same memory in the same layout (in place);
// otherwise they must not overlap. Window pixels outside the frame are not drawn, as
// applyEffectKernel draws nothing outside the frame.
TWGPU_KERNEL(gradeWindowKernel)
{
    using namespace applyeffect;
    using namespace kernelparams;
    const twgpu_buffer_binding* const buffers = group->buffers;
    if (!buffers[kParamsBuffer].contents || buffers[kParamsBuffer].length < kWindowBlockSize) return;
    const twgpu_buffer_binding& source = buffers[kSourceBuffer];
    const twgpu_buffer_binding& destination = buffers[kDestinationBuffer];
    if (!source.contents || !destination.contents) return;

    Window window;
    if (!readWindow(static_cast<const std::uint8_t*>(buffers[kParamsBuffer].contents), window)) return;
    const Frame& frame = frameOf(*group);
    if (frame.halfFloat) return;
    constexpr std::uint64_t kPixelBytes = 16;
    const std::uint64_t sourcePixels = source.length / kPixelBytes;
    const std::uint64_t destinationPixels = destination.length / kPixelBytes;

    const std::int64_t wx0 = std::int64_t{group->threadgroup_position_in_grid[0]} * group->threads_per_threadgroup[0];
    // The run's columns k (window column wx0 + k): inside the window, and inside the frame.
    const std::int64_t fx0 = window.x + wx0;
    const std::int64_t first = std::max<std::int64_t>(0, -fx0);
    const std::int64_t end = std::min<std::int64_t>({group->threads_per_threadgroup[0], window.width - wx0,
                                                     frame.width - fx0});
    if (end <= first) return;
    for (std::uint32_t ty = 0; ty < group->threads_per_threadgroup[1]; ++ty) {
        const std::int64_t wy = std::int64_t{group->threadgroup_position_in_grid[1]} *
                                    group->threads_per_threadgroup[1] + ty;
        if (wy >= window.height) break;
        const std::int64_t fy = window.y + wy;
        if (fy < 0) continue;
        if (fy >= frame.height) break;
        // |wy * pitch| < 2^62 and 0 <= wx0 < window.width < 2^31 (end > first above): only a sum
        // of 2^63 or more overflows, and that lies past any buffer.
        std::int64_t in, out;
        if (__builtin_add_overflow(window.sourceOffset, wy * window.sourcePitch + wx0, &in) ||
            __builtin_add_overflow(window.destinationOffset, wy * window.destinationPitch + wx0, &out))
            continue;
        std::int64_t from = first, to = end;
        clipToBuffer(in, sourcePixels, from, to);
        clipToBuffer(out, destinationPixels, from, to);
        if (to <= from) continue;
        gradeRun(frame, window.order,
                 static_cast<const std::uint8_t*>(source.contents) + (in + from) * kPixelBytes,
                 static_cast<std::uint8_t*>(destination.contents) + (out + from) * kPixelBytes,
                 static_cast<std::size_t>(to - from), static_cast<std::int32_t>(fx0 + from),
                 static_cast<std::int32_t>(fy));
    }
}
