#pragma once

// Synthetic, film-style colour transforms of the sample library. None is a measurement of a real
// camera, display or film stock; they are smooth, plausible shapes for demonstrations and tests.

#include "mklibrary/SampleLibrary.h"

namespace mklibrary::transforms {

enum class CameraCurve { LogC, SLog3, SRGB };
enum class Display { Rec709, SRGB };

// Camera encoding to the working log space (mid grey 0.18 at 0.5, 13 stops over 0..1).
LutFunction inputProfile(CameraCurve curve);
// Working log space to a display encoding through a filmic tone curve.
LutFunction outputProfile(Display display);

// A negative stock in working log space: channel cross-talk, per-channel toe and shoulder.
struct NegativeLook {
    float contrast;        // slope of the S-curve around the pivot
    float crosstalk;       // off-diagonal share of each channel
    std::array<float, 3> pivot;  // per-channel pivots: small shifts tint shadows against highlights
    float saturation;
};
LutFunction negative(const NegativeLook& look);

// A print stock: a steeper density curve and a warm (positive) or cool (negative) tint.
LutFunction print(float contrast, float warmth);

// A 1D contrast curve; each channel has its own slope (film curves differ by channel).
LutFunction contrastCurve(std::array<float, 3> slope, float pivot);

LutFunction postFPE();
LutFunction postENR();

} // namespace mklibrary::transforms
