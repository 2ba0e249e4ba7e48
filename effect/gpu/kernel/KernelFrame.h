#pragma once

// The kernel's view of one dispatch: the settings read from the kernel parameter block and the
// tables and pictures bound beside it, by the member names the chain reads (see
// pipeline/ChainMath-inl.h), and the frame's geometry.

#include <cstddef>
#include <cstdint>

#include "pipeline/FrameConstants.h"

namespace applyeffect {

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

// The order of a pixel's four channels in memory; alpha is last in both.
enum class ChannelOrder { Bgra, Rgba };

// Grades `count` consecutive pixels of row y, the first at column x: reads them from `source`
// (four channels stored in `order`, 32-bit floats or 16-bit half floats as the frame says) and
// writes them to `destination` in the same layout. The colour channels are graded as SIMD lanes
// on the best instruction set of the machine; alpha is copied, and a colour channel that comes
// out NaN is written as the default quiet NaN, so that every instruction set writes the same
// bits. Each pixel is read before it is written, so `source` may equal `destination`.
void gradeRun(const Frame& frame, ChannelOrder order, const void* source, void* destination, std::size_t count,
              std::int32_t x, std::int32_t y);

}  // namespace applyeffect
