/*
 * Paints a synthetic landscape with a colour chart into a float RGBA image, computing one pixel at
 * a time. drawScene begins with the sky and lets later layers replace or blend into the colour so
 * far, so the order of its blocks decides what hides what. Positions are fractions of width and
 * height, which keeps the composition the same at any size, while the grain follows pixel indices.
 * Textures come from fractal and noise, which rest on hash; with no random state involved, the
 * same size gives the same picture.
 */
#include "colour/Scene.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>

namespace tintwell {

namespace {

using Rgb = std::array<float, 3>;

// Eases from 0 at `a` to 1 at `b` with no slope at either end, and stays flat outside. `a` and `b`
// must differ. For 0.55, 0.75 and x = 0.60, t is 0.25 and the result about 0.16.
float smoothstep(float a, float b, float x)
{
    const float t = std::clamp((x - a) / (b - a), 0.0f, 1.0f);
    return t * t * (3 - 2 * t);
}

// Does not clamp `t`: a value above 1 goes on past `b`, which the clamp at the end of drawScene
// then limits.
Rgb mix(const Rgb& a, const Rgb& b, float t)
{
    return {a[0] + (b[0] - a[0]) * t, a[1] + (b[1] - a[1]) * t, a[2] + (b[2] - a[2]) * t};
}

Rgb scale(const Rgb& c, float s)
{
    return {c[0] * s, c[1] * s, c[2] * s};
}

// Deterministic value noise in 0..1.
float hash(int x, int y)
{
    // Unsigned arithmetic wraps by definition, so large or negative coordinates give the same
    // result everywhere; signed overflow would be undefined.
    std::uint32_t h = static_cast<std::uint32_t>(x) * 374761393u + static_cast<std::uint32_t>(y) * 668265263u;
    h = (h ^ (h >> 13)) * 1274126177u;
    // The low 16 bits divided by 65535 reach both 0 and 1.
    return static_cast<float>((h ^ (h >> 16)) & 0xFFFFu) / 65535.0f;
}

// Blends the hashes of the four surrounding lattice points. floor, unlike a cast, rounds negative
// coordinates down, and the eased weights sx and sy hide creases along the lattice lines.
float noise(float x, float y)
{
    const int xi = static_cast<int>(std::floor(x)), yi = static_cast<int>(std::floor(y));
    const float fx = x - xi, fy = y - yi;
    const float sx = fx * fx * (3 - 2 * fx), sy = fy * fy * (3 - 2 * fy);
    const float a = hash(xi, yi), b = hash(xi + 1, yi), c = hash(xi, yi + 1), d = hash(xi + 1, yi + 1);
    return (a + (b - a) * sx) + ((c + (d - c) * sx) - (a + (b - a) * sx)) * sy;
}

// Adds five layers of noise, halving the strength and doubling the detail each time. The weights
// sum to 0.96875, so results stay just below 1; thresholds such as the clouds' 0.55 to 0.75 are
// set against that range.
float fractal(float x, float y)
{
    float sum = 0, amplitude = 0.5f, frequency = 1;
    for (int octave = 0; octave < 5; ++octave) {
        sum += amplitude * noise(x * frequency, y * frequency);
        amplitude *= 0.5f;
        frequency *= 2.0f;
    }
    return sum;
}

// The 24 patches of a classic colour checker, display RGB.
constexpr std::array<Rgb, 24> kChart = {{
    {0.45f, 0.32f, 0.26f}, {0.76f, 0.59f, 0.51f}, {0.38f, 0.48f, 0.61f}, {0.35f, 0.42f, 0.26f},
    {0.51f, 0.50f, 0.69f}, {0.40f, 0.74f, 0.67f}, {0.84f, 0.49f, 0.18f}, {0.31f, 0.36f, 0.65f},
    {0.76f, 0.33f, 0.38f}, {0.36f, 0.24f, 0.42f}, {0.62f, 0.73f, 0.25f}, {0.88f, 0.64f, 0.18f},
    {0.22f, 0.24f, 0.58f}, {0.27f, 0.58f, 0.29f}, {0.69f, 0.19f, 0.22f}, {0.93f, 0.78f, 0.13f},
    {0.73f, 0.33f, 0.58f}, {0.00f, 0.52f, 0.63f}, {0.95f, 0.95f, 0.94f}, {0.78f, 0.79f, 0.79f},
    {0.63f, 0.63f, 0.63f}, {0.47f, 0.47f, 0.47f}, {0.33f, 0.33f, 0.33f}, {0.20f, 0.20f, 0.20f},
}};

} // namespace

Image drawScene(int width, int height)
{
    Image image;
    image.width = width;
    image.height = height;
    // Starts all four channels at 1; the loop below then writes each pixel.
    image.rgba.assign(static_cast<std::size_t>(width) * height * 4, 1.0f);
    const float aspect = static_cast<float>(width) / static_cast<float>(height);
    const float horizon = 0.52f;
    const float sunX = 0.72f, sunY = 0.36f;

    for (int py = 0; py < height; ++py) {
        for (int px = 0; px < width; ++px) {
            // Samples at pixel centres. v grows downwards, so a smaller v is higher in the
            // picture.
            const float u = (px + 0.5f) / width, v = (py + 0.5f) / height;
            Rgb c;
            // Sky: deep blue overhead to a warm haze at the horizon, a sun glow, soft clouds.
            const float skyT = std::clamp(v / horizon, 0.0f, 1.0f);
            // The power keeps the blue further down: halfway to the horizon the blend is 0.5^1.6,
            // about 0.33.
            c = mix(Rgb{0.16f, 0.32f, 0.62f}, Rgb{0.93f, 0.78f, 0.62f}, std::pow(skyT, 1.6f));
            // Scaling by the aspect ratio measures distance in picture heights, which keeps the
            // sun round in a wide image.
            const float du = (u - sunX) * aspect, dv = v - sunY;
            const float sunDistance = std::sqrt(du * du + dv * dv);
            const float glow = std::exp(-sunDistance * 6.0f);
            c = mix(c, Rgb{1.0f, 0.86f, 0.62f}, 0.8f * glow);
            if (sunDistance < 0.035f)
                c = Rgb{1.0f, 0.97f, 0.9f};
            // The higher frequency in v flattens the clouds into bands, and they thin to 40
            // percent towards the horizon. Being blended after the sun's disc, they can veil it.
            const float cloud = smoothstep(0.55f, 0.75f, fractal(u * 6.0f, v * 14.0f)) * (1.0f - skyT * 0.6f);
            c = mix(c, Rgb{0.95f, 0.9f, 0.88f}, 0.7f * cloud);

            // Far hills (bluish with haze), then near hills (green).
            const float farHill = horizon - 0.10f - 0.05f * std::sin(u * 7.0f + 1.0f) - 0.03f * fractal(u * 8.0f, 3.0f);
            if (v > farHill)
                c = mix(Rgb{0.35f, 0.42f, 0.55f}, Rgb{0.62f, 0.62f, 0.66f}, 0.5f + 0.5f * (v - farHill) * 4.0f);
            // Lies between 0.445 and 0.515, always above the horizon at 0.52, so no strip of sky
            // shows between hills and meadow.
            const float nearHill = horizon - 0.04f - 0.035f * std::sin(u * 11.0f + 2.5f);
            if (v > nearHill)
                c = mix(Rgb{0.22f, 0.33f, 0.18f}, Rgb{0.30f, 0.40f, 0.22f}, fractal(u * 30.0f, v * 30.0f));

            // Lake in the middle ground reflecting the sky, meadow in front.
            if (v > horizon) {
                // An oval lake below the hills mirrors the higher, bluer sky, with ripples.
                const float lx = (u - 0.50f) / 0.27f, ly = (v - (horizon + 0.045f)) / 0.042f;
                // Inside the oval below 1. The noise shifts the edge by up to 0.075 for an uneven
                // shore, yet the lake's top still stays below the horizon.
                const float shore = lx * lx + ly * ly + 0.15f * (noise(u * 40.0f, 7.0f) - 0.5f);
                if (shore < 1.0f) {
                    const float ripple = 0.15f * (noise(u * 60.0f, v * 500.0f) - 0.5f);
                    // The far edge (ly = -1) comes to about -0.15, clamped to the warm horizon
                    // colour; the near edge (ly = 1) to about 0.85, mostly blue.
                    const float t = std::clamp(0.35f + 0.5f * ly + ripple, 0.0f, 1.0f);
                    c = scale(mix(Rgb{0.93f, 0.78f, 0.62f}, Rgb{0.16f, 0.32f, 0.62f}, t), 0.72f);
                    // Glints gather in a column under the sun: 0.04 of the width to the side they
                    // are down to about 37 percent.
                    const float sparkle = std::exp(-std::abs(u - sunX) * 25.0f) *
                                          smoothstep(0.55f, 0.85f, noise(u * 200, v * 600));
                    c = mix(c, Rgb{1.0f, 0.95f, 0.85f}, sparkle);
                    // Blends the outer rim of the water towards a grassy green, so that the shore
                    // has no hard edge.
                    c = mix(c, Rgb{0.30f, 0.36f, 0.22f}, smoothstep(0.8f, 1.0f, shore) * 0.6f);
                } else {
                    const float grass = fractal(u * 60.0f, v * 90.0f);
                    const float depth = (v - horizon) / (1.0f - horizon);
                    c = mix(Rgb{0.32f, 0.42f, 0.16f}, Rgb{0.55f, 0.52f, 0.22f}, grass);
                    c = scale(c, 0.75f + 0.35f * depth);
                    // A dirt path curving to the lake.
                    const float pathCentre = 0.28f + 0.18f * (1.0f - depth) * (1.0f - depth);
                    // A half-width, growing from 0.01 at the horizon to 0.09 at the bottom edge
                    // for perspective, while the centre moves from 0.46 to 0.28. The path is drawn
                    // on meadow alone and so ends at the shore.
                    const float pathWidth = 0.01f + 0.08f * depth;
                    if (std::abs(u - pathCentre) < pathWidth)
                        c = mix(Rgb{0.55f, 0.44f, 0.32f}, Rgb{0.66f, 0.55f, 0.42f}, noise(u * 150, v * 150));
                }
            }

            // A red barn with a dark roof, on the meadow's left.
            const float barnLeft = 0.10f, barnRight = 0.24f, barnTop = 0.60f, barnBottom = 0.74f;
            if (u > barnLeft && u < barnRight && v > barnTop && v < barnBottom) {
                c = mix(Rgb{0.55f, 0.12f, 0.09f}, Rgb{0.68f, 0.18f, 0.12f}, noise(u * 300, 3.0f));
                // A dark seam over 12 percent of each board, with 200 boards to the picture's
                // width.
                if (std::fmod(u * 200.0f, 1.0f) < 0.12f)
                    c = scale(c, 0.7f);  // boards
                if (u > 0.155f && u < 0.185f && v > 0.66f)
                    c = Rgb{0.18f, 0.08f, 0.06f};  // door
            }
            // Height of the gable above the walls: 0.063 at the middle, 0 at the walls and
            // negative beyond them, which cuts the eaves off shortly past the wall.
            const float roofRise = (0.5f * (barnRight - barnLeft) - std::abs(u - 0.5f * (barnLeft + barnRight))) * 0.9f;
            if (u > barnLeft - 0.01f && u < barnRight + 0.01f && v <= barnTop && v > barnTop - roofRise - 0.005f)
                c = Rgb{0.2f, 0.18f, 0.17f};

            // Trees on the right: trunks and round canopies.
            for (const auto& tree : {std::array<float, 3>{0.80f, 0.62f, 0.07f}, std::array<float, 3>{0.90f, 0.66f, 0.09f}}) {
                const float tx = tree[0], ty = tree[1], r = tree[2];
                if (std::abs(u - tx) < 0.006f && v > ty && v < ty + 0.16f)
                    c = Rgb{0.25f, 0.17f, 0.1f};
                // Corrected for aspect like the sun, so the canopies stay round. They are painted
                // after the trunk and cover its top.
                const float dx = (u - tx) * aspect, dy = v - ty;
                const float d = std::sqrt(dx * dx + dy * dy) / r + 0.25f * (fractal(u * 40, v * 40) - 0.5f);
                if (d < 1.0f) {
                    // Brighter to the upper left, the side the sun is on. With the 0.3 added
                    // below, the factor runs from 0.5 to 1.3.
                    const float light = std::clamp(0.6f - dx * 3.0f - dy * 3.0f, 0.2f, 1.0f);
                    c = scale(mix(Rgb{0.10f, 0.26f, 0.08f}, Rgb{0.30f, 0.48f, 0.14f}, fractal(u * 90, v * 90)), light + 0.3f);
                }
            }

            // Colour chart in the lower right corner, 6 x 4 patches on a dark card.
            const float chartLeft = 0.64f, chartTop = 0.76f, chartW = 0.32f, chartH = 0.2f;
            // Drawn after the landscape so that nothing covers it; it hides the feet of both
            // trees.
            if (u > chartLeft && u < chartLeft + chartW && v > chartTop && v < chartTop + chartH) {
                c = Rgb{0.05f, 0.05f, 0.05f};
                // Chart position in cells. At u = 0.70, v = 0.80, cu is 1.125 and cv is 0.8:
                // column 1, row 0, inside the patch, so entry 1 of kChart.
                const float cu = (u - chartLeft) / chartW * 6.0f, cv = (v - chartTop) / chartH * 4.0f;
                const int col = static_cast<int>(cu), row = static_cast<int>(cv);
                // Leaves a tenth of a cell of dark card on each side of a patch. The clamps below
                // guard the index against rounding at the card's far edges.
                if (cu - col > 0.1f && cu - col < 0.9f && cv - row > 0.1f && cv - row < 0.9f)
                    c = kChart[static_cast<std::size_t>(std::clamp(row, 0, 3) * 6 + std::clamp(col, 0, 5))];
            }

            // Lens vignette and fine grain.
            const float vx = u - 0.5f, vy = v - 0.5f;
            // Falls from 1 in the centre to 0.65 in the corners. It covers the chart too: at the
            // card's centre a patch keeps about 85 percent of its listed value, so do not expect
            // kChart's exact numbers in the image.
            const float vignette = 1.0f - 0.35f * (vx * vx + vy * vy) * 2.0f;
            // Varies brightness by at most 1 percent either way, with one factor for all three
            // channels, so the grain does not shift hue.
            const float grain = 1.0f + 0.02f * (hash(px, py) - 0.5f);
            float* p = image.rgba.data() + (static_cast<std::size_t>(py) * width + px) * 4;
            // The one place where colours are held to 0..1; earlier layers may go beyond it.
            for (int k = 0; k < 3; ++k)
                p[k] = std::clamp(c[static_cast<std::size_t>(k)] * vignette * grain, 0.0f, 1.0f);
            p[3] = 1.0f;
        }
    }
    return image;
}

} // namespace tintwell
