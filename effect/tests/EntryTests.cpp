// Entry point and command dispatch, end to end through the loaded bundle.

#include <gtest/gtest.h>
#include <lutlib/LibraryLayout.h>

#include <cstdlib>
#include <regex>
#include <string>

#include "EffectTestSupport.h"
#include "ae/AE_Suites.h"

namespace {

using namespace tw;

using efftest::makeHost;
using hosts::HostApp;

// The two flag words differ in one bit: 0xA801480 minus 0x8801480 is 0x2000000, the same value the
// GPU device setup test below expects for known frameworks. The format lists are compared as
// vectors, so their order and any repeated entry count too.
TEST(GlobalSetup, DeclaresTheCapabilitiesOfEachHost)
{
    struct Row {
        HostApp app;
        PF_OutFlags2 flags2;
        std::vector<PF_PixelFormat> formats;
    };
    const Row rows[] = {
        {HostApp::AfterEffects, 0xA801480, {}},
        {HostApp::Premiere, 0x8801480, {PF_FourCharCode("bgra"), PF_FourCharCode("Bgra"), PF_FourCharCode("BGra")}},
    };
    for (const Row& row : rows) {
        auto host = makeHost(row.app, false);
        ASSERT_EQ(host->globalSetup(), PF_Err_NONE);
        const PF_OutData& out = host->globalOutData();
        EXPECT_EQ(out.my_version, 0x188E01u);
        EXPECT_EQ(out.out_flags, 0x6008450);
        EXPECT_EQ(out.out_flags2, row.flags2);
        EXPECT_EQ(host->supportedPixelFormats(), row.formats);
        // A second global setup finds the library already scanned and declares the same.
        ASSERT_EQ(host->globalSetup(), PF_Err_NONE);
        EXPECT_EQ(host->globalOutData().out_flags2, row.flags2);
        EXPECT_EQ(host->outstandingSuites(), 0);
    }
}

// The suite is withheld before the command runs because global setup is what asks for it. The
// empty list shows that no format was registered before the failure.
TEST(GlobalSetup, SecondHostWithoutPixelFormatSuiteFailsWith516)
{
    auto host = makeHost(HostApp::Premiere, false);
    host->withholdSuite(kPFPixelFormatSuite);
    EXPECT_EQ(host->globalSetup(), PF_Err_BAD_CALLBACK_PARAM);
    EXPECT_TRUE(host->supportedPixelFormats().empty());
}

// In a process of its own: the library is scanned once per process.
TEST(GlobalSetup, AnUnreadableLibraryIsAnInternalError)
{
    // The threadsafe style starts the test binary afresh instead of merely forking, so the child
    // does not inherit a library that an earlier test has already scanned.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Both results are folded into the exit code, since the parent sees nothing else of the
    // child's checks.
    EXPECT_EXIT(
        {
            auto host = makeHost(HostApp::AfterEffects, false);
            ::setenv(tw::kLibraryRootVariable, "/nonexistent/tintwell-library", 1);
            const PF_Err missing = host->globalSetup();
            // The scan is retried by the next global setup.
            efftest::useTestLibrary();
            const PF_Err found = host->globalSetup();
            std::exit(missing == PF_Err_INTERNAL_STRUCT_DAMAGED && found == PF_Err_NONE ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
}

TEST(GPUDeviceSetup, DeclaresFloatGPURenderingForKnownFrameworksOnly)
{
    struct Row {
        A_u_long framework;
        PF_OutFlags2 expected;
    };
    // Known frameworks replace the whole word. Adding the bit with OR would leave 0xA801480, which
    // already contains 0x2000000. The row with 7 runs after three rows that ended at 0x2000000, so
    // it also shows that a command starts from the preset and not from the previous command's
    // result.
    const Row rows[] = {
        {PF_GPU_Framework_NONE, 0xA801480},  // untouched: the host's preset
        {PF_GPU_Framework_OPENCL, 0x2000000},
        {PF_GPU_Framework_METAL, 0x2000000},
        {PF_GPU_Framework_CUDA, 0x2000000},
        {7, 0xA801480},
    };
    auto host = makeHost(HostApp::AfterEffects, false);
    ASSERT_EQ(host->globalSetup(), PF_Err_NONE);
    for (const Row& row : rows) {
        // Created inside the loop and after global setup, so the captured text belongs to this one
        // command.
        twtest::StdoutCapture captured;
        EXPECT_EQ(host->gpuDeviceSetup(row.framework), PF_Err_NONE);
        EXPECT_EQ(captured.take(), "PluginMain\nGPUDeviceSetup\n");
        EXPECT_EQ(host->lastOutData().out_flags2, row.expected) << "framework " << row.framework;
    }
    EXPECT_EQ(host->outstandingSuites(), 0);
}

TEST(GPUDeviceSetup, MissingSuitesAbortWith13AndTheMessage)
{
    for (const char* suite : {kPFHandleSuite, kPFGPUDeviceSuite}) {
        // A new host for each suite keeps the first withheld suite from affecting the second pass.
        // Global setup is not run here, so out_flags2 has no preset and 0 is the untouched value.
        auto host = makeHost(HostApp::AfterEffects, false);
        host->withholdSuite(suite);
        EXPECT_EQ(host->gpuDeviceSetup(PF_GPU_Framework_METAL), A_Err_MISSING_SUITE) << suite;
        const PF_OutData& out = host->lastOutData();
        EXPECT_STREQ(out.return_msg, "Not able to acquire AEFX Suite.");
        EXPECT_NE(out.out_flags & PF_OutFlag_DISPLAY_ERROR_MESSAGE, 0);
        EXPECT_EQ(out.out_flags2, 0) << "flags are not declared when the command aborts";
        EXPECT_EQ(host->outstandingSuites(), 0);
    }
}

TEST(About, FormatsTheTextThroughTheHost)
{
    auto host = makeHost(HostApp::AfterEffects, false);
    std::string text;
    ASSERT_EQ(host->about(&text), PF_Err_NONE);
    // regex_match has to cover the whole text, and [^\r]+ keeps a free field within its own line.
    // The date pattern accepts a day padded with a space, as the __DATE__ macro writes it.
    const std::regex expected(
        "Tintwell - Advanced look development and colour management\r\rdesigned by [^\r]+\r\r"
        "v3\\.1 - [A-Z][a-z]{2} [ 0-9][0-9] [0-9]{4}\r\r[^\r]+\r[^\r]+");
    EXPECT_TRUE(std::regex_match(text, expected)) << text;
    // Strictly less, so that the terminating null still fits in the message buffer.
    EXPECT_LT(text.size(), static_cast<std::size_t>(PF_MAX_EFFECT_MSG_LEN));
}

TEST(Dispatch, OtherCommandsOnlyLog)
{
    auto host = makeHost(HostApp::AfterEffects, false);
    for (const A_long cmd : {2, 3, 9, 10, 12, 15, 22, 33, 34, 99, 100000}) {
        twtest::StdoutCapture captured;
        EXPECT_EQ(host->call(static_cast<PF_Cmd>(cmd)), PF_Err_NONE) << cmd;
        EXPECT_EQ(captured.take(), "PluginMain\n") << cmd;
        const PF_OutData& out = host->lastOutData();
        EXPECT_EQ(out.out_flags, 0);
        EXPECT_EQ(out.out_flags2, 0);
        EXPECT_EQ(out.sequence_data, nullptr);
        EXPECT_EQ(out.return_msg[0], '\0');
    }
}

TEST(Dispatch, NonButtonIndicesAndTheVersionLabelChangeNothing)
{
    auto host = makeHost();
    const hosts::ParamSet before = host->paramsSnapshot();
    for (const int index : {0, 1, 7, 61, 94, 100, 101, 5000, -1}) {
        EXPECT_EQ(host->pressButton(index), PF_Err_NONE) << index;
        EXPECT_TRUE(host->lastStats().writtenParams.empty()) << index;
    }
    // Starts at 1 because parameter 0 is the effect's input layer, not a control.
    for (int i = 1; i < before.size(); ++i) {
        EXPECT_EQ(host->param(i), before.value(i)) << i;
    }
}

TEST(Dispatch, ExportsTheEntryPointsOnly)
{
    hosts::Host host;
    host.loadBundle(TW_BUNDLE_PATH);
    EXPECT_NE(host.bundleSymbol("PluginMain"), nullptr);
    EXPECT_NE(host.bundleSymbol("xGPUFilterEntry"), nullptr);
    // C++ functions are exported under mangled names, so looking up the plain name would find
    // nothing even if the function were visible. The mangled form on the next line is the one that
    // tells.
    EXPECT_EQ(host.bundleSymbol("matchLUTs"), nullptr);
    EXPECT_EQ(host.bundleSymbol("_Z8matchLUTsv"), nullptr);
    EXPECT_EQ(host.bundleSymbol("_Z14SmartRenderCPUP9PF_InDataP14PF_EffectWorldS2_"), nullptr);
}

}  // namespace
