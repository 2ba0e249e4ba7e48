#pragma once

// Helpers of the Util tests: death-test logging and byte fixtures, with the shared temporary
// folders and log capture.

#include "twtest/LogCapture.h"
#include "twtest/TempDir.h"

#include <gtest/gtest.h>
#include <spdlog/sinks/stdout_sinks.h>
#include <spdlog/spdlog.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <random>
#include <string>
#include <vector>

namespace kst::test {

using twtest::LogCapture;
using twtest::TempDir;

// For death tests: the child logs "[level] message" lines to stderr, where gtest looks.
inline void LogToStderr()
{
    auto logger = std::make_shared<spdlog::logger>(
        "stderr", std::make_shared<spdlog::sinks::stderr_sink_mt>());
    logger->set_pattern("[%l] %v");
    spdlog::set_default_logger(std::move(logger));
}

// Escapes ERE metacharacters so that a literal message can be embedded in a death-test regex.
inline std::string RegexEscape(const std::string& text)
{
    std::string out;
    for (const char c : text) {
        if (std::string_view("\\^$.|?*+()[]{}").find(c) != std::string_view::npos)
            out.push_back('\\');
        out.push_back(c);
    }
    return out;
}

inline std::vector<std::byte> RandomBytes(std::size_t size, unsigned seed)
{
    std::mt19937 rng(seed);
    std::vector<std::byte> bytes(size);
    for (auto& b : bytes)
        b = std::byte(rng() & 0xFF);
    return bytes;
}

inline std::vector<std::byte> ToBytes(std::string_view text)
{
    const auto* p = reinterpret_cast<const std::byte*>(text.data());
    return {p, p + text.size()};
}

// A smooth film-like 3D LUT (red fastest): channel cross-talk followed by an S-shaped curve.
inline std::vector<std::array<float, 3>> FilmLikeLUT(int points)
{
    std::vector<std::array<float, 3>> table;
    table.reserve(std::size_t(points) * points * points);
    const auto curve = [](double x) {
        x = std::clamp(x, 0.0, 1.0);
        const double a = std::pow(x, 1.6);
        return 0.02 + 0.95 * a / (a + std::pow(1.0 - x, 1.6));
    };
    for (int b = 0; b < points; ++b)
        for (int g = 0; g < points; ++g)
            for (int r = 0; r < points; ++r) {
                const double R = double(r) / (points - 1), G = double(g) / (points - 1),
                             B = double(b) / (points - 1);
                table.push_back({float(curve(0.88 * R + 0.09 * G + 0.03 * B)),
                                 float(curve(0.05 * R + 0.90 * G + 0.05 * B) * 0.98),
                                 float(curve(0.02 * R + 0.10 * G + 0.88 * B) * 0.95 + 0.01)});
            }
    return table;
}

inline std::vector<std::byte> AsBytes(const std::vector<std::array<float, 3>>& values)
{
    const auto* p = reinterpret_cast<const std::byte*>(values.data());
    return {p, p + values.size() * sizeof(values[0])};
}

} // namespace kst::test
