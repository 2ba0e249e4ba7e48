#include "mklibrary/SampleLibrary.h"

#include <algorithm>
#include <cmath>

namespace mklibrary {

namespace {

std::uint8_t toByte(float v) { return static_cast<std::uint8_t>(std::lround(std::clamp(v, 0.0f, 1.0f) * 255.0f)); }

float srgbEncode(float v)
{
    v = std::clamp(v, 0.0f, 1.0f);
    return v <= 0.0031308f ? 12.92f * v : 1.055f * std::pow(v, 1.0f / 2.4f) - 0.055f;
}

struct Canvas {
    Picture picture;
    Canvas(unsigned w, unsigned h)
    {
        picture.width = w;
        picture.height = h;
        picture.rgba.assign(std::size_t(w) * h * 4, 0);
    }
    void set(unsigned x, unsigned y, float r, float g, float b, float a = 1.0f)
    {
        std::uint8_t* p = &picture.rgba[(std::size_t(y) * picture.width + x) * 4];
        p[0] = toByte(r);
        p[1] = toByte(g);
        p[2] = toByte(b);
        p[3] = toByte(a);
    }
    void fill(unsigned x0, unsigned y0, unsigned x1, unsigned y1, float r, float g, float b, float a = 1.0f)
    {
        for (unsigned y = y0; y < std::min(y1, picture.height); ++y)
            for (unsigned x = x0; x < std::min(x1, picture.width); ++x)
                set(x, y, r, g, b, a);
    }
};

std::array<float, 3> hsl(float h, float s, float l)
{
    auto channel = [&](float n) {
        const float k = std::fmod(n + h * 12.0f, 12.0f);
        const float a = s * std::min(l, 1.0f - l);
        return l - a * std::max(-1.0f, std::min({k - 3.0f, 9.0f - k, 1.0f}));
    };
    return {channel(0.0f), channel(8.0f), channel(4.0f)};
}

} // namespace

Picture drawLightnessRamp()
{
    // Top half: a smooth ramp from black to white; bottom half: 21 steps of 5 %.
    Canvas c(1024, 256);
    for (unsigned y = 0; y < 256; ++y) {
        for (unsigned x = 0; x < 1024; ++x) {
            const float v = y < 128 ? x / 1023.0f : std::floor(x * 21.0f / 1024.0f) / 20.0f;
            c.set(x, y, v, v, v);
        }
    }
    return c.picture;
}

Picture drawSaturationRamp()
{
    // Hue across, saturation from full (top) to none (bottom), lightness 0.5.
    Canvas c(1024, 512);
    for (unsigned y = 0; y < 512; ++y) {
        const float s = 1.0f - y / 511.0f;
        for (unsigned x = 0; x < 1024; ++x) {
            const auto rgb = hsl(x / 1024.0f, s, 0.5f);
            c.set(x, y, rgb[0], rgb[1], rgb[2]);
        }
    }
    return c.picture;
}

Picture drawToneMap()
{
    // Exposure ramps from -6 to +6 stops around mid grey, one band per reference colour, encoded
    // as sRGB with hard clipping, so a look's handling of toe and highlights shows directly.
    static constexpr std::array<std::array<float, 3>, 8> colours = {{
        {0.18f, 0.18f, 0.18f}, {0.30f, 0.18f, 0.12f}, {0.25f, 0.05f, 0.04f}, {0.06f, 0.20f, 0.05f},
        {0.04f, 0.07f, 0.26f}, {0.05f, 0.18f, 0.22f}, {0.22f, 0.06f, 0.20f}, {0.26f, 0.22f, 0.04f},
    }};
    Canvas c(1024, 576);
    const unsigned band = 576 / colours.size();
    for (unsigned y = 0; y < 576; ++y) {
        const auto& base = colours[std::min<std::size_t>(y / band, colours.size() - 1)];
        const bool separator = y % band < 2;
        for (unsigned x = 0; x < 1024; ++x) {
            const float stops = -6.0f + 12.0f * x / 1023.0f;
            const float gain = std::exp2(stops);
            if (separator)
                c.set(x, y, 0, 0, 0);
            else
                c.set(x, y, srgbEncode(base[0] * gain), srgbEncode(base[1] * gain), srgbEncode(base[2] * gain));
        }
    }
    return c.picture;
}

Picture drawZonesGuide()
{
    // Transparent except for an opaque frame, zone tick marks and a legend strip of the eleven
    // zone colours along the bottom, so the zone chart stays visible underneath.
    Canvas c(1024, 576);
    const float frame[3] = {0.9f, 0.9f, 0.9f};
    c.fill(0, 0, 1024, 3, frame[0], frame[1], frame[2]);
    c.fill(0, 573, 1024, 576, frame[0], frame[1], frame[2]);
    c.fill(0, 0, 3, 576, frame[0], frame[1], frame[2]);
    c.fill(1021, 0, 1024, 576, frame[0], frame[1], frame[2]);
    const LutFunction zones = zonesTransform();
    const unsigned legendTop = 520, legendBottom = 560;
    c.fill(34, legendTop - 6, 986, legendBottom + 6, 0.12f, 0.12f, 0.12f);  // backing, so white shows
    for (int zone = 0; zone < 11; ++zone) {
        const float y = (zone + 0.5f) / 11.0f;
        const auto colour = zones(y, y, y);
        const unsigned x0 = 40 + zone * 86, x1 = x0 + 80;
        c.fill(x0, legendTop, x1, legendBottom, colour[0], colour[1], colour[2]);
        c.fill(x0 + 38, legendTop - 12, x0 + 42, legendTop, frame[0], frame[1], frame[2]);
    }
    return c.picture;
}

} // namespace mklibrary
