#pragma once

// Fixtures for the GPU path tests: a library root holding the kernel library, GPU frames in the
// hosts' BGRA float and half-float layouts, and synthetic looks whose tables are drawn in code.

#include <gpu/Compute.h>
#include <lutlib/LibraryLayout.h>
#include <gpu/Half.h>

#include "pipeline/Pipeline.h"
#include "pipeline/RenderParams.h"
#include "twtest/Environment.h"
#include "twtest/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace gputest {

namespace fs = std::filesystem;

// A library root with the built kernel library installed under its name in the library.
struct KernelRoot {
    KernelRoot() : scope(tw::kLibraryRootVariable, dir.path().string())
    {
        fs::copy_file(TINTWELL_KERNEL_LIBRARY, dir / tw::kKernelFileName);
    }
    twtest::TempDir dir;
    twtest::ScopedEnv scope;
};

enum class PixelKind { Float32, Half16 };

inline const char* kindName(PixelKind k) { return k == PixelKind::Float32 ? "32-bit float" : "16-bit half"; }

// A GPU frame: width x height pixels of four channels stored blue, green, red, alpha, rows of
// `pitch` pixels, in a buffer of the device.
class GpuFrame {
public:
    GpuFrame(gpu::Device& device, PixelKind kind, int width, int height, int pitch)
        : m_kind(kind), m_width(width), m_height(height), m_pitch(pitch),
          m_buffer(device.newBuffer(static_cast<std::size_t>(pitch) * height * pixelBytes(),
                                    gpu::ResourceStorageModeShared))
    {
    }

    std::size_t pixelBytes() const { return m_kind == PixelKind::Float32 ? 16 : 8; }
    std::size_t rowBytes() const { return static_cast<std::size_t>(m_pitch) * pixelBytes(); }
    gpu::Buffer* buffer() const { return m_buffer.get(); }
    int width() const { return m_width; }
    int height() const { return m_height; }
    int pitch() const { return m_pitch; }
    PixelKind kind() const { return m_kind; }

    // Pixel (x, y) of the storage, padding columns included (x < pitch).
    rgba get(int x, int y) const
    {
        const std::size_t element = static_cast<std::size_t>(y) * m_pitch + x;
        if (m_kind == PixelKind::Float32) {
            const float* f = static_cast<const float*>(m_buffer->contents()) + 4 * element;
            return rgba{f[2], f[1], f[0], f[3]};
        }
        const auto* h = static_cast<const std::uint16_t*>(m_buffer->contents()) + 4 * element;
        return rgba{gpu::halfToFloat(h[2]), gpu::halfToFloat(h[1]), gpu::halfToFloat(h[0]),
                    gpu::halfToFloat(h[3])};
    }

    // Stores the pixel as the frame's format holds it (half frames round to half).
    void set(int x, int y, const rgba& c)
    {
        const std::size_t element = static_cast<std::size_t>(y) * m_pitch + x;
        if (m_kind == PixelKind::Float32) {
            float* f = static_cast<float*>(m_buffer->contents()) + 4 * element;
            f[0] = c.blue, f[1] = c.green, f[2] = c.red, f[3] = c.alpha;
            return;
        }
        auto* h = static_cast<std::uint16_t*>(m_buffer->contents()) + 4 * element;
        h[0] = gpu::floatToHalf(c.blue), h[1] = gpu::floatToHalf(c.green);
        h[2] = gpu::floatToHalf(c.red), h[3] = gpu::floatToHalf(c.alpha);
    }

    void fillBytes(std::uint8_t value) { std::memset(m_buffer->contents(), value, m_buffer->length()); }

    std::vector<std::uint8_t> bytes() const
    {
        const auto* b = static_cast<const std::uint8_t*>(m_buffer->contents());
        return std::vector<std::uint8_t>(b, b + m_buffer->length());
    }

private:
    PixelKind m_kind;
    int m_width, m_height, m_pitch;
    std::shared_ptr<gpu::Buffer> m_buffer;
};

// A varied source: smooth ramps over the frame, plus out-of-range, NaN and infinite pixels in the
// first row.
inline rgba sourcePixel(int x, int y, int width, int height)
{
    const float u = (x + 0.5f) / width, v = (y + 0.5f) / std::max(height, 1);
    rgba c{u, v, 0.5f * (u + v), 0.25f + 0.5f * u};
    if (y == 0) {
        switch (x) {
        case 0: return rgba{-0.2f, 1.3f, 0.5f, 1.0f};
        case 1: return rgba{2.0f, -1.0f, 0.0f, 0.5f};
        case 2: return rgba{std::nanf(""), 0.5f, 0.5f, 1.0f};
        case 3: return rgba{INFINITY, 0.25f, -INFINITY, 1.0f};
        case 4: return rgba{1.0f, 1.0f, 1.0f, 1.0f};
        case 5: return rgba{0.0f, 0.0f, 0.0f, 0.0f};
        default: break;
        }
    }
    return c;
}

inline void fillSource(GpuFrame& frame)
{
    for (int y = 0; y < frame.height(); ++y)
        for (int x = 0; x < frame.width(); ++x) frame.set(x, y, sourcePixel(x, y, frame.width(), frame.height()));
}

// Distance allowed between the GPU result and the CPU result for one channel. 32-bit: the kernel
// runs the same arithmetic (same header, no contraction, same libm), so 1e-5 is ample. Half:
// the result is rounded once to half precision, half an ulp (2^-11 relative, 2^-25 absolute for
// subnormals); one full ulp is allowed.
inline bool channelMatches(float gpuValue, float cpuValue, PixelKind kind)
{
    if (std::isnan(cpuValue) || std::isnan(gpuValue)) return std::isnan(cpuValue) && std::isnan(gpuValue);
    if (std::isinf(cpuValue) || std::isinf(gpuValue)) return gpuValue == cpuValue;
    if (kind == PixelKind::Half16 && std::fabs(cpuValue) >= 65520.0f) return std::isinf(gpuValue);
    const float tolerance = kind == PixelKind::Float32
                                ? 1e-5f
                                : std::max(std::fabs(cpuValue) * 0x1p-10f, 0x1p-24f);
    return std::fabs(gpuValue - cpuValue) <= tolerance;
}

// Expects every pixel of `result` to equal processPixel on the source pixel as the frame holds
// it, and the padding columns of `result` to be untouched (equal to `before`).
inline void expectMatchesCpu(const GpuFrame& source, const GpuFrame& result, const RenderParams& params,
                             const std::vector<std::uint8_t>& before, const std::string& what)
{
    int mismatches = 0;
    for (int y = 0; y < result.height(); ++y)
        for (int x = 0; x < result.width(); ++x) {
            const rgba cpu = processPixel(source.get(x, y), params, x, y, result.width(), result.height(), false);
            const rgba got = result.get(x, y);
            const float c[4] = {cpu.red, cpu.green, cpu.blue, cpu.alpha};
            const float g[4] = {got.red, got.green, got.blue, got.alpha};
            for (int k = 0; k < 4; ++k)
                if (!channelMatches(g[k], c[k], result.kind()) && ++mismatches <= 5)
                    ADD_FAILURE() << what << ": pixel (" << x << ", " << y << ") channel " << k
                                  << " gpu " << g[k] << " cpu " << c[k];
        }
    EXPECT_EQ(mismatches, 0) << what;
    const std::vector<std::uint8_t> after = result.bytes();
    for (int y = 0; y < result.height(); ++y) {
        const std::size_t from = y * result.rowBytes() + result.width() * result.pixelBytes();
        const std::size_t to = (y + 1) * result.rowBytes();
        ASSERT_TRUE(std::equal(after.begin() + from, after.begin() + to, before.begin() + from))
            << what << ": padding of row " << y << " was written";
    }
}

// Tables and pictures of a synthetic look, drawn in code: smooth film-like cubes with channel
// cross-talk, an S-shaped contrast curve, a test picture and a zones guide with transparent and
// opaque areas.
class SyntheticLook {
public:
    SyntheticLook(int width, int height)
        : m_width(width), m_height(height),
          m_gamut{cube(9, 0.02f, 0.0f), cube(7, 0.0f, 0.03f), cube(5, 0.01f, 0.01f)},
          m_idt(cube(17, 0.05f, 0.02f)), m_negative(cube(13, -0.04f, 0.06f)),
          m_print(cube(11, 0.07f, -0.03f)), m_post(cube(9, 0.03f, 0.05f)), m_odt(cube(17, -0.02f, 0.01f)),
          m_zones(cube(5, 0.2f, -0.1f)), m_contrast(curve(33)), m_testImage(picture(false)),
          m_zonesGuide(picture(true))
    {
    }

    // Every stage neutral, no tables.
    static RenderParams neutral()
    {
        RenderParams p{};
        for (int c = 0; c < 3; ++c) {
            p.gamma[c] = 1.0f;
            p.gain[c] = 1.0f;
            p.temperature[c] = 1.0f;
            p.cmy[c] = 1.0f;
        }
        p.pushPull = 1.0f;
        p.globalBlend = 1.0f;
        return p;
    }

    // Every table stage on (three gamut limits, input and output profiles, contrast, negative,
    // print, post-processing, zones) with the zones guide, and every closed-form stage away from
    // neutral. With `testImage`, the test picture replaces the source.
    RenderParams full(bool testImage = false) const
    {
        RenderParams p{};
        const float lift[3] = {0.02f, -0.01f, 0.03f}, gamma[3] = {1.1f, 0.9f, 1.05f},
                    gain[3] = {1.05f, 0.95f, 1.1f}, temperature[3] = {1.035f, 0.995f, 0.93f},
                    lights[3] = {0.01f, -0.02f, 0.0f}, cmy[3] = {0.9f, 1.05f, 1.0f},
                    gamut[3] = {0.3f, 0.6f, 0.0f};
        for (int c = 0; c < 3; ++c) {
            p.lift[c] = lift[c], p.gamma[c] = gamma[c], p.gain[c] = gain[c];
            p.temperature[c] = temperature[c], p.printerLights[c] = lights[c], p.cmy[c] = cmy[c];
            p.gamutLimit[c] = gamut[c];
            p.gamutLimitLUT[c] = m_gamut[c].table.data();
            p.gamutLimitSize[c] = m_gamut[c].size;
        }
        p.saturation = 0.3f;
        p.pushPull = 1.2f;
        p.crunch = 0.4f;
        p.globalBlend = 0.8f;
        p.idtLUT = m_idt.table.data(), p.idtSize = m_idt.size;
        p.contrastLUT = m_contrast.table.data(), p.contrastSize = m_contrast.size;
        p.contrastIntensity = 0.6f;
        p.negativeLUT = m_negative.table.data(), p.negativeSize = m_negative.size;
        p.negativeIntensity = 0.7f;
        p.printLUT = m_print.table.data(), p.printSize = m_print.size;
        p.printIntensity = 0.5f;
        p.postLUT = m_post.table.data(), p.postSize = m_post.size;
        p.postIntensity = 0.4f;
        p.odtLUT = m_odt.table.data(), p.odtSize = m_odt.size;
        p.zonesLUT = m_zones.table.data(), p.zonesSize = m_zones.size;
        p.zonesGuideImage = m_zonesGuide.data();
        p.zonesGuideImageSize = static_cast<std::uint32_t>(m_zonesGuide.size());
        if (testImage) {
            p.testImage = m_testImage.data();
            p.testImageSize = static_cast<std::uint32_t>(m_testImage.size());
        }
        return p;
    }

private:
    struct Table {
        std::vector<float> table;
        std::uint32_t size;
    };

    // A smooth toe-and-shoulder curve per channel with cross-talk `mix` and a tint.
    static Table cube(std::uint32_t n, float mix, float tint)
    {
        Table t{std::vector<float>(std::size_t{3} * n * n * n), n};
        for (std::uint32_t b = 0; b < n; ++b)
            for (std::uint32_t g = 0; g < n; ++g)
                for (std::uint32_t r = 0; r < n; ++r) {
                    const float in[3] = {float(r) / (n - 1), float(g) / (n - 1), float(b) / (n - 1)};
                    const std::size_t i = 3 * (r + g * n + std::size_t{b} * n * n);
                    for (int c = 0; c < 3; ++c) {
                        const float v = in[c] * (1.0f - mix) + in[(c + 1) % 3] * mix;
                        const float s = v * v * (3.0f - 2.0f * v);  // smoothstep
                        t.table[i + c] = std::clamp(0.5f * (v + s) + tint * (c - 1), 0.0f, 1.0f);
                    }
                }
        return t;
    }

    static Table curve(std::uint32_t n)
    {
        Table t{std::vector<float>(std::size_t{3} * n), n};
        for (std::uint32_t i = 0; i < n; ++i) {
            const float v = float(i) / (n - 1);
            for (int c = 0; c < 3; ++c) t.table[3 * i + c] = std::pow(v, 1.0f + 0.1f * c) * (1.0f - 0.05f * c);
        }
        return t;
    }

    // RGBA8 at the frame's size: colour ramps; the guide is transparent except for bands.
    std::vector<std::uint8_t> picture(bool guide) const
    {
        std::vector<std::uint8_t> px(static_cast<std::size_t>(m_width) * m_height * 4);
        for (int y = 0; y < m_height; ++y)
            for (int x = 0; x < m_width; ++x) {
                std::uint8_t* p = &px[4 * (static_cast<std::size_t>(y) * m_width + x)];
                p[0] = static_cast<std::uint8_t>(255 * x / std::max(m_width - 1, 1));
                p[1] = static_cast<std::uint8_t>(255 * y / std::max(m_height - 1, 1));
                p[2] = static_cast<std::uint8_t>((x * 7 + y * 13) & 0xff);
                p[3] = guide ? ((x / 8) % 3 == 0 ? (x % 2 ? 255 : 1) : 0) : 255;
            }
        return px;
    }

    int m_width, m_height;
    std::array<Table, 3> m_gamut;
    Table m_idt, m_negative, m_print, m_post, m_odt, m_zones, m_contrast;
    std::vector<std::uint8_t> m_testImage, m_zonesGuide;
};

}  // namespace gputest
