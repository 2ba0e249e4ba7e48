// Frames rendered at once through the host with different looks, sizes and pixel formats (the
// LUT cache, the picture cache, the archive and the GPU dispatch all contended):
// every frame equals its single-threaded reference bit for bit, and a frame rendered with one
// iterator thread equals the same frame rendered with several.
//
// The references come from a second instance of the effect (a copy of the bundle file, so the
// loader maps it separately with process-wide state of its own), rendered one frame at a time
// before the contended renders start: the contended renders begin on cold caches, and a fault in
// the first, racing loads cannot hide in the references.

#include "hosts/Host.h"
#include "lutlib/LibraryLayout.h"
#include "lutlib/ParamLayout.h"
#include "twtest/TempDir.h"

#include <mklibrary/SampleLibrary.h>

#include <gpu/Compute.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#ifndef TW_BUNDLE_PATH
#error "TW_BUNDLE_PATH names the built bundle"
#endif

namespace {

using hosts::PixelFormat;
using hosts::World;
using namespace tw;

struct Look {
    const char* name;
    std::function<void(hosts::ParamSet&)> apply;
};

void setFour(hosts::ParamSet& p, int first, double a, double b, double c, double d)
{
    p.setValue(first, a);
    p.setValue(first + 1, b);
    p.setValue(first + 2, c);
    p.setValue(first + 3, d);
}

// Library stages on several entries, closed-form stages, and the test pictures at frame size.
const Look kLooks[] = {
    {"defaults", [](hosts::ParamSet&) {}},
    {"graded",
     [](hosts::ParamSet& p) {
         p.setValue(kParamInputProfile, 3);
         p.setValue(kParamGamutRedOn, 1);
         p.setValue(kParamGamutRed, 50);
         p.setValue(kParamGamutBlueOn, 1);
         p.setValue(kParamGamutBlue, 80);
         setFour(p, kParamPrinterLightsAll, 0.5, 0.1, -0.05, 0.02);
         setFour(p, kParamLift, 0.02, 0.01, -0.01, 0.0);
         setFour(p, kParamGamma, 1.1, 0.95, 1.05, 1.0);
         setFour(p, kParamGain, 1.1, 0.9, 1.0, 1.05);
         p.setValue(kParamSaturation, 0.3);
         p.setValue(kParamNegative, 3);
         for (const int stock : {kParamZoruvavi, kParamMajor, kParamMinor, kParamNegativeStock,
                                 kParamNegativeStockGen2, kParamPhotoStock})
             p.setValue(stock, 3);
         p.setValue(kParamNegativeIntensity, 0.7);
         p.setValue(kParamContrastOption, 3);
         p.setValue(kParamCrunch, 0.4);
         p.setValue(kParamPrintStock, 3);
         p.setValue(kParamEnablePost, 1);
         p.setValue(kParamGlobalBlend, 0.9);
     }},
    {"other stocks",
     [](hosts::ParamSet& p) {
         p.setValue(kParamInputProfile, 4);
         p.setValue(kParamGamutGreenOn, 1);
         p.setValue(kParamGamutGreen, 30);
         p.setValue(kParamNegative, 4);
         for (const int stock : {kParamZoruvavi, kParamMajor, kParamMinor, kParamNegativeStock,
                                 kParamNegativeStockGen2, kParamPhotoStock})
             p.setValue(stock, 4);
         p.setValue(kParamContrastOption, 4);
         p.setValue(kParamPrintStock, 4);
         p.setValue(kParamTemperature, -900);
         p.setValue(kParamPushPull, 1.3);
     }},
    {"zones pictures",
     [](hosts::ParamSet& p) {
         p.setValue(kParamLightnessRamp, 1);
         p.setValue(kParamVarnelZones, 1);
         p.setValue(kParamVarnelZonesGuide, 1);
     }},
    {"tone map",
     [](hosts::ParamSet& p) {
         p.setValue(kParamTonemap, 1);
         p.setValue(kParamSaturation, -0.5);
         p.setValue(kParamPrintStock, 3);
     }},
    {"saturation ramp",
     [](hosts::ParamSet& p) {
         p.setValue(kParamSaturationRamp, 1);
         p.setValue(kParamOutputProfile, 1);
     }},
};

struct Frame {
    std::string what;
    hosts::ParamSet params;
    PixelFormat format;
    hosts::RenderPath path;
    int width;
    int height;
    std::unique_ptr<World> source;
    std::unique_ptr<World> reference;
};

std::vector<std::uint8_t> bytesOf(const World& w)
{
    const auto* p = reinterpret_cast<const std::uint8_t*>(w.bytes().data());
    return std::vector<std::uint8_t>(p, p + w.bytes().size());
}

// Deterministic source pixels over the whole channel range (floats also beyond 0..1).
void fillSource(World& world, unsigned seed)
{
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    const bool isFloat = hosts::isFloat(world.format());
    const float top = isFloat ? 1.0f : hosts::fullScale(world.format());
    for (int y = 0; y < world.height(); ++y)
        for (int x = 0; x < world.width(); ++x) {
            const auto channel = [&] { return isFloat ? unit(random) * 1.6f - 0.3f : std::floor(unit(random) * top); };
            world.set(x, y, {channel(), channel(), channel(), isFloat ? unit(random) : top});
        }
}

class FrameStress : public testing::Test {
protected:
    void SetUp() override
    {
        mklibrary::SampleLibraryOptions options;
        options.lutSize = 9;
        options.curveSize = 64;
        options.cubeSize = 9;
        options.kernelLibrary = TW_KERNEL_LIBRARY;
        m_device = gpu::Device::create();
        m_queue = m_device->newCommandQueue();
        mklibrary::makeSampleLibrary(m_dir.path(), options);
        ::setenv(tw::kLibraryRootVariable, m_dir.path().c_str(), 1);

        const std::filesystem::path copy = m_bundleCopyDir.path() / std::filesystem::path(TW_BUNDLE_PATH).filename();
        std::filesystem::copy_file(TW_BUNDLE_PATH, copy);
        m_host = startHost(TW_BUNDLE_PATH);
        m_referenceHost = startHost(copy);
        // Two instances, not one bundle loaded twice.
        EXPECT_NE(m_host->bundleSymbol("PluginMain"), m_referenceHost->bundleSymbol("PluginMain"));
    }

    std::unique_ptr<hosts::Host> startHost(const std::filesystem::path& bundle) const
    {
        auto host = std::make_unique<hosts::Host>();
        host->loadBundle(bundle);
        EXPECT_EQ(host->globalSetup(), PF_Err_NONE);
        EXPECT_EQ(host->paramsSetup(), PF_Err_NONE);
        EXPECT_EQ(host->sequenceSetup(), PF_Err_NONE);
        host->options().gpuFramework = PF_GPU_Framework_METAL;
        host->options().gpuDevice = m_device.get();
        host->options().gpuCommandQueue = m_queue.get();
        return host;
    }

    // CPU frames of every look, size and format; with `gpu`, GPU frames join them.
    std::vector<Frame> frames(bool gpu) const
    {
        struct Size {
            int width, height;
        };
        const Size sizes[] = {{96, 64}, {61, 37}, {128, 72}};
        const PixelFormat formats[] = {PixelFormat::ARGB8, PixelFormat::ARGB16, PixelFormat::ARGBFloat,
                                       PixelFormat::BGRAFloat, PixelFormat::BGRA8};
        std::vector<Frame> out;
        const int lookCount = int(std::size(kLooks));
        for (int i = 0; i < lookCount + 2; ++i) {
            const Look& look = kLooks[i % lookCount];
            Frame f{look.name, m_host->paramsSnapshot(), formats[i % 5], hosts::RenderPath::Smart,
                    sizes[i % 3].width, sizes[i % 3].height, nullptr, nullptr};
            look.apply(f.params);
            out.push_back(std::move(f));
        }
        for (int i = 0; gpu && i < 3; ++i) {
            const Look& look = kLooks[(2 * i + 1) % lookCount];
            Frame f{std::string("GPU ") + look.name, m_host->paramsSnapshot(), PixelFormat::GPUBGRAFloat,
                    hosts::RenderPath::SmartGPU, sizes[i].width, sizes[i].height, nullptr, nullptr};
            look.apply(f.params);
            out.push_back(std::move(f));
        }
        for (std::size_t i = 0; i < out.size(); ++i) {
            Frame& f = out[i];
            f.what += " " + std::string(hosts::formatName(f.format)) + " " + std::to_string(f.width) + "x" +
                      std::to_string(f.height);
            f.source = std::make_unique<World>(f.format, f.width, f.height);
            fillSource(*f.source, unsigned(i + 1));
        }
        return out;
    }

    // Renders `frame` through `host` into a fresh world (padding and untouched pixels at a known
    // value).
    std::unique_ptr<World> render(hosts::Host& host, const Frame& frame, PF_Err* error) const
    {
        auto destination = std::make_unique<World>(frame.format, frame.width, frame.height);
        destination->fillBytes(std::byte{0x5A});
        hosts::RenderOptions options;
        options.path = frame.path;
        options.params = &frame.params;
        *error = host.renderFrame(*frame.source, *destination, options);
        if (frame.path == hosts::RenderPath::SmartGPU)
            m_gpuRenders.fetch_add(1);
        return destination;
    }

    // Every GPU frame really ran the kernel (a frame left untouched would equal its reference too).
    void expectEveryGpuFrameDispatched() const
    {
        EXPECT_EQ(m_device->counters().dispatches, std::uint64_t(m_gpuRenders.load()))
            << "GPU frames rendered without running the kernel";
    }

    // References from the second instance, one frame at a time; then `work` on several threads at
    // once, several rounds (the first on cold caches, so the first loads race too): every frame
    // equals its reference.
    void expectConcurrentFramesEqualReferences(std::vector<Frame>& work)
    {
        m_referenceHost->options().iteratorThreads = 1;
        for (Frame& f : work) {
            PF_Err err = PF_Err_NONE;
            f.reference = render(*m_referenceHost, f, &err);
            ASSERT_EQ(err, PF_Err_NONE) << f.what;
        }

        constexpr int kThreads = 4;
        constexpr int kRounds = 2;
        using Bytes = std::vector<std::uint8_t>;
        // results[round][thread][frame]
        std::vector<std::vector<std::vector<Bytes>>> results(
            kRounds, std::vector<std::vector<Bytes>>(kThreads, std::vector<Bytes>(work.size())));
        std::mutex errorsMutex;
        std::vector<std::string> errors;

        m_host->options().iteratorThreads = 2;
        for (int round = 0; round < kRounds; ++round) {
            std::atomic<int> ready{0};
            std::vector<std::thread> threads;
            for (int t = 0; t < kThreads; ++t)
                threads.emplace_back([&, t] {
                    std::vector<std::size_t> order(work.size());
                    for (std::size_t i = 0; i < order.size(); ++i)
                        order[i] = i;
                    std::shuffle(order.begin(), order.end(), std::mt19937(unsigned(round * 31 + t)));
                    ready.fetch_add(1);
                    while (ready.load() < kThreads)
                        std::this_thread::yield();
                    for (const std::size_t i : order) {
                        PF_Err err = PF_Err_NONE;
                        const auto out = render(*m_host, work[i], &err);
                        if (err != PF_Err_NONE) {
                            const std::lock_guard lock(errorsMutex);
                            errors.push_back(work[i].what + ": error " + std::to_string(err));
                        }
                        results[round][t][i] = bytesOf(*out);
                    }
                });
            for (std::thread& thread : threads)
                thread.join();
        }
        for (const std::string& e : errors)
            ADD_FAILURE() << e;

        for (std::size_t i = 0; i < work.size(); ++i) {
            const Bytes reference = bytesOf(*work[i].reference);
            for (int round = 0; round < kRounds; ++round)
                for (int t = 0; t < kThreads; ++t)
                    EXPECT_TRUE(results[round][t][i] == reference)
                        << work[i].what << " differs from its reference (round " << round << ", thread " << t << ")";
        }
        expectEveryGpuFrameDispatched();
    }

    // In memory: the library writers flush every file, which a loaded disk makes slow.
    twtest::TempDir m_dir{twtest::TempDir::Storage::Memory};
    twtest::TempDir m_bundleCopyDir{twtest::TempDir::Storage::Memory};
    std::shared_ptr<gpu::Device> m_device;
    std::shared_ptr<gpu::CommandQueue> m_queue;
    std::unique_ptr<hosts::Host> m_host;
    std::unique_ptr<hosts::Host> m_referenceHost;
    mutable std::atomic<int> m_gpuRenders{0};
};

TEST_F(FrameStress, ConcurrentFramesEqualSingleThreadedReferences)
{
    std::vector<Frame> work = frames(false);
    expectConcurrentFramesEqualReferences(work);
}

TEST_F(FrameStress, ConcurrentGpuAndCpuFramesEqualSingleThreadedReferences)
{
    std::vector<Frame> work = frames(true);
    expectConcurrentFramesEqualReferences(work);
}

TEST_F(FrameStress, IteratorThreadsDoNotChangeFrames)
{
    std::vector<Frame> work = frames(false);
    m_host->options().iteratorThreads = 1;
    for (Frame& f : work) {
        PF_Err err = PF_Err_NONE;
        f.reference = render(*m_host, f, &err);
        ASSERT_EQ(err, PF_Err_NONE) << f.what;
    }
    constexpr int kIteratorThreads = 3;
    m_host->options().iteratorThreads = kIteratorThreads;
    for (const Frame& f : work) {
        PF_Err err = PF_Err_NONE;
        const auto out = render(*m_host, f, &err);
        ASSERT_EQ(err, PF_Err_NONE) << f.what;
        EXPECT_TRUE(bytesOf(*out) == bytesOf(*f.reference)) << f.what << " with " << kIteratorThreads << " iterator threads";
    }
}

} // namespace
