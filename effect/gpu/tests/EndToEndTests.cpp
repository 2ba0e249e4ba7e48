// The GPU path through the loaded bundle: the first host's GPU smart render and the second
// host's GPU filter, compared with the CPU render of the same frames and parameters.

#include <gtest/gtest.h>
#include <lutlib/LibraryLayout.h>

#include <gpu/Compute.h>
#include <gpu/Half.h>

#include "EffectTestSupport.h"
#include "effect/gpu/KernelParams.h"
#include "effect/PremiereGpuFilter.h"
#include "hosts/PremiereHost.h"

#include <atomic>
#include <cmath>
#include <cstring>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace tw;
using hosts::HostApp;
using hosts::Pixel;
using hosts::PixelFormat;
using hosts::PremiereFrame;
using hosts::PremiereHost;
using hosts::World;

// Bytes per pixel follow from the format: 16 for the 32-bit one and 8 for half. A pitch in pixels
// is therefore the row bytes divided by one or the other.
constexpr PrPixelFormat k32f = PrPixelFormat_GPU_BGRA_4444_32f;
constexpr PrPixelFormat k16f = PrPixelFormat_GPU_BGRA_4444_16f;

// 32-bit: the kernel runs the CPU chain's own arithmetic (one header, no contraction, the same
// libm), so 1e-5 is ample. Half: the result is rounded once to half precision, at most half an
// ulp (2^-11 relative, 2^-25 absolute below the normal range); one ulp is allowed.
bool channelMatches(float gpuValue, float cpuValue, bool half)
{
    // A NaN fails every ordered comparison, so it has to be settled before the tolerance check.
    // Two NaNs match whatever their bits, and a NaN on one side only is a mismatch.
    if (std::isnan(cpuValue) || std::isnan(gpuValue)) return std::isnan(cpuValue) && std::isnan(gpuValue);
    // Infinity minus infinity is NaN and would fail the last line, so infinities are compared for
    // equality, which also tells +inf from -inf.
    if (std::isinf(cpuValue) || std::isinf(gpuValue)) return gpuValue == cpuValue;
    if (half && std::fabs(cpuValue) >= 65520.0f) return std::isinf(gpuValue);
    // For a half value of 0.5 the tolerance is 0.5 * 2^-10 = 2^-11, exactly the spacing of halves
    // there; at 0.75 it is one and a half spacings. Below 2^-14 the product drops under 2^-24, the
    // fixed step of the subnormal halves, and the floor takes over.
    const float tolerance = half ? std::max(std::fabs(cpuValue) * 0x1p-10f, 0x1p-24f) : 1e-5f;
    return std::fabs(gpuValue - cpuValue) <= tolerance;
}

// Pixels come through accessors, so a World can be compared with a PremiereFrame and channels are
// matched by name, whatever their byte order. Both accessors must be valid over the full width and
// height. The caller has to check the returned count.
int countMismatches(const std::function<Pixel(int, int)>& gpuPixel, const std::function<Pixel(int, int)>& cpuPixel,
                    int width, int height, bool half, const std::string& what)
{
    int mismatches = 0;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const Pixel g = gpuPixel(x, y), c = cpuPixel(x, y);
            const bool same = channelMatches(g.red, c.red, half) && channelMatches(g.green, c.green, half) &&
                              channelMatches(g.blue, c.blue, half) && channelMatches(g.alpha, c.alpha, half);
            // The count is raised only for a differing pixel, and also after the messages stop: 8
            // bad pixels give five failures and a return value of 8.
            if (!same && ++mismatches <= 5)
                ADD_FAILURE() << what << " pixel (" << x << ", " << y << "): gpu " << efftest::describe(g)
                              << ", cpu " << efftest::describe(c);
        }
    return mismatches;
}

// The CPU render of `pixels` (float values) through the host's smart render in `format`.
std::unique_ptr<World> cpuRender(hosts::Host& host, const hosts::ParamSet& values, PixelFormat format,
                                 const std::function<Pixel(int, int)>& pixels, int width, int height)
{
    World source(format, width, height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) source.set(x, y, pixels(x, y));
    // Handed out by pointer because callers go on reading it through their pixel accessors; the
    // source world is needed only during the render.
    auto destination = std::make_unique<World>(format, width, height);
    hosts::RenderOptions options;
    options.params = &values;
    // EXPECT rather than ASSERT, because an ASSERT can only be used in a function returning void.
    // After a failed render the destination is still returned, and the comparison then fails as
    // well.
    EXPECT_EQ(host.renderFrame(source, *destination, options), PF_Err_NONE);
    return destination;
}

// Expects the row padding of `after` to equal `before`: nothing is written past the frame width.
void expectPaddingUntouched(const std::vector<std::uint8_t>& before, const std::vector<std::uint8_t>& after,
                            std::size_t rowBytes, std::size_t usedBytes, int height, const std::string& what)
{
    for (int y = 0; y < height; ++y) {
        // With 37 pixels of 16 bytes and 80 bytes of padding a row has 672 bytes, of which 592 are
        // used, so row 1 is checked from byte 1264 up to 1344. Without padding the range is empty
        // and passes.
        const std::size_t from = y * rowBytes + usedBytes, to = (y + 1) * rowBytes;
        // The ASSERT leaves this helper at the first bad row, but not the test that called it,
        // which goes on with its next statement.
        ASSERT_TRUE(std::equal(after.begin() + from, after.begin() + to, before.begin() + from))
            << what << ": padding of row " << y << " was written";
    }
}

// The reference library is scanned once, before the first test of the suite, and not again for
// each test. What the scan sets up is shared, so a test must not rely on having a fresh one.
class GpuEndToEnd : public ::testing::Test {
protected:
    static void SetUpTestSuite() { efftest::scanReferenceLibrary(); }
};

// ---------------------------------------------------------------------------------------------
// First host: PF_Cmd_SMART_RENDER_GPU through PluginMain

struct FirstHostGpu {
    // Declaration order matters: the queue is made from the device, and the host, which is given
    // raw pointers to both, is declared last so that it is destroyed first.
    std::shared_ptr<gpu::Device> device = gpu::Device::create();
    std::shared_ptr<gpu::CommandQueue> queue = device->newCommandQueue();
    std::unique_ptr<hosts::Host> host;

    FirstHostGpu()
    {
        host = efftest::makeHost(HostApp::AfterEffects);
        host->options().gpuFramework = PF_GPU_Framework_METAL;
        host->options().gpuDevice = device.get();
        host->options().gpuCommandQueue = queue.get();
    }
};

// Renders each look once on the GPU and once on the CPU with the same parameter values and
// compares the two. One host, device and queue serve all looks, so the counters add up across the
// loop.
TEST_F(GpuEndToEnd, SmartRenderGpuEqualsTheCpuRenderForEveryLook)
{
    FirstHostGpu gpuHost;
    constexpr int kWidth = 37, kHeight = 23;
    for (const efftest::Look& look : efftest::kLooks) {
        SCOPED_TRACE(look.name);
        // A new snapshot for each look keeps the settings of one look from leaking into the next.
        // The host sees the changed values only through options.params.
        hosts::ParamSet values = gpuHost.host->paramsSnapshot();
        look.apply(values);
        World source(PixelFormat::GPUBGRAFloat, kWidth, kHeight, 32);
        efftest::fillPattern(source, 11);
        World destination(PixelFormat::GPUBGRAFloat, kWidth, kHeight, 64);
        destination.fillBytes(std::byte{0x5A});
        // Copied after the fill and before the render, so the padding check has the exact bytes to
        // compare with.
        const std::vector<std::uint8_t> before(reinterpret_cast<const std::uint8_t*>(destination.bytes().data()),
                                               reinterpret_cast<const std::uint8_t*>(destination.bytes().data()) +
                                                   destination.bytes().size());
        hosts::RenderOptions options;
        options.path = hosts::RenderPath::SmartGPU;
        options.params = &values;
        // Read before the render because the counter keeps growing from look to look. Matching
        // pixels alone would not prove that the kernel drew them; one more dispatch does.
        const auto dispatches = gpuHost.device->counters().dispatches;
        ASSERT_EQ(gpuHost.host->renderFrame(source, destination, options), PF_Err_NONE);
        ASSERT_EQ(gpuHost.device->counters().dispatches, dispatches + 1)
            << "no kernel ran: the host's GPU device suite must answer a gpu::Buffer for a GPU world's memory";

        // The CPU render is fed from the GPU source world itself, so both paths start from
        // identical values. Its ARGB layout differs from the BGRA destination, which does not
        // matter since pixels are compared by channel.
        const auto cpu = cpuRender(*gpuHost.host, values, PixelFormat::ARGBFloat,
                                   [&](int x, int y) { return source.get(x, y); }, kWidth, kHeight);
        EXPECT_EQ(countMismatches([&](int x, int y) { return destination.get(x, y); },
                                  [&](int x, int y) { return cpu->get(x, y); }, kWidth, kHeight, false, look.name),
                  0);
        const auto* after = reinterpret_cast<const std::uint8_t*>(destination.bytes().data());
        expectPaddingUntouched(before, std::vector<std::uint8_t>(after, after + destination.bytes().size()),
                               destination.rowBytes(), kWidth * 16, kHeight, look.name);
    }
    // pipelineFor keeps the pipeline under the address of the queue, so the first look builds it
    // and the later ones get the kept one. A count above 1 would mean the cache misses for a queue
    // that is still alive.
    EXPECT_EQ(gpuHost.device->counters().pipelinesBuilt, 1u) << "one pipeline for the host's queue";
    EXPECT_EQ(gpuHost.host->outstandingSuites(), 0);
}

// Two of the three formats do hold floats; what they share is that none is GPUBGRAFloat, the
// format the other smart GPU tests use. The 514 of the test name is the number of
// PF_Err_UNRECOGNIZED_PARAM_TYPE.
TEST_F(GpuEndToEnd, SmartRenderGpuIntoANonFloatDestinationReturns514)
{
    FirstHostGpu gpuHost;
    for (const PixelFormat format : {PixelFormat::ARGBFloat, PixelFormat::ARGB8, PixelFormat::BGRAFloat}) {
        SCOPED_TRACE(hosts::formatName(format));
        World source(format, 8, 4);
        efftest::fillPattern(source, 2);
        World destination(format, 8, 4);
        destination.fillBytes(std::byte{0x21});
        hosts::RenderOptions options;
        options.path = hosts::RenderPath::SmartGPU;
        EXPECT_EQ(gpuHost.host->renderFrame(source, destination, options), PF_Err_UNRECOGNIZED_PARAM_TYPE);
        // The refusal has to come before anything is written: every byte must still hold the fill
        // value.
        for (const std::byte b : destination.bytes()) ASSERT_EQ(b, std::byte{0x21});
    }
    EXPECT_EQ(gpuHost.device->counters().dispatches, 0u);
}

// RunMetalKernel returns nothing, so a null pipeline cannot reach the caller as an error: the host
// is told PF_Err_NONE while the destination keeps its old bytes. This test pins that behaviour
// down.
TEST_F(GpuEndToEnd, SmartRenderGpuWithoutKernelLibraryReportsTheFrameRenderedAndDrawsNothing)
{
    ::setenv(tw::kLibraryRootVariable, TW_TEST_LIBRARY_WITHOUT_KERNEL, 1);
    // Device and queue are declared before the host so that they outlive it; the options carry
    // only raw pointers to them.
    auto device = gpu::Device::create();
    auto queue = device->newCommandQueue();
    hosts::HostOptions hostOptions;
    hostOptions.gpuFramework = PF_GPU_Framework_METAL;
    hostOptions.gpuDevice = device.get();
    hostOptions.gpuCommandQueue = queue.get();
    // The host is assembled by hand here, and the bundle is loaded and set up only after the
    // library root variable has been changed. The setup calls run in the order global, parameters,
    // sequence, before the first render.
    hosts::Host host(hostOptions);
    host.loadBundle(TW_BUNDLE_PATH);
    ASSERT_EQ(host.globalSetup(), PF_Err_NONE);
    ASSERT_EQ(host.paramsSetup(), PF_Err_NONE);
    ASSERT_EQ(host.sequenceSetup(), PF_Err_NONE);

    World source(PixelFormat::GPUBGRAFloat, 16, 4);
    efftest::fillPattern(source, 5);
    World destination(PixelFormat::GPUBGRAFloat, 16, 4);
    destination.fillBytes(std::byte{0x42});
    hosts::RenderOptions options;
    options.path = hosts::RenderPath::SmartGPU;
    EXPECT_EQ(host.renderFrame(source, destination, options), PF_Err_NONE);
    for (const std::byte b : destination.bytes()) ASSERT_EQ(b, std::byte{0x42});
    // pipelineFor gives up as soon as newLibraryWithFile returns null, so neither a library nor a
    // dispatch is counted on this device.
    EXPECT_EQ(device->counters().librariesLoaded, 0u);
    EXPECT_EQ(device->counters().dispatches, 0u);
}

// ---------------------------------------------------------------------------------------------
// Second host: the GPU filter

struct SecondHost {
    // The order of the members is needed: premiere is built on *host, and metal is the index that
    // premiere returns for the added device.
    std::unique_ptr<hosts::Host> host = efftest::makeHost(HostApp::Premiere);
    PremiereHost premiere{*host};
    csSDK_uint32 metal = premiere.addDevice(PrGPUDeviceFramework_Metal);
};

// The filter index goes in and comes back through the same pointer, so it is set again before each
// call. Index 0 is accepted as it is, 1 is refused, and -1 is raised to 0 and then accepted.
TEST_F(GpuEndToEnd, FilterEntryHandsOutFilterZeroOnly)
{
    auto host = efftest::makeHost(HostApp::Premiere);
    PremiereHost premiere(*host);

    csSDK_int32 index = 0;
    ASSERT_EQ(premiere.startup(&index), suiteError_NoError);
    EXPECT_EQ(index, 0);
    const PrGPUFilter& filter = premiere.filter();
    EXPECT_TRUE(filter.CreateInstance && filter.DisposeInstance && filter.GetFrameDependencies &&
                filter.Precompute && filter.Render);
    EXPECT_EQ(premiere.filterInfo().outInterfaceVersion, 2u);
    EXPECT_EQ(premiere.filterInfo().outMatchName, nullptr);
    EXPECT_EQ(premiere.filterInfo().outDisplayName, nullptr);

    index = 1;
    EXPECT_EQ(premiere.startup(&index), suiteError_InvalidParms) << "there is no filter 1";
    index = -1;
    EXPECT_EQ(premiere.startup(&index), suiteError_NoError);
    EXPECT_EQ(index, 0) << "a negative index is moved up by one";
    EXPECT_EQ(premiere.shutdown(), suiteError_NoError);
}

// An instance holds its seven suites from creation to disposal. On each path that refuses one, the
// count must be back at 0, which shows that suites acquired before the failure are given back.
TEST_F(GpuEndToEnd, InstancesLiveOnMetalDevicesOnly)
{
    SecondHost h;
    const csSDK_uint32 cuda = h.premiere.addDevice(PrGPUDeviceFramework_CUDA);
    const csSDK_uint32 openCL = h.premiere.addDevice(PrGPUDeviceFramework_OpenCL);
    ASSERT_EQ(h.premiere.startup(), suiteError_NoError);

    PremiereHost::Instance* instance = nullptr;
    ASSERT_EQ(h.premiere.createInstance(h.metal, &instance), suiteError_NoError);
    ASSERT_NE(instance, nullptr);
    EXPECT_NE(h.premiere.record(*instance).ioPrivatePluginData, nullptr);
    EXPECT_EQ(h.premiere.outstandingSuites(), 7) << "the seven suites, held by the live instance";

    csSDK_int32 query = 0;
    PrGPUFilterFrameDependency dependency{};
    // The entry points exist, as the startup test checks, but these two answer
    // suiteError_NotImplemented even for a live Metal instance.
    EXPECT_EQ(h.premiere.frameDependencies(*instance, &query, &dependency), suiteError_NotImplemented);
    PremiereFrame& frame = h.premiere.newFrame(h.metal, k32f, 4, 4);
    EXPECT_EQ(h.premiere.precompute(*instance, frame), suiteError_NotImplemented);
    EXPECT_EQ(h.premiere.disposeInstance(instance), suiteError_NoError);
    EXPECT_EQ(h.premiere.outstandingSuites(), 0);

    for (const csSDK_uint32 device : {cuda, openCL}) {
        PremiereHost::Instance* refused = nullptr;
        EXPECT_EQ(h.premiere.createInstance(device, &refused), suiteError_Fail);
        EXPECT_EQ(refused, nullptr);
        EXPECT_EQ(h.premiere.outstandingSuites(), 0) << "a refused instance releases its suites";
    }
    // Comes last because the suite is not handed back afterwards, so later instances could not be
    // created. The device is a Metal one, so the refusal is due to the withheld suite alone.
    h.premiere.withholdSuite(kPrSDKGPUDeviceSuite);
    PremiereHost::Instance* blind = nullptr;
    EXPECT_EQ(h.premiere.createInstance(h.metal, &blind), suiteError_Fail) << "no device information";
    EXPECT_EQ(h.premiere.outstandingSuites(), 0);
}

// Drives the filter object directly, without the host's instance calls, to reach states those do
// not offer: a second Initialize, and a Render after an Initialize that failed.
TEST_F(GpuEndToEnd, InitializeAndRenderOfTheFilterObject)
{
    SecondHost h;
    const csSDK_uint32 cuda = h.premiere.addDevice(PrGPUDeviceFramework_CUDA);
    PremiereFrame& input = h.premiere.newFrame(cuda, k32f, 4, 2);
    PremiereFrame& output = h.premiere.newFrame(cuda, k32f, 4, 2);
    output.fillBytes(0x33);
    const auto before = output.bytes();

    h.premiere.callAsHost([&] {
        auto filter = std::make_unique<PellmoorTintwell>();
        PrGPUFilterInstance record{};
        record.piSuites = h.premiere.suites();
        record.inDeviceIndex = h.metal;
        EXPECT_EQ(filter->Initialize(&record), suiteError_NoError);
        // The repeated call is deliberate. If the first set of suites were kept, the count below
        // would be 14 instead of 7.
        EXPECT_EQ(filter->Initialize(&record), suiteError_NoError);
        EXPECT_EQ(h.premiere.outstandingSuites(), 7) << "filling again releases the earlier suites";

        record.inDeviceIndex = cuda;
        EXPECT_EQ(filter->Initialize(&record), suiteError_Fail);
        PrGPUFilterRenderParams params{};
        const PPixHand in = input.handle();
        PPixHand out = output.handle();
        // The object remains callable after the failed Initialize and answers for the CUDA device.
        EXPECT_EQ(filter->Render(&params, &in, 1, &out), suiteError_NotImplemented) << "not on CUDA";
        // The device is still the CUDA one, yet the error differs from the call above: missing
        // input is detected before the device is considered.
        EXPECT_EQ(filter->Render(&params, nullptr, 0, &out), suiteError_InvalidParms);
        // Destroyed inside callAsHost, so that the destructor gives its suites back while the host
        // call is still in progress.
        filter.reset();
        EXPECT_EQ(h.premiere.outstandingSuites(), 0);
    });
    EXPECT_EQ(output.bytes(), before);
}

// Reads the parameters twice over: first by calling LoadRenderParamsPPro and comparing the whole
// record, then through a real render, where the indices and times of the reads are recorded.
TEST_F(GpuEndToEnd, PremiereReaderUsesIndicesOneLowerZeroBasedPopupsAndTheClipTime)
{
    SecondHost h;
    const PrTime clipTime = 254016000000;  // one second
    struct Case {
        const char* name;
        std::function<void(hosts::ParamSet&)> apply;
        std::function<void(PluginParams&)> expect;  // adjusts the record read from the host's values
    };
    // Popup values are set one-based, as the first host counts them. For the input and contrast
    // popups, 4 is read as 3 counted from zero; less the two leading rows, header and separator,
    // that is entry 1. PP Options has no such rows, so 2 is read as 1 and is entry 1 directly. A
    // header or separator selects no file, which leaves the name empty.
    const Case cases[] = {
        {"full look", &efftest::applyFullLook, [](PluginParams&) {}},
        {"input popup on its separator",
         [](hosts::ParamSet& p) {
             efftest::applyFullLook(p);
             p.setValue(kParamInputProfile, 2);
         },
         [](PluginParams& r) { r.idtFile.clear(); }},
        {"print popup on its header, PP Options on its first entry",
         [](hosts::ParamSet& p) {
             efftest::applyFullLook(p);
             p.setValue(kParamPrintStock, 1);
             p.setValue(kParamPostOptions, 1);
         },
         [](PluginParams& r) { r.printFile.clear(); }},
        {"second entries",
         [](hosts::ParamSet& p) {
             efftest::applyFullLook(p);
             p.setValue(kParamInputProfile, 4);
             p.setValue(kParamContrastOption, 4);
             p.setValue(kParamPostOptions, 2);
         },
         [](PluginParams& r) {
             r.idtFile = efftest::entryAt("g_idtProfileLUTs", 1).file;
             r.contrastFile = efftest::entryAt("g_contrastLUTs", 1).file;
             r.postFile = efftest::entryAt("g_postProcessLUT", 1).file;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        hosts::ParamSet values = h.host->paramsSnapshot();
        c.apply(values);
        // Each case starts from applyFullLook, so the expected record starts from the full look
        // too, and expect() changes only the fields in which the case differs.
        PluginParams expected = efftest::fullLookRecord();
        c.expect(expected);

        PremiereHost::RenderStats stats;
        PluginParams read;
        // ASSERT inside this lambda leaves only the lambda. If Initialize fails, the comparisons
        // below still run, on a default record.
        h.premiere.callAsHost(
            [&] {
                PellmoorTintwell filter;
                PrGPUFilterInstance record{};
                record.piSuites = h.premiere.suites();
                record.inDeviceIndex = h.metal;
                record.inNodeID = 9;
                ASSERT_EQ(filter.Initialize(&record), suiteError_NoError);
                PrGPUFilterRenderParams params{};
                params.inClipTime = clipTime;
                filter.LoadRenderParamsPPro(&params, read);
            },
            9, &values);

        EXPECT_EQ(read.idtFile, expected.idtFile);
        EXPECT_EQ(read.odtFile, expected.odtFile);
        EXPECT_EQ(read.negativeFile, expected.negativeFile);
        EXPECT_EQ(read.contrastFile, expected.contrastFile);
        EXPECT_EQ(read.printFile, expected.printFile);
        EXPECT_EQ(read.postFile, expected.postFile);
        // Keeps the comparisons above from passing on empty names alone: no case clears more than
        // one of these three files, so at least one must have been read.
        EXPECT_FALSE(read.idtFile.empty() && read.printFile.empty() && read.postFile.empty());
        // From here on values are compared exactly, without a tolerance, so a reader that rescaled
        // or rounded a parameter would fail.
        EXPECT_EQ(read.gamutLimitRed, expected.gamutLimitRed);
        EXPECT_EQ(read.gamutLimitGreen, expected.gamutLimitGreen);
        EXPECT_EQ(read.gamutLimitBlueEnabled, expected.gamutLimitBlueEnabled);
        for (int i = 0; i < 4; ++i) {
            EXPECT_EQ(read.printerLights[i], expected.printerLights[i]);
            EXPECT_EQ(read.lift[i], expected.lift[i]);
            EXPECT_EQ(read.gamma[i], expected.gamma[i]);
            EXPECT_EQ(read.gain[i], expected.gain[i]);
            EXPECT_EQ(read.cmy[i], expected.cmy[i]);
        }
        EXPECT_EQ(read.temperature, expected.temperature);
        EXPECT_EQ(read.pushPull, expected.pushPull);
        EXPECT_EQ(read.saturation, expected.saturation);
        EXPECT_EQ(read.negativeIntensity, expected.negativeIntensity);
        EXPECT_EQ(read.contrastIntensity, expected.contrastIntensity);
        EXPECT_EQ(read.printIntensity, expected.printIntensity);
        EXPECT_EQ(read.postIntensity, expected.postIntensity);
        EXPECT_EQ(read.crunch, expected.crunch);
        EXPECT_EQ(read.globalBlend, expected.globalBlend);
        EXPECT_EQ(read.printerLightsEnabled, expected.printerLightsEnabled);
        EXPECT_EQ(read.postEnabled, expected.postEnabled);
        EXPECT_EQ(read.globalBlendEnabled, expected.globalBlendEnabled);
        EXPECT_EQ(read.showZones, expected.showZones);

        EXPECT_EQ(stats.paramReads.size(), 0u) << "reads are counted only inside render()";
    }

    // Through render(): every read names a Premiere index (1 .. 93) at the clip time.
    ASSERT_EQ(h.premiere.startup(), suiteError_NoError);
    PremiereHost::Instance* instance = nullptr;
    ASSERT_EQ(h.premiere.createInstance(h.metal, &instance), suiteError_NoError);
    PremiereFrame& input = h.premiere.newFrame(h.metal, k32f, 4, 2);
    PremiereFrame& output = h.premiere.newFrame(h.metal, k32f, 4, 2);
    PremiereHost::RenderOptions options;
    options.clipTime = clipTime;
    PremiereHost::RenderStats stats;
    ASSERT_EQ(h.premiere.render(*instance, input, output, options, &stats), suiteError_NoError);
    // The exact number of reads is fixed here, so adding or dropping a parameter read in the
    // filter means changing this count.
    EXPECT_EQ(stats.paramReads.size(), 66u);
    for (const auto& [index, time] : stats.paramReads) {
        // Both bounds are the first host's parameter indices lowered by one. An index used without
        // that shift would show up as kParamGlobalBlend, one above the upper bound.
        EXPECT_GE(index, kParamInputProfile - 1);
        EXPECT_LE(index, kParamGlobalBlend - 1);
        EXPECT_EQ(time, clipTime);
    }
}

TEST_F(GpuEndToEnd, FilterPitchesAndPixelModeComeFromTheFrameFormat)
{
    SecondHost h;
    ASSERT_EQ(h.premiere.startup(), suiteError_NoError);
    PremiereHost::Instance* instance = nullptr;
    ASSERT_EQ(h.premiere.createInstance(h.metal, &instance), suiteError_NoError);

    std::vector<std::uint8_t> block;
    // The block is copied inside the observer because RunMetalKernel allocates the buffer for each
    // call and releases it on return; keeping the pointer would leave it dangling.
    h.premiere.computeDevice(h.metal).setDispatchObserver([&](const gpu::DispatchRecord& r) {
        const auto* b = static_cast<const std::uint8_t*>(r.buffers[kernelparams::kParamsBuffer]->contents());
        block.assign(b, b + kernelparams::kBlockSize);
    });
    struct Case {
        const char* name;
        PrPixelFormat format;
        int width;
        std::size_t padding;
        bool failFormatQuery;
        std::int32_t pitch;
        std::uint8_t half;
    };
    // The pitch is the row bytes divided by the pixel size. Width 2000 in half takes 16000 bytes
    // plus 384 of padding, 16384 / 8 = 2048 pixels. In the last case a row has 1920 * 16 = 30720
    // bytes, and reading it as half gives 30720 / 8 = 3840, while the width stays 1920.
    const Case cases[] = {
        {"32-bit, row bytes 16 x 1920", k32f, 1920, 0, false, 1920, 0},
        {"half, row bytes 8 x 2048", k16f, 2000, 8 * 48, false, 2048, 1},
        {"32-bit frame, format query failed: read as half", k32f, 1920, 0, true, 3840, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PremiereFrame& input = h.premiere.newFrame(h.metal, c.format, c.width, 2, c.padding);
        PremiereFrame& output = h.premiere.newFrame(h.metal, c.format, c.width, 2, c.padding);
        PremiereHost::RenderOptions options;
        options.failPixelFormatQuery = c.failFormatQuery;
        // Emptied before each render, so that a render without a dispatch fails the size check
        // instead of passing on the block of the previous case.
        block.clear();
        ASSERT_EQ(h.premiere.render(*instance, input, output, options), suiteError_NoError);
        ASSERT_EQ(block.size(), kernelparams::kBlockSize);
        EXPECT_EQ(kernelparams::load<std::int32_t>(block.data(), kernelparams::kWidth), c.width);
        EXPECT_EQ(kernelparams::load<std::int32_t>(block.data(), kernelparams::kHeight), 2);
        EXPECT_EQ(kernelparams::load<std::int32_t>(block.data(), kernelparams::kSourcePitch), c.pitch);
        EXPECT_EQ(kernelparams::load<std::int32_t>(block.data(), kernelparams::kDestinationPitch), c.pitch);
        EXPECT_EQ(block[kernelparams::kHalfFloat], c.half);
        EXPECT_EQ(block[kernelparams::kFlag], 1);
    }
    // The observer refers to the local block, which is destroyed before h and its device, so it is
    // taken off here.
    h.premiere.computeDevice(h.metal).setDispatchObserver({});
}

// Runs every look in both formats on one instance. Frames and values are new for each run; the
// instance and the pipeline are reused.
TEST_F(GpuEndToEnd, FilterRenderEqualsTheCpuRenderInBothFormats)
{
    SecondHost h;
    ASSERT_EQ(h.premiere.startup(), suiteError_NoError);
    PremiereHost::Instance* instance = nullptr;
    ASSERT_EQ(h.premiere.createInstance(h.metal, &instance), suiteError_NoError);
    constexpr int kWidth = 37, kHeight = 23;

    for (const PrPixelFormat format : {k32f, k16f}) {
        const bool half = format == k16f;
        for (const efftest::Look& look : efftest::kLooks) {
            const std::string what = std::string(look.name) + (half ? ", half" : ", 32-bit");
            SCOPED_TRACE(what);
            hosts::ParamSet values = h.host->paramsSnapshot();
            look.apply(values);

            // The source pattern as the frame holds it (half frames round it to half).
            World pattern(PixelFormat::BGRAFloat, kWidth, kHeight);
            efftest::fillPattern(pattern, 17);
            PremiereFrame& input = h.premiere.newFrame(h.metal, format, kWidth, kHeight, half ? 24 : 48);
            for (int y = 0; y < kHeight; ++y)
                for (int x = 0; x < kWidth; ++x) input.set(x, y, pattern.get(x, y));
            // Input and output rows differ in length on purpose. In 32-bit they take 640 and 672
            // bytes, in half 320 and 336, which is 40 and 42 pixels in either format. If the two
            // pitches were swapped, the rows after the first would be displaced.
            PremiereFrame& output = h.premiere.newFrame(h.metal, format, kWidth, kHeight, half ? 40 : 80);
            output.fillBytes(0x6B);
            const auto before = output.bytes();

            PremiereHost::RenderOptions options;
            options.params = &values;
            ASSERT_EQ(h.premiere.render(*instance, input, output, options), suiteError_NoError);

            // Read back from the input frame and not from the pattern, so the rounding of half
            // input is common to both sides and only the rounding of the result is left to the
            // tolerance.
            const auto cpu = cpuRender(*h.host, values, PixelFormat::BGRAFloat,
                                       [&](int x, int y) { return input.get(x, y); }, kWidth, kHeight);
            EXPECT_EQ(countMismatches([&](int x, int y) { return output.get(x, y); },
                                      [&](int x, int y) { return cpu->get(x, y); }, kWidth, kHeight, half, what),
                      0);
            expectPaddingUntouched(before, output.bytes(), output.rowBytes(), kWidth * output.pixelBytes(),
                                   kHeight, what);
        }
    }
    // One pipeline serves both formats, because half or 32-bit is a byte in the parameter block
    // and not part of the pipeline.
    EXPECT_EQ(h.premiere.computeDevice(h.metal).counters().pipelinesBuilt, 1u);
}

// Four threads render through the same instance, each with its own look, values and frames.
// RunMetalKernel holds its mutex until the GPU has finished, so dispatches made through it run one
// after another; what overlaps is the work around them, such as reading the parameters.
TEST_F(GpuEndToEnd, ConcurrentFilterRendersAreEachCorrect)
{
    SecondHost h;
    ASSERT_EQ(h.premiere.startup(), suiteError_NoError);
    PremiereHost::Instance* instance = nullptr;
    ASSERT_EQ(h.premiere.createInstance(h.metal, &instance), suiteError_NoError);
    constexpr int kWidth = 29, kHeight = 11, kThreads = 4;

    struct Job {
        hosts::ParamSet values;
        PremiereFrame* input;
        PremiereFrame* output;
        std::unique_ptr<World> expected;
        // Starts as a failure, so a thread that never stored its result is noticed.
        prSuiteError result = suiteError_Fail;
    };
    // Sized once and never grown afterwards, since the threads keep pointers to its elements.
    std::vector<Job> jobs(kThreads);
    for (int t = 0; t < kThreads; ++t) {
        Job& job = jobs[t];
        job.values = h.host->paramsSnapshot();
        efftest::kLooks[t % std::size(efftest::kLooks)].apply(job.values);
        World pattern(PixelFormat::BGRAFloat, kWidth, kHeight);
        // A different seed for each job gives each its own picture, so results that ended up in
        // the wrong frame would not match.
        efftest::fillPattern(pattern, 31 + t);
        job.input = &h.premiere.newFrame(h.metal, k32f, kWidth, kHeight);
        job.output = &h.premiere.newFrame(h.metal, k32f, kWidth, kHeight);
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x) job.input->set(x, y, pattern.get(x, y));
        // All expected pictures are finished before the first thread starts, so the CPU renders do
        // not run alongside the GPU ones.
        job.expected = cpuRender(*h.host, job.values, PixelFormat::BGRAFloat,
                                 [&](int x, int y) { return job.input->get(x, y); }, kWidth, kHeight);
    }
    std::vector<std::thread> threads;
    for (Job& job : jobs) {
        // The job's address is captured by value, because the loop variable is gone when the
        // thread runs. Each thread writes only to its own job, so no lock is needed for the
        // results.
        threads.emplace_back([&h, instance, j = &job] {
            PremiereHost::RenderOptions options;
            options.params = &j->values;
            j->result = h.premiere.render(*instance, *j->input, *j->output, options);
        });
    }
    // Joining comes before any result is read; it makes the threads' writes visible here and ends
    // their use of h and the jobs.
    for (auto& t : threads) t.join();
    for (int t = 0; t < kThreads; ++t) {
        const Job& job = jobs[t];
        EXPECT_EQ(job.result, suiteError_NoError);
        EXPECT_EQ(countMismatches([&](int x, int y) { return job.output->get(x, y); },
                                  [&](int x, int y) { return job.expected->get(x, y); }, kWidth, kHeight, false,
                                  "thread " + std::to_string(t)),
                  0);
    }
}

}  // namespace
