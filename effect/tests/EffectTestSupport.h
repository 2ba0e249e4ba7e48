#pragma once

// End-to-end test support: a host that has loaded the built bundle, pointed at the sample library
// generated for these tests, the looks (EffectLooks.h), and a reference grader that runs the
// pipeline in this process on the same library.

#include <gtest/gtest.h>
#include "lutlib/LibraryLayout.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <map>
#include <memory>
#include <sstream>
#include <string>

#include "EffectLooks.h"
#include "hosts/Host.h"
#include "lutlib/ParamLayout.h"
#include "lutlib/lut.h"
#include "pipeline/Pipeline.h"
#include "twtest/LogCapture.h"

#ifndef TW_BUNDLE_PATH
#error "TW_BUNDLE_PATH names the built bundle"
#endif
#ifndef TW_TEST_LIBRARY
#error "TW_TEST_LIBRARY names the generated sample library"
#endif

namespace efftest {

using namespace tw;

// Points the product (the bundle and this process's reference) at the test library. Each test
// runs in its own process, so the once-per-process library scan sees this root.
inline void useTestLibrary()
{
    ::setenv(tw::kLibraryRootVariable, TW_TEST_LIBRARY, 1);
}

// A host with the bundle loaded; `ready` also runs global, parameter and sequence setup.
inline std::unique_ptr<hosts::Host> makeHost(hosts::HostApp app = hosts::HostApp::AfterEffects, bool ready = true)
{
    useTestLibrary();
    hosts::HostOptions options;
    options.app = app;
    auto host = std::make_unique<hosts::Host>(options);
    host->loadBundle(TW_BUNDLE_PATH);
    if (ready) {
        EXPECT_EQ(host->globalSetup(), PF_Err_NONE);
        EXPECT_EQ(host->paramsSetup(), PF_Err_NONE);
        EXPECT_EQ(host->sequenceSetup(), PF_Err_NONE);
    }
    return host;
}

// The library as this process scans it (the same folder as the bundle's).
inline void scanReferenceLibrary()
{
    useTestLibrary();
    matchLUTs();
}

// Source pixels in world units (0..255, 0..65535 or floats): a spread over the whole channel
// range, floats also beyond 0..1 with NaN and infinities in the first row.
inline void fillPattern(hosts::World& world, unsigned seed)
{
    const hosts::PixelFormat format = world.format();
    std::uint32_t state = seed * 2654435761u + 1u;
    auto next = [&] {
        state = state * 1664525u + 1013904223u;
        return static_cast<float>(state >> 8) / 16777216.0f;  // 0..1
    };
    for (int y = 0; y < world.height(); ++y) {
        for (int x = 0; x < world.width(); ++x) {
            hosts::Pixel p;
            if (hosts::isFloat(format)) {
                p = {next() * 2.0f - 0.5f, next() * 2.0f - 0.5f, next() * 2.0f - 0.5f, next()};
            } else {
                const float top = hosts::bytesPerChannel(format) == 1 ? 255.0f : 65535.0f;
                p = {std::floor(next() * (top + 1)), std::floor(next() * (top + 1)), std::floor(next() * (top + 1)),
                     std::floor(next() * (top + 1))};
            }
            world.set(x, y, p);
        }
    }
    if (hosts::isFloat(format) && world.width() >= 4 && world.height() >= 1) {
        const float nan = std::numeric_limits<float>::quiet_NaN();
        const float inf = std::numeric_limits<float>::infinity();
        world.set(0, 0, {nan, 0.5f, 0.5f, 1.0f});
        world.set(1, 0, {inf, -inf, 0.5f, 1.0f});
        world.set(2, 0, {1.2f, -0.3f, 0.5f, nan});
        world.set(3, 0, {-0.0f, 1.0f, 0.0f, 0.25f});
    }
}

// The documented conversions between world units and the pipeline's floats.
inline rgba toPipeline(hosts::PixelFormat format, const hosts::Pixel& p)
{
    switch (hosts::bytesPerChannel(format)) {
    case 1:
        return {p.red / 255.0f, p.green / 255.0f, p.blue / 255.0f, p.alpha / 255.0f};
    case 2: {
        const float k = 1.0f / 32768.0f;
        return {p.red * k, p.green * k, p.blue * k, p.alpha * k};
    }
    default:
        return {p.red, p.green, p.blue, p.alpha};
    }
}

inline float toWorldChannel(hosts::PixelFormat format, float v)
{
    if (hosts::isFloat(format)) {
        return v;
    }
    const float scale = hosts::fullScale(format);
    const float c = !(v > 0.0f) ? 0.0f : (v >= 1.0f ? 1.0f : v);  // NaN counts as 0
    return std::trunc(c * scale + 0.5f);
}

inline hosts::Pixel toWorld(hosts::PixelFormat format, const rgba& c)
{
    return {toWorldChannel(format, c.red), toWorldChannel(format, c.green), toWorldChannel(format, c.blue),
            toWorldChannel(format, c.alpha)};
}

inline bool sameChannel(float a, float b)
{
    return (std::isnan(a) && std::isnan(b)) || a == b;
}

inline bool samePixel(const hosts::Pixel& a, const hosts::Pixel& b)
{
    return sameChannel(a.red, b.red) && sameChannel(a.green, b.green) && sameChannel(a.blue, b.blue) &&
           sameChannel(a.alpha, b.alpha);
}

inline std::string describe(const hosts::Pixel& p)
{
    std::ostringstream out;
    out << '(' << p.red << ", " << p.green << ", " << p.blue << ", " << p.alpha << ')';
    return out.str();
}

// Expects every destination pixel inside `area` (width x height from the origin) to be
// processPixel of the converted source pixel, converted back. The reference runs the same
// pipeline code on the same inputs, so results must be identical, not merely close.
inline void expectGraded(const hosts::World& source, const hosts::World& destination, const PluginParams& record,
                         int width, int height)
{
    RenderParams params;
    preprocessParams(record, destination.width(), destination.height(), params);
    int mismatches = 0;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const rgba in = toPipeline(source.format(), source.get(x, y));
            const rgba out = processPixel(in, params, x, y, destination.width(), destination.height(), false);
            const hosts::Pixel expected = toWorld(destination.format(), out);
            const hosts::Pixel actual = destination.get(x, y);
            if (!samePixel(expected, actual) && ++mismatches <= 5) {
                ADD_FAILURE() << hosts::formatName(destination.format()) << " pixel (" << x << ", " << y
                              << "): expected " << describe(expected) << ", got " << describe(actual);
            }
        }
    }
    EXPECT_EQ(mismatches, 0);
}

inline void expectGraded(const hosts::World& source, const hosts::World& destination, const PluginParams& record)
{
    expectGraded(source, destination, record, destination.width(), destination.height());
}

}  // namespace efftest
