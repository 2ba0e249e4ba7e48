// How render failures reach the host.

#include <gtest/gtest.h>

#include <string>

#include "EffectTestSupport.h"
#include "ae/AE_Suites.h"

namespace {

using namespace tw;

using hosts::HostApp;
using hosts::PixelFormat;
using hosts::RenderOptions;
using hosts::RenderPath;
using hosts::World;

// 516 is the value of PF_Err_BAD_CALLBACK_PARAM. A render that lacks one of these suites has to
// fail with that code, leave the destination alone and hand back what it had taken.
TEST(RenderFailures, MissingSuitesThroughTheSuiteHandlerGive516)
{
    struct Row {
        HostApp app;
        PixelFormat format;
        const char* suite;
        RenderPath path;
    };
    // Each row pairs a suite with a format and path whose render depends on it, so the 16-bit
    // iterate suite goes with ARGB16 and the float one with ARGBFloat. A suite the chosen format
    // does not use would let the render succeed.
    const Row rows[] = {
        {HostApp::AfterEffects, PixelFormat::ARGB8, kPFWorldSuite, RenderPath::Smart},
        {HostApp::AfterEffects, PixelFormat::ARGB8, kPFIterate8Suite, RenderPath::Smart},
        {HostApp::AfterEffects, PixelFormat::ARGB16, kPFIterate16Suite, RenderPath::NonSmart},
        {HostApp::AfterEffects, PixelFormat::ARGBFloat, kPFIterateFloatSuite, RenderPath::Smart},
        {HostApp::Premiere, PixelFormat::BGRA8, kPFPixelFormatSuite, RenderPath::Smart},
        {HostApp::AfterEffects, PixelFormat::GPUBGRAFloat, kPFWorldSuite, RenderPath::SmartGPU},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.suite);
        // A new host for each row keeps a suite withheld in one row from failing the next.
        auto host = efftest::makeHost(row.app);
        host->withholdSuite(row.suite);
        World source(row.format, 4, 4);
        World destination(row.format, 4, 4);
        // The fill makes a stray write visible: after the failure each byte must still be 0x11.
        destination.fillBytes(std::byte{0x11});
        RenderOptions options;
        options.path = row.path;
        hosts::RenderReport report;
        EXPECT_EQ(host->renderFrame(source, destination, options, &report), PF_Err_BAD_CALLBACK_PARAM);
        for (const std::byte b : destination.bytes()) {
            ASSERT_EQ(b, std::byte{0x11});
        }
        if (row.path != RenderPath::NonSmart) {
            EXPECT_TRUE(report.inputPixelsCheckedIn) << "the aborted render returns its input";
        }
        // Suites acquired before the missing one was asked for must have been released on the
        // error path too.
        EXPECT_EQ(host->outstandingSuites(), 0);
    }
}

// Without the GPU device suite the error is 13, A_Err_MISSING_SUITE, and it comes with a message
// for the user, where the suites of the previous test give 516.
TEST(RenderFailures, MissingGPUSuiteGives13WithTheMessage)
{
    auto host = efftest::makeHost();
    host->options().gpuFramework = PF_GPU_Framework_METAL;
    host->withholdSuite(kPFGPUDeviceSuite);
    World source(PixelFormat::GPUBGRAFloat, 4, 4);
    World destination(PixelFormat::GPUBGRAFloat, 4, 4);
    RenderOptions options;
    options.path = RenderPath::SmartGPU;
    hosts::RenderReport report;
    EXPECT_EQ(host->renderFrame(source, destination, options, &report), A_Err_MISSING_SUITE);
    EXPECT_STREQ(report.out.return_msg, "Not able to acquire AEFX Suite.");
    // The host shows return_msg as an error when this flag is set, so text and flag are checked
    // together.
    EXPECT_NE(report.out.out_flags & PF_OutFlag_DISPLAY_ERROR_MESSAGE, 0);
    EXPECT_TRUE(report.inputPixelsCheckedIn);
    EXPECT_EQ(host->outstandingSuites(), 0);
}

TEST(RenderFailures, MissingExtraOrWorldsGive512)
{
    struct Row {
        const char* what;
        // A lambda without captures converts to this plain function pointer, so a row can carry
        // its own change to the options.
        void (*setup)(RenderOptions&);
        const char* log;
    };
    const Row rows[] = {
        {"no extra", [](RenderOptions& o) { o.omitExtra = true; }, "SmartRender\nSmartRender failed, unexpected params\n"},
        {"input checkout fails", [](RenderOptions& o) { o.inputCheckoutError = PF_Err_OUT_OF_MEMORY; },
         "SmartRender\nSmartRender failed with 512\n"},
        {"no input world", [](RenderOptions& o) { o.omitInputWorld = true; },
         "SmartRender\nSmartRender failed with 512\n"},
        {"no output world", [](RenderOptions& o) { o.omitOutputWorld = true; },
         "SmartRender\nSmartRender failed with 512\n"},
    };
    // Both paths must give 512 even though ARGB8 is not the GPU format: the missing data is
    // noticed before the format matters.
    for (const RenderPath path : {RenderPath::Smart, RenderPath::SmartGPU}) {
        for (const Row& row : rows) {
            SCOPED_TRACE(row.what);
            auto host = efftest::makeHost();
            World source(PixelFormat::ARGB8, 4, 4);
            World destination(PixelFormat::ARGB8, 4, 4);
            RenderOptions options;
            options.path = path;
            row.setup(options);
            hosts::RenderReport report;
            // The capture has to exist before the render, because the log goes to standard output
            // while the render runs.
            twtest::StdoutCapture captured;
            EXPECT_EQ(host->renderFrame(source, destination, options, &report), PF_Err_INTERNAL_STRUCT_DAMAGED);
            const std::string log = captured.take();
            EXPECT_NE(log.find(row.log), std::string::npos) << log;
            EXPECT_FALSE(report.inputPixelsCheckedIn) << "nothing is checked back in";
            EXPECT_EQ(report.stats.paramCheckouts, 0) << "no parameter is read";
        }
    }
}

}  // namespace
