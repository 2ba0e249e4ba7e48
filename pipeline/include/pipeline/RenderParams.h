#pragma once

// The per-frame record the pixel chain reads: folded controls, neutral values for stages that are
// off, and borrowed tables and pictures with their sizes. A value-initialised record
// (RenderParams{}) is all zero bits. Tables are owned by the LUT cache and pictures by the image
// cache, both living for the rest of the process, so a record outlives the PluginParams it came
// from. A size of 0 means the stage is absent; a stage with a non-zero size has a non-null table.

#include <cstdint>

#include "pipeline/FrameConstants.h"

struct RenderParams {
    float lift[3];           // red, green, blue; neutral 0
    float gamma[3];          // neutral 1
    float gamutLimit[3];     // amount 0..1 of each gamut-limit stage; 0 when absent
    float gain[3];           // neutral 1
    float temperature[3];    // channel multipliers; neutral 1
    float saturation;        // -1..1; neutral 0
    float printerLights[3];  // neutral 0
    float pushPull;          // neutral 1
    float cmy[3];            // cyan, magenta, yellow factors; neutral 1
    float crunch;            // neutral 0
    float globalBlend;       // mix of ungraded and graded; neutral 1

    const std::uint8_t* zonesGuideImage;  // RGBA8, destination-sized, row-major

    // 3D tables of size^3 entries (the contrast table: size entries, 1D) of red, green, blue,
    // red index fastest.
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
    std::uint32_t testImageSize;        // bytes; 0: no test picture
    std::uint32_t zonesGuideImageSize;  // bytes; 0: no guide

    float contrastIntensity;
    float negativeIntensity;
    float printIntensity;
    float postIntensity;

    const std::uint8_t* testImage;  // RGBA8, destination-sized, row-major

    // Derived by preprocessParams from gamma, pushPull and saturation; a record filled by hand may
    // leave it cleared (see FrameConstants).
    pixelmath::FrameConstants derived;
};
