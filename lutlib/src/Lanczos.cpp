#include "lutlib/ImageContainer.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>
#include <vector>

namespace {

constexpr double kLobes = 3.0;

double lanczos3(double x)
{
    x = std::fabs(x);
    if (x < 1e-12)
        return 1.0;
    if (x >= kLobes)
        return 0.0;
    const double px = std::numbers::pi * x;
    return kLobes * std::sin(px) * std::sin(px / kLobes) / (px * px);
}

// Precomputed filter for one axis: output i reads taps source indices (clamped to the picture)
// starting at index[i * taps], with weights summing to 1.
struct AxisFilter {
    int taps = 0;
    std::vector<std::uint32_t> index;
    std::vector<float> weight;
};

AxisFilter makeFilter(std::uint32_t srcSize, std::uint32_t dstSize)
{
    AxisFilter f;
    const double scale = double(dstSize) / double(srcSize);
    // Downscaling widens the kernel by 1/scale so that it also low-passes; upscaling keeps it.
    const double stretch = scale < 1.0 ? 1.0 / scale : 1.0;
    const double radius = kLobes * stretch;
    f.taps = static_cast<int>(std::ceil(2.0 * radius)) + 1;
    f.index.resize(std::size_t(dstSize) * f.taps);
    f.weight.resize(std::size_t(dstSize) * f.taps);

    std::vector<double> w(f.taps);
    for (std::uint32_t i = 0; i < dstSize; ++i) {
        // Pixel centres aligned: output centre i + 0.5 maps to source centre (i + 0.5) / scale.
        const double centre = (i + 0.5) / scale - 0.5;
        const long first = static_cast<long>(std::floor(centre - radius)) + 1;
        double sum = 0.0;
        for (int t = 0; t < f.taps; ++t) {
            w[t] = lanczos3((double(first + t) - centre) / stretch);
            sum += w[t];
        }
        for (int t = 0; t < f.taps; ++t) {
            const long s = std::clamp<long>(first + t, 0, long(srcSize) - 1);
            f.index[std::size_t(i) * f.taps + t] = static_cast<std::uint32_t>(s);
            f.weight[std::size_t(i) * f.taps + t] = static_cast<float>(w[t] / sum);
        }
    }
    return f;
}

} // namespace

void resampleLanczos3(const std::uint8_t* src, std::uint32_t srcW, std::uint32_t srcH,
                      std::uint8_t* dst, std::uint32_t dstW, std::uint32_t dstH)
{
    if (src == nullptr || dst == nullptr || srcW == 0 || srcH == 0 || dstW == 0 || dstH == 0)
        return;
    if (srcW == dstW && srcH == dstH) {
        std::memcpy(dst, src, std::size_t(srcW) * srcH * 4);
        return;
    }

    const AxisFilter fx = makeFilter(srcW, dstW);
    const AxisFilter fy = makeFilter(srcH, dstH);

    // Horizontal pass into a ring of `taps` filtered rows, computed when an output row first needs
    // them: the windows of consecutive output rows are contiguous and move forward, so each source
    // row is filtered once while memory stays at taps * dstW pixels whatever the picture height.
    // Rows stay in float so that the vertical pass rounds only once.
    const std::size_t rowFloats = std::size_t(dstW) * 4;
    std::vector<float> ring(std::size_t(fy.taps) * rowFloats);
    std::vector<long> ringRow(std::size_t(fy.taps), -1);
    const auto filteredRow = [&](std::uint32_t y) -> const float* {
        const std::size_t slot = y % std::uint32_t(fy.taps);
        float* out = ring.data() + slot * rowFloats;
        if (ringRow[slot] == long(y))
            return out;
        ringRow[slot] = long(y);
        const std::uint8_t* in = src + std::size_t(y) * srcW * 4;
        for (std::uint32_t x = 0; x < dstW; ++x) {
            const std::uint32_t* idx = &fx.index[std::size_t(x) * fx.taps];
            const float* wt = &fx.weight[std::size_t(x) * fx.taps];
            float acc[4] = {0, 0, 0, 0};
            for (int t = 0; t < fx.taps; ++t) {
                const std::uint8_t* p = in + std::size_t(idx[t]) * 4;
                for (int c = 0; c < 4; ++c)
                    acc[c] += wt[t] * p[c];
            }
            std::memcpy(out + std::size_t(x) * 4, acc, sizeof acc);
        }
        return out;
    };

    // Vertical pass, rounded to nearest and clamped (the negative lobes can overshoot).
    std::vector<float> acc(rowFloats);
    for (std::uint32_t y = 0; y < dstH; ++y) {
        std::fill(acc.begin(), acc.end(), 0.0f);
        const std::uint32_t* idx = &fy.index[std::size_t(y) * fy.taps];
        const float* wt = &fy.weight[std::size_t(y) * fy.taps];
        for (int t = 0; t < fy.taps; ++t) {
            const float* row = filteredRow(idx[t]);
            const float w = wt[t];
            for (std::size_t i = 0; i < acc.size(); ++i)
                acc[i] += w * row[i];
        }
        std::uint8_t* out = dst + std::size_t(y) * dstW * 4;
        for (std::size_t i = 0; i < acc.size(); ++i)
            out[i] = static_cast<std::uint8_t>(std::clamp(std::lround(acc[i]), 0L, 255L));
    }
}
