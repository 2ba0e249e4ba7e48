#include "Transforms.h"

#include <algorithm>
#include <cmath>

namespace mklibrary::transforms {

namespace {

using RGB = std::array<float, 3>;

float clamp01(float v) { return std::clamp(v, 0.0f, 1.0f); }

// Working log: 0.18 at 0.5, 13 stops across 0..1.
float logEncode(float lin)
{
    const float v = std::max(lin, 1e-6f);
    return clamp01((std::log2(v / 0.18f) + 6.5f) / 13.0f);
}
float logDecode(float log) { return 0.18f * std::exp2(log * 13.0f - 6.5f); }

// Logistic S-curve through (0,0) and (1,1): slope `contrast` at `pivot`.
float sCurve(float x, float contrast, float pivot)
{
    auto logistic = [&](float t) { return 1.0f / (1.0f + std::exp(-4.0f * contrast * (t - pivot))); };
    const float lo = logistic(0.0f), hi = logistic(1.0f);
    return (logistic(x) - lo) / (hi - lo);
}

float luma709(const RGB& c) { return 0.2126f * c[0] + 0.7152f * c[1] + 0.0722f * c[2]; }

RGB saturate(const RGB& c, float amount)
{
    const float y = luma709(c);
    return {y + (c[0] - y) * amount, y + (c[1] - y) * amount, y + (c[2] - y) * amount};
}

// Rows sum to 1, so neutrals stay neutral.
RGB crosstalk(const RGB& c, float k)
{
    return {c[0] * (1 - 2 * k) + (c[1] + c[2]) * k, c[1] * (1 - 2 * k) + (c[0] + c[2]) * k,
            c[2] * (1 - 2 * k) + (c[0] + c[1]) * k};
}

RGB clamp01(const RGB& c) { return {clamp01(c[0]), clamp01(c[1]), clamp01(c[2])}; }

float decodeCamera(CameraCurve curve, float t)
{
    switch (curve) {
    case CameraCurve::LogC: {  // a LogC-like curve (EI 800 shape)
        const float cut = 0.010591f, a = 5.555556f, b = 0.052272f, c = 0.247190f, d = 0.385537f,
                    e = 5.367655f, f = 0.092809f;
        return t > e * cut + f ? (std::pow(10.0f, (t - d) / c) - b) / a : (t - f) / e;
    }
    case CameraCurve::SLog3: {  // an S-Log3-like curve
        const float x = t * 1023.0f;
        return x >= 171.2102946929f ? std::pow(10.0f, (x - 420.0f) / 261.5f) * 0.19f - 0.01f
                                    : (x - 95.0f) * 0.01125f / (171.2102946929f - 95.0f);
    }
    case CameraCurve::SRGB:
        return t <= 0.04045f ? t / 12.92f : std::pow((t + 0.055f) / 1.055f, 2.4f);
    }
    return t;
}

// Filmic display curve on scene-linear values: a toe below ~0.03 and a shoulder that reaches 1
// about five stops above mid grey (0.18 maps to about 0.15 display-linear).
float filmic(float lin)
{
    const float x = std::max(lin, 0.0f);
    const float toe = x * x / (x + 0.03f);
    return std::min(1.0f, 1.1f * toe / (toe + 1.0f));
}

float encodeDisplay(Display display, float v)
{
    v = clamp01(v);
    if (display == Display::Rec709)
        return std::pow(v, 1.0f / 2.4f);
    return v <= 0.0031308f ? 12.92f * v : 1.055f * std::pow(v, 1.0f / 2.4f) - 0.055f;
}

} // namespace

LutFunction inputProfile(CameraCurve curve)
{
    // Wide camera gamuts are pulled in slightly (cross-talk); sRGB is already narrow.
    const float k = curve == CameraCurve::SRGB ? 0.0f : 0.04f;
    return [curve, k](float r, float g, float b) {
        RGB lin = {decodeCamera(curve, r), decodeCamera(curve, g), decodeCamera(curve, b)};
        lin = crosstalk(lin, -k * 0.5f);  // negative share: a mild saturation boost into working space
        return RGB {logEncode(lin[0]), logEncode(lin[1]), logEncode(lin[2])};
    };
}

LutFunction outputProfile(Display display)
{
    return [display](float r, float g, float b) {
        const RGB lin = {logDecode(r), logDecode(g), logDecode(b)};
        // Tone-map the luminance-preserving way for highlights, so bright colours desaturate.
        RGB mapped = {filmic(lin[0]), filmic(lin[1]), filmic(lin[2])};
        const float y = luma709(mapped);
        mapped = saturate(mapped, 1.0f - 0.25f * y * y);
        return RGB {encodeDisplay(display, mapped[0]), encodeDisplay(display, mapped[1]),
                    encodeDisplay(display, mapped[2])};
    };
}

LutFunction negative(const NegativeLook& look)
{
    return [look](float r, float g, float b) {
        RGB c = crosstalk({r, g, b}, look.crosstalk);
        for (int i = 0; i < 3; ++i)
            c[i] = sCurve(c[i], look.contrast, look.pivot[i]);
        return clamp01(saturate(c, look.saturation));
    };
}

LutFunction print(float contrast, float warmth)
{
    return [contrast, warmth](float r, float g, float b) {
        RGB c = crosstalk({r, g, b}, 0.05f);
        // Warm prints: red toe lifted, blue shoulder lowered; cool prints the reverse.
        const RGB pivot = {0.5f - 0.03f * warmth, 0.5f, 0.5f + 0.04f * warmth};
        for (int i = 0; i < 3; ++i)
            c[i] = sCurve(c[i], contrast, pivot[i]);
        return clamp01(saturate(c, 0.92f));
    };
}

LutFunction contrastCurve(std::array<float, 3> slope, float pivot)
{
    return [slope, pivot](float r, float g, float b) {
        return RGB {sCurve(r, slope[0], pivot), sCurve(g, slope[1], pivot), sCurve(b, slope[2], pivot)};
    };
}

LutFunction postFPE()
{
    // A gentle finishing look: soft highlight roll-off, warm mids.
    return [](float r, float g, float b) {
        RGB c = {r, g, b};
        for (float& v : c)
            v = v < 0.7f ? v : 0.7f + (1.0f - std::exp(-(v - 0.7f) / 0.3f)) * 0.3f / (1.0f - std::exp(-1.0f));
        const float y = luma709(c);
        const float mid = 4.0f * y * (1.0f - y);
        return clamp01(RGB {c[0] + 0.015f * mid, c[1] + 0.004f * mid, c[2] - 0.02f * mid});
    };
}

LutFunction postENR()
{
    // A silver-retention look: less colour, more contrast.
    return [](float r, float g, float b) {
        RGB c = saturate({r, g, b}, 0.6f);
        for (float& v : c)
            v = sCurve(v, 1.35f, 0.45f);
        return clamp01(c);
    };
}

} // namespace mklibrary::transforms

namespace mklibrary {

LutFunction zonesTransform()
{
    // Lightness bands (Rec. 709 luma, eleven equal zones) to a false-colour chart.
    static constexpr std::array<std::array<float, 3>, 11> palette = {{
        {0.05f, 0.00f, 0.10f}, {0.25f, 0.00f, 0.45f}, {0.10f, 0.10f, 0.80f}, {0.00f, 0.45f, 0.90f},
        {0.00f, 0.70f, 0.60f}, {0.45f, 0.45f, 0.45f}, {0.30f, 0.80f, 0.10f}, {0.95f, 0.90f, 0.10f},
        {1.00f, 0.60f, 0.00f}, {0.95f, 0.15f, 0.10f}, {1.00f, 1.00f, 1.00f},
    }};
    return [](float r, float g, float b) {
        const float y = std::clamp(0.2126f * r + 0.7152f * g + 0.0722f * b, 0.0f, 1.0f);
        const int zone = std::min(10, static_cast<int>(y * 11.0f));
        return palette[zone];
    };
}

LutFunction gamutLimitTransform(int channel)
{
    // Soft-compresses how far one channel rises above the larger of the other two, so strongly
    // saturated colours of that hue pull back towards the gamut boundary.
    return [channel](float r, float g, float b) {
        std::array<float, 3> c = {r, g, b};
        const float others = std::max(c[(channel + 1) % 3], c[(channel + 2) % 3]);
        const float excess = c[channel] - others;
        const float threshold = 0.35f;
        if (excess > threshold) {
            const float over = excess - threshold;
            c[channel] = others + threshold + over / (1.0f + over / 0.25f);
        }
        return c;
    };
}

} // namespace mklibrary
