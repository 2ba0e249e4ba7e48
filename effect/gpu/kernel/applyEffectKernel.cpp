// The kernel library "default.metallib": the kernel "applyEffectKernel", which grades one pixel
// per thread with the same chain as the CPU (pipeline/PixelMath.h), reading nothing but the
// kernel parameter block and the bound buffers.
//
// Pixels are four channels in blue, green, red, alpha order, 32-bit floats or 16-bit half floats
// (byte 16 of the block). Threads outside the frame, and pixels that would lie outside their
// buffer, read and write nothing. A table stage whose buffer is missing or shorter than its size
// says is treated as absent, so a mismatched dispatch can never read past a buffer.

#include <gpu/Half.h>
#include <gpu/KernelABI.h>

#include "effect/gpu/KernelParams.h"
#include "pipeline/PixelMath.h"

#include <cstddef>
#include <cstdint>

TWGPU_DEFINE_LIBRARY();

namespace {

using namespace kernelparams;

// The frame's settings, by the member names pixelmath::gradePixel reads.
struct FrameParams {
    float lift[3];
    float gamma[3];
    float gamutLimit[3];
    float gain[3];
    float temperature[3];
    float printerLights[3];
    float cmy[3];
    float saturation;
    float pushPull;
    float crunch;
    float globalBlend;
    float contrastIntensity;
    float negativeIntensity;
    float printIntensity;
    float postIntensity;
    const float* idtLUT;
    const float* contrastLUT;
    const float* negativeLUT;
    const float* printLUT;
    const float* odtLUT;
    const float* postLUT;
    const float* gamutLimitLUT[3];
    const float* zonesLUT;
    std::uint32_t idtSize;
    std::uint32_t contrastSize;
    std::uint32_t negativeSize;
    std::uint32_t printSize;
    std::uint32_t odtSize;
    std::uint32_t postSize;
    std::uint32_t gamutLimitSize[3];
    std::uint32_t zonesSize;
    std::uint32_t testImageSize;
    std::uint32_t zonesGuideImageSize;
    const std::uint8_t* testImage;
    const std::uint8_t* zonesGuideImage;
    pixelmath::FrameConstants derived;  // once per dispatch, from the controls above
};

struct Frame {
    std::int32_t width;
    std::int32_t height;
    std::int32_t sourcePitch;
    std::int32_t destinationPitch;
    bool halfFloat;
    FrameParams params;
};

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

// Pixel `element` of a buffer as rgba (stored blue, green, red, alpha).
rgba readPixel(const void* pixels, std::uint64_t element, bool halfFloat)
{
    if (halfFloat) {
        const auto* h = static_cast<const std::uint16_t*>(pixels) + 4 * element;
        return rgba{gpu::halfToFloat(h[2]), gpu::halfToFloat(h[1]), gpu::halfToFloat(h[0]),
                    gpu::halfToFloat(h[3])};
    }
    const float* f = static_cast<const float*>(pixels) + 4 * element;
    return rgba{f[2], f[1], f[0], f[3]};
}

void writePixel(void* pixels, std::uint64_t element, bool halfFloat, const rgba& c)
{
    if (halfFloat) {
        auto* h = static_cast<std::uint16_t*>(pixels) + 4 * element;
        h[0] = gpu::floatToHalf(c.blue);
        h[1] = gpu::floatToHalf(c.green);
        h[2] = gpu::floatToHalf(c.red);
        h[3] = gpu::floatToHalf(c.alpha);
        return;
    }
    float* f = static_cast<float*>(pixels) + 4 * element;
    f[0] = c.blue;
    f[1] = c.green;
    f[2] = c.red;
    f[3] = c.alpha;
}

}  // namespace

TWGPU_KERNEL(applyEffectKernel)
{
    const twgpu_buffer_binding* const buffers = group->buffers;
    if (!buffers[kParamsBuffer].contents || buffers[kParamsBuffer].length < kBlockSize) return;
    const twgpu_buffer_binding& source = buffers[kSourceBuffer];
    const twgpu_buffer_binding& destination = buffers[kDestinationBuffer];
    if (!source.contents || !destination.contents) return;

    const Frame frame = readFrame(buffers);
    if (frame.sourcePitch < 0 || frame.destinationPitch < 0) return;
    const std::uint64_t pixelBytes = frame.halfFloat ? 8 : 16;
    const std::uint64_t sourcePixels = source.length / pixelBytes;
    const std::uint64_t destinationPixels = destination.length / pixelBytes;

    for (std::uint32_t ty = 0; ty < group->threads_per_threadgroup[1]; ++ty) {
        const std::int64_t y = std::int64_t{group->threadgroup_position_in_grid[1]} *
                                   group->threads_per_threadgroup[1] + ty;
        if (y >= frame.height) break;
        for (std::uint32_t tx = 0; tx < group->threads_per_threadgroup[0]; ++tx) {
            const std::int64_t x = std::int64_t{group->threadgroup_position_in_grid[0]} *
                                       group->threads_per_threadgroup[0] + tx;
            if (x >= frame.width) break;  // padding threads of the last group write nothing
            const auto in = static_cast<std::uint64_t>(y * frame.sourcePitch + x);
            const auto out = static_cast<std::uint64_t>(y * frame.destinationPitch + x);
            if (in >= sourcePixels || out >= destinationPixels) continue;
            const rgba graded = pixelmath::gradePixel(readPixel(source.contents, in, frame.halfFloat),
                                                      frame.params, static_cast<std::int32_t>(x),
                                                      static_cast<std::int32_t>(y), frame.width,
                                                      /*skipOverlays=*/false);
            writePixel(destination.contents, out, frame.halfFloat, graded);
        }
    }
}
