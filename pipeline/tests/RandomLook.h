#pragma once

// Random looks with every stage on, and the special pixel values, for the tests that hold the
// chain's forms against each other (pipeline lanes, compute path).

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <iterator>
#include <limits>
#include <random>
#include <vector>

#include "pipeline/FrameConstants.h"
#include "pipeline/RenderParams.h"

namespace testsupport {

// The values that matter at the edges of the chain's rules.
inline const float kSpecials[] = {0.0f,   -0.0f, 1.0f,  std::numeric_limits<float>::quiet_NaN(),
                                  std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity(),
                                  -0.25f, -3.0f, 1.5f,  7.0f, 1e-30f, 0.5f};

// A look with every stage on, drawn at random: controls across the ranges the effect's sliders
// produce (each exactly neutral now and then, which takes the chain's short paths), table sizes
// from the caller, and smooth film-like tables (each output channel a smooth curve of a convex
// mix of the inputs plus a tint, so its slope along all three axes together stays below 1.5).
class RandomLook {
public:
    RandomLook(std::uint32_t seed, const std::uint32_t (&cubeSizes)[9], std::uint32_t curveSize, int width,
               int height)
        : m_rng(seed)
    {
        for (int i = 0; i < 9; ++i) m_cubes[i] = cube(cubeSizes[i]);
        m_curve = curve(curveSize);
        m_picture.resize(std::size_t(width) * height * 4);
        m_guide.resize(m_picture.size());
        std::uniform_int_distribution<int> byte(0, 255);
        for (std::size_t i = 0; i < m_picture.size(); ++i) {
            m_picture[i] = std::uint8_t(byte(m_rng));
            m_guide[i] = std::uint8_t(i % 4 == 3 ? (byte(m_rng) < 128 ? 0 : byte(m_rng) | 1) : byte(m_rng));
        }

        RenderParams& p = m_params;
        p = RenderParams{};
        for (int c = 0; c < 3; ++c) {
            p.lift[c] = control(0.0f, -0.5f, 0.5f);
            p.gamma[c] = control(1.0f, 0.01f, 4.0f);
            p.gain[c] = control(1.0f, 0.0f, 2.0f);
            p.printerLights[c] = control(0.0f, -0.3f, 0.3f);
            p.temperature[c] = control(1.0f, 0.85f, 1.15f);
            p.cmy[c] = control(1.0f, 0.0f, 1.5f);
            p.gamutLimit[c] = uniform(0.0f, 1.0f);
            p.gamutLimitLUT[c] = m_cubes[c].data();
            p.gamutLimitSize[c] = cubeSizes[c];
        }
        p.pushPull = control(1.0f, 0.0f, 2.0f);
        if (pick(8) == 0) p.pushPull = 0.0f, p.gamma[pick(3)] = 0.0f;  // exponents of 100
        p.saturation = control(0.0f, -1.0f, 1.0f);
        p.crunch = control(0.0f, 0.0f, 1.0f);
        p.globalBlend = control(1.0f, 0.0f, 1.0f);
        p.idtLUT = m_cubes[3].data(), p.idtSize = cubeSizes[3];
        p.negativeLUT = m_cubes[4].data(), p.negativeSize = cubeSizes[4];
        p.printLUT = m_cubes[5].data(), p.printSize = cubeSizes[5];
        p.postLUT = m_cubes[6].data(), p.postSize = cubeSizes[6];
        p.odtLUT = m_cubes[7].data(), p.odtSize = cubeSizes[7];
        p.zonesLUT = m_cubes[8].data(), p.zonesSize = cubeSizes[8];
        p.contrastLUT = m_curve.data(), p.contrastSize = curveSize;
        p.contrastIntensity = uniform(0.0f, 1.0f), p.negativeIntensity = uniform(0.0f, 1.0f);
        p.printIntensity = uniform(0.0f, 1.0f), p.postIntensity = uniform(0.0f, 1.0f);
        if (pick(3) == 0) {
            p.testImage = m_picture.data();
            p.testImageSize = std::uint32_t(m_picture.size());
        }
        if (pick(2) == 0) {
            p.zonesGuideImage = m_guide.data();
            p.zonesGuideImageSize = std::uint32_t(m_guide.size());
        }
        p.derived = pixelmath::deriveFrameConstants(p);
    }

    const RenderParams& params() const { return m_params; }

    // The look with the zones guide on and the test picture on or off.
    RenderParams withPictures(bool testImage) const
    {
        RenderParams p = m_params;
        p.zonesGuideImage = m_guide.data();
        p.zonesGuideImageSize = std::uint32_t(m_guide.size());
        p.testImage = testImage ? m_picture.data() : nullptr;
        p.testImageSize = testImage ? std::uint32_t(m_picture.size()) : 0;
        return p;
    }

    float uniform(float lo, float hi) { return std::uniform_real_distribution<float>(lo, hi)(m_rng); }
    int pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(m_rng); }

private:
    float control(float neutral, float lo, float hi) { return pick(4) == 0 ? neutral : uniform(lo, hi); }

    std::vector<float> cube(std::uint32_t n)
    {
        float weight[3][3], tint[3], bend[3];
        for (int k = 0; k < 3; ++k) {
            const float a = uniform(0.0f, 0.3f), b = uniform(0.0f, 0.3f);
            weight[k][k] = 1.0f - a - b, weight[k][(k + 1) % 3] = a, weight[k][(k + 2) % 3] = b;
            tint[k] = uniform(-0.05f, 0.05f), bend[k] = uniform(0.0f, 1.0f);
        }
        std::vector<float> t(std::size_t{3} * n * n * n);
        for (std::uint32_t b = 0; b < n; ++b)
            for (std::uint32_t g = 0; g < n; ++g)
                for (std::uint32_t r = 0; r < n; ++r) {
                    const float in[3] = {float(r) / float(n - 1), float(g) / float(n - 1), float(b) / float(n - 1)};
                    const std::size_t i = 3 * (r + g * n + std::size_t{b} * n * n);
                    for (int k = 0; k < 3; ++k) {
                        const float v = weight[k][0] * in[0] + weight[k][1] * in[1] + weight[k][2] * in[2];
                        const float s = v * v * (3.0f - 2.0f * v);
                        t[i + k] = std::clamp(v + bend[k] * (s - v) + tint[k], 0.0f, 1.0f);
                    }
                }
        return t;
    }

    std::vector<float> curve(std::uint32_t n)
    {
        std::vector<float> t(std::size_t{3} * n);
        const float gammaOf[3] = {uniform(0.8f, 1.25f), uniform(0.8f, 1.25f), uniform(0.8f, 1.25f)};
        for (std::uint32_t i = 0; i < n; ++i)
            for (int k = 0; k < 3; ++k) t[3 * i + k] = std::pow(float(i) / float(n - 1), gammaOf[k]);
        return t;
    }

    std::mt19937 m_rng;
    std::vector<float> m_cubes[9];
    std::vector<float> m_curve;
    std::vector<std::uint8_t> m_picture, m_guide;
    RenderParams m_params{};
};

// width x height pixels of four floats (red, green, blue, alpha), row by row: the special values on
// the first row, each in every channel position (alpha special too), values in and around 0..1
// elsewhere.
inline std::vector<float> testPixels(int width, int height, std::uint32_t seed)
{
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> value(-0.25f, 1.25f);
    constexpr int n = int(std::size(kSpecials));
    std::vector<float> pixels(std::size_t(width) * height * 4);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            float* c = &pixels[4 * (std::size_t(y) * width + x)];
            for (int k = 0; k < 4; ++k) c[k] = value(rng);
            if (y != 0) continue;
            const int i = x % n, j = (x / n) % 3;
            if (j == 0) c[0] = kSpecials[i], c[3] = kSpecials[i];
            if (j == 1) c[1] = kSpecials[i];
            if (j == 2) c[2] = kSpecials[i], c[0] = kSpecials[(i + 3) % n];
        }
    return pixels;
}

}  // namespace testsupport
