#pragma once

// GPU dispatch of the grading chain.

#include "pipeline/RenderParams.h"

// Renders one frame on the GPU behind `queue`: source and destination are the host's GPU pixel
// buffers (four channels, blue, green, red, alpha), pitches in pixels, halfFloat non-zero for
// 16-bit half-float pixels. Reports nothing: when the kernel cannot be run the destination is
// left untouched.
void RunMetalKernel(void* queue, int width, int height, const RenderParams& renderParams, void* source,
                    unsigned sourcePitch, void* destination, unsigned destinationPitch, int halfFloat, int flag);
