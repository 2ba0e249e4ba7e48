#pragma once

// End-to-end test support: a host that has loaded the built bundle, pointed at the sample library
// generated for these tests, and a reference grader that runs the pipeline in this process on
// the same library.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <map>
#include <memory>
#include <sstream>
#include <string>

#include "hosts/Host.h"
#include "lutlib/ParamLayout.h"
#include "lutlib/lut.h"
#include "pipeline/Pipeline.h"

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
    ::setenv("TINTWELL_LIBRARY_ROOT", TW_TEST_LIBRARY, 1);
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

inline const LUTCategory& category(const std::string& name)
{
    static const LUTCategory none;
    const auto found = g_lutCategories.find(name);
    return found != g_lutCategories.end() ? found->second : none;
}

// The entry at `position` (key order) of a category.
inline LUT entryAt(const std::string& name, int position)
{
    std::string key;
    return getLUTByIndex(name, position, key);
}

// The record the effect should read from a fresh instance's defaults.
inline PluginParams defaultRecord()
{
    PluginParams p;
    p.gamutLimitRed = p.gamutLimitGreen = p.gamutLimitBlue = 1.0f;
    const float printerLights[4] = {1, 0, 0, 0};
    const float zero[4] = {0, 0, 0, 0};
    const float one[4] = {1, 1, 1, 1};
    std::copy(std::begin(printerLights), std::end(printerLights), p.printerLights);
    std::copy(std::begin(zero), std::end(zero), p.lift);
    std::copy(std::begin(one), std::end(one), p.gamma);
    std::copy(std::begin(one), std::end(one), p.gain);
    std::copy(std::begin(one), std::end(one), p.cmy);
    p.printerLightsEnabled = p.liftEnabled = p.gammaEnabled = p.gainEnabled = p.cmyEnabled = true;
    p.pushPull = 1;
    p.pushPullEnabled = p.temperatureEnabled = p.saturationEnabled = true;
    p.negativeIntensity = p.contrastIntensity = p.printIntensity = 0.5f;
    p.negativeEnabled = p.contrastEnabled = p.crunchEnabled = p.printEnabled = true;
    p.globalBlend = 1;
    p.globalBlendEnabled = true;
    // "Output Profile" preselects the entry with the default uid.
    const int odt = getLUTIndexByUID("g_outProfileLUTs", kDefaultOutputProfileUID);
    if (odt >= 0) {
        const LUT lut = getLUTByIndex("g_outProfileLUTs", odt, p.odtName);
        p.odtFile = lut.file;
    }
    // "PP Options" at 0 is position -1, which the lookup answers with the last entry.
    const LUT post = entryAt("g_postProcessLUT", -1);
    p.postFile = post.file;
    p.postUID = post.uid;
    return p;
}

}  // namespace efftest

namespace efftest {

// Looks: how a test sets them in the host, and the record the effect should read from them.
struct Look {
    const char* name;
    void (*apply)(hosts::ParamSet& params);
    PluginParams (*record)();
};

inline void setFour(hosts::ParamSet& p, int first, double a, double b, double c, double d)
{
    p.setValue(first, a);
    p.setValue(first + 1, b);
    p.setValue(first + 2, c);
    p.setValue(first + 3, d);
}

inline void copyFour(float (&out)[4], double a, double b, double c, double d)
{
    out[0] = static_cast<float>(a);
    out[1] = static_cast<float>(b);
    out[2] = static_cast<float>(c);
    out[3] = static_cast<float>(d);
}

// Every stage on, every library stage on its first entry.
inline void applyFullLook(hosts::ParamSet& p)
{
    p.setValue(kParamInputProfile, 3);
    p.setValue(kParamGamutRedOn, 1);
    p.setValue(kParamGamutRed, 50);
    p.setValue(kParamGamutGreenOn, 1);
    p.setValue(kParamGamutGreen, 37.5);
    p.setValue(kParamGamutBlueOn, 1);
    p.setValue(kParamGamutBlue, 80);
    setFour(p, kParamPrinterLightsAll, 0.5, 0.1, -0.05, 0.02);
    setFour(p, kParamLift, 0.02, 0.01, -0.01, 0.0);
    setFour(p, kParamGamma, 1.1, 0.95, 1.05, 1.0);
    setFour(p, kParamGain, 1.1, 0.9, 1.0, 1.05);
    setFour(p, kParamCmy, 1.0, 0.95, 1.05, 1.0);
    p.setValue(kParamPushPull, 1.2);
    p.setValue(kParamTemperature, 750);
    p.setValue(kParamSaturation, 0.3);
    p.setValue(kParamNegative, getLUTIndexByName("g_negativeOptions", "Negative Stock") + 3);
    p.setValue(kParamNegativeStock, 3);
    p.setValue(kParamNegativeIntensity, 0.7);
    p.setValue(kParamContrastOption, 3);
    p.setValue(kParamContrastIntensity, 0.6);
    p.setValue(kParamCrunch, 0.4);
    p.setValue(kParamPrintStock, 3);
    p.setValue(kParamPrintIntensity, 0.8);
    p.setValue(kParamEnablePost, 1);
    p.setValue(kParamPostOptions, 1);
    p.setValue(kParamPostIntensity, 0.6);
    p.setValue(kParamGlobalBlend, 0.9);
}

inline PluginParams fullLookRecord()
{
    PluginParams p = defaultRecord();
    p.idtFile = entryAt("g_idtProfileLUTs", 0).file;
    p.gamutLimitRedEnabled = p.gamutLimitGreenEnabled = p.gamutLimitBlueEnabled = true;
    p.gamutLimitRed = 0.5f;
    p.gamutLimitGreen = 0.375f;
    p.gamutLimitBlue = 0.8f;
    copyFour(p.printerLights, 0.5, 0.1, -0.05, 0.02);
    copyFour(p.lift, 0.02, 0.01, -0.01, 0.0);
    copyFour(p.gamma, 1.1, 0.95, 1.05, 1.0);
    copyFour(p.gain, 1.1, 0.9, 1.0, 1.05);
    copyFour(p.cmy, 1.0, 0.95, 1.05, 1.0);
    p.pushPull = 1.2f;
    p.temperature = 750;
    p.saturation = 0.3f;
    p.negativeFile = entryAt("g_negativeLutNames", 0).file;
    p.negativeIntensity = 0.7f;
    p.contrastFile = entryAt("g_contrastLUTs", 0).file;
    p.contrastIntensity = 0.6f;
    p.crunch = 0.4f;
    p.printFile = entryAt("g_printLutNames", 0).file;
    p.printIntensity = 0.8f;
    p.postEnabled = true;
    p.postFile = entryAt("g_postProcessLUT", 0).file;
    p.postIntensity = 0.6f;
    p.globalBlend = 0.9f;
    return p;
}

// Test pictures: the lightness ramp with the zones LUT and its guide (position-dependent pixels).
inline void applyPictures(hosts::ParamSet& p)
{
    p.setValue(kParamLightnessRamp, 1);
    p.setValue(kParamVarnelZones, 1);
    p.setValue(kParamVarnelZonesGuide, 1);
}

inline PluginParams picturesRecord()
{
    PluginParams p = defaultRecord();
    p.showLightnessRamp = p.showZones = p.showZonesGuide = true;
    return p;
}

// Out-of-range results: the blend past 1 pushes the graded channels beyond 0..1 (red graded to 0
// goes below 0, bright green and blue above 1); no output profile.
inline void applyOverdrive(hosts::ParamSet& p)
{
    p.setValue(kParamOutputProfile, 1);
    setFour(p, kParamGain, 2, 0, 1, 1);
    p.setValue(kParamGlobalBlend, 1.5);
}

inline PluginParams overdriveRecord()
{
    PluginParams p = defaultRecord();
    p.odtName.clear();
    p.odtFile.clear();
    copyFour(p.gain, 2, 0, 1, 1);
    p.globalBlend = 1.5f;
    return p;
}

inline void applyDefaults(hosts::ParamSet&) {}

inline const Look kLooks[] = {
    {"default", &applyDefaults, &defaultRecord},
    {"full", &applyFullLook, &fullLookRecord},
    {"pictures", &applyPictures, &picturesRecord},
    {"overdrive", &applyOverdrive, &overdriveRecord},
};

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
