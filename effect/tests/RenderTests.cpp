// Rendering through the loaded bundle in every host pixel format.

#include <gtest/gtest.h>

#include <cstring>

#include "EffectTestSupport.h"

namespace {

using namespace tw;

using hosts::HostApp;
using hosts::Pixel;
using hosts::PixelFormat;
using hosts::RenderOptions;
using hosts::RenderPath;
using hosts::World;

// The second host's formats are rendered as that host would, the first host's as the first.
HostApp appFor(PixelFormat format)
{
    // Any format not named here, GPUBGRAFloat included, goes to After Effects.
    return format == PixelFormat::BGRA8 || format == PixelFormat::BGRA16 || format == PixelFormat::BGRAFloat
               ? HostApp::Premiere
               : HostApp::AfterEffects;
}

// GoogleTest builds a new fixture object for each test, so the hosts are shared by the formats
// within one test but not between tests.
class Render : public ::testing::Test {
protected:
    static void SetUpTestSuite() { efftest::scanReferenceLibrary(); }

    // One ready host per host application, made on first use.
    hosts::Host& hostFor(PixelFormat format)
    {
        // The condition has to agree with appFor. If a format were added to one of them alone, it
        // could create a host of the wrong application in a slot that other formats then reuse.
        std::unique_ptr<hosts::Host>& host = format == PixelFormat::BGRA8 || format == PixelFormat::BGRA16 ||
                                                     format == PixelFormat::BGRAFloat
                                                 ? m_second
                                                 : m_first;
        if (!host) {
            host = efftest::makeHost(appFor(format));
        }
        return *host;
    }

private:
    std::unique_ptr<hosts::Host> m_first, m_second;
};

// Runs each CPU format through the given host with each look, the other host's formats included,
// and compares the frame with the pipeline's own result for the same settings.
void expectEveryFormatAndLookGraded(HostApp app)
{
    {
        auto host = efftest::makeHost(app);
        // Neither 37 nor 23 is a multiple of 3, so the frame does not divide evenly among the
        // threads.
        host->options().iteratorThreads = 3;
        for (const efftest::Look& look : efftest::kLooks) {
            // A fresh snapshot for each look keeps one look's values from leaking into the next.
            hosts::ParamSet values = host->paramsSnapshot();
            look.apply(values);
            // The look exists in two forms: as host parameters, which the effect has to read and
            // translate, and as the finished record. Grading with the record gives the expected
            // pixels, so a wrongly read parameter shows up as a difference.
            const PluginParams record = look.record();
            for (const PixelFormat format : hosts::kCpuPixelFormats) {
                SCOPED_TRACE(std::string(look.name) + " look, " + std::string(hosts::formatName(format)) +
                             (app == HostApp::Premiere ? ", second host" : ", first host"));
                World source(format, 37, 23, 12);
                efftest::fillPattern(source, 7);
                World destination(format, 37, 23, 4);
                RenderOptions options;
                options.params = &values;
                hosts::RenderReport report;
                ASSERT_EQ(host->renderFrame(source, destination, options, &report), PF_Err_NONE);
                efftest::expectGraded(source, destination, record);
                EXPECT_TRUE(report.inputPixelsCheckedIn);
                // 66 matches the parameters that carry a value: the 100 table rows in ParamsTests
                // less 28 group markers and 6 buttons. Adding such a parameter changes this
                // number, and each checkout needs its checkin.
                EXPECT_EQ(report.stats.paramCheckouts, 66);
                EXPECT_EQ(report.stats.paramCheckins, 66);
            }
        }
        // Checked after all looks and formats have used the same host, so a suite leaked by any of
        // these renders is caught.
        EXPECT_EQ(host->outstandingSuites(), 0);
    }
}

TEST_F(Render, EveryFormatAndLookEqualsThePipelineOnConvertedPixelsInTheFirstHost)
{
    expectEveryFormatAndLookGraded(HostApp::AfterEffects);
}

TEST_F(Render, EveryFormatAndLookEqualsThePipelineOnConvertedPixelsInTheSecondHost)
{
    expectEveryFormatAndLookGraded(HostApp::Premiere);
}

// The overdriven look pushes results below 0 and above full scale. Float formats have to keep such
// values, while integer formats have to stop at their limits.
TEST_F(Render, ResultsOutsideTheUnitRangeClampOnlyInIntegerFormats)
{
    auto host = efftest::makeHost();
    hosts::ParamSet values = host->paramsSnapshot();
    efftest::applyOverdrive(values);
    for (const PixelFormat format : hosts::kCpuPixelFormats) {
        SCOPED_TRACE(hosts::formatName(format));
        World source(format, 64, 8);
        efftest::fillPattern(source, 3);
        World destination(format, 64, 8);
        RenderOptions options;
        options.params = &values;
        ASSERT_EQ(host->renderFrame(source, destination, options), PF_Err_NONE);
        int below = 0, above = 0;
        const float top = hosts::fullScale(format);
        for (int y = 0; y < 8; ++y) {
            for (int x = 4; x < 64; ++x) {
                const Pixel p = destination.get(x, y);
                for (const float c : {p.red, p.green, p.blue}) {
                    // Each comparison adds 0 or 1. In float formats a value must lie beyond the
                    // range to count. In integer formats it counts when it sits exactly on the
                    // limit, where clamping puts it.
                    below += hosts::isFloat(format) ? c < 0.0f : c == 0.0f;
                    above += hosts::isFloat(format) ? c > 1.0f : c == top;
                }
                if (!hosts::isFloat(format)) {
                    // This matters for the 16-bit formats: full scale is 32768 but the storage
                    // reaches 65535, so a value that was not clamped would still fit and has to be
                    // caught here.
                    EXPECT_LE(std::max({p.red, p.green, p.blue}), top);
                }
            }
        }
        // Both counts must be above zero, otherwise the look never left the range and the test
        // would prove nothing.
        EXPECT_GT(below, 0);
        EXPECT_GT(above, 0);
    }
}

TEST_F(Render, DocumentedConversionCases)
{
    struct Row {
        PixelFormat format;
        void (*setup)(hosts::ParamSet&);
        Pixel in;
        Pixel out;
    };
    // Neutral: no output profile. Blend 0: the result is the ungraded pixel itself.
    auto neutral = [](hosts::ParamSet& p) { p.setValue(kParamOutputProfile, 1); };
    // The output profile is cleared here as well, so that the two setups differ in the blend
    // alone.
    auto blend0 = [](hosts::ParamSet& p) {
        p.setValue(kParamOutputProfile, 1);
        p.setValue(kParamGlobalBlend, 0);
    };
    // Pixels are written red, green, blue, alpha. In the last two rows 65535 / 32768 is just under
    // 2, so alpha ends at 32768 just as the red 39322 does, while 16384, exactly half, comes back
    // unchanged.
    const Row rows[] = {
        // 128 / 255 * 255 + 0.5 truncates back to 128.
        {PixelFormat::ARGB8, neutral, {128, 0, 255, 255}, {128, 0, 255, 255}},
        {PixelFormat::BGRA8, neutral, {128, 0, 255, 255}, {128, 0, 255, 255}},
        {PixelFormat::ARGB16, neutral, {16384, 0, 32768, 32768}, {16384, 0, 32768, 32768}},
        {PixelFormat::BGRA16, neutral, {16384, 0, 32768, 32768}, {16384, 0, 32768, 32768}},
        // 1.2 and -0.3 pass the float formats unchanged.
        {PixelFormat::ARGBFloat, blend0, {1.2f, -0.3f, 0.5f, 1.0f}, {1.2f, -0.3f, 0.5f, 1.0f}},
        {PixelFormat::BGRAFloat, blend0, {1.2f, -0.3f, 0.5f, 1.0f}, {1.2f, -0.3f, 0.5f, 1.0f}},
        // 39322 / 32768 = 1.2 stores full scale, 32768.
        {PixelFormat::ARGB16, blend0, {39322, 0, 16384, 65535}, {32768, 0, 16384, 32768}},
        {PixelFormat::BGRA16, blend0, {39322, 0, 16384, 65535}, {32768, 0, 16384, 32768}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(hosts::formatName(row.format));
        hosts::Host& host = hostFor(row.format);
        // The host is shared between rows of one application, so each row starts from a new
        // snapshot. Otherwise the blend of 0 could carry over.
        hosts::ParamSet values = host.paramsSnapshot();
        row.setup(values);
        World source(row.format, 1, 1);
        source.set(0, 0, row.in);
        World destination(row.format, 1, 1);
        RenderOptions options;
        options.params = &values;
        ASSERT_EQ(host.renderFrame(source, destination, options), PF_Err_NONE);
        // The comparison is exact for the float rows as well: an ungraded 1.2 or -0.3 has to come
        // back as the same float, without rounding on the way.
        EXPECT_EQ(destination.get(0, 0), row.out);
    }
}

TEST_F(Render, NonSmartRenderMatchesSmartRender)
{
    for (const PixelFormat format : hosts::kCpuPixelFormats) {
        SCOPED_TRACE(hosts::formatName(format));
        hosts::Host& host = hostFor(format);
        hosts::ParamSet values = host.paramsSnapshot();
        efftest::applyFullLook(values);
        World source(format, 19, 11, 8);
        efftest::fillPattern(source, 11);
        // Both results have the same format and size, which gives them the same layout and lets
        // their bytes be compared directly.
        World smart(format, 19, 11);
        World legacy(format, 19, 11);
        RenderOptions options;
        options.params = &values;
        ASSERT_EQ(host.renderFrame(source, smart, options), PF_Err_NONE);
        // The path is the one option that changes between the two renders.
        options.path = RenderPath::NonSmart;
        ASSERT_EQ(host.renderFrame(source, legacy, options), PF_Err_NONE);
        EXPECT_TRUE(std::equal(smart.bytes().begin(), smart.bytes().end(), legacy.bytes().begin()));
        // Equal frames could still be equally wrong, so one of them is also checked against the
        // pipeline. The byte comparison extends that to the other.
        efftest::expectGraded(source, legacy, efftest::fullLookRecord());
    }
}

TEST_F(Render, IteratorThreadCountDoesNotChangeTheFrame)
{
    auto host = efftest::makeHost();
    hosts::ParamSet values = host->paramsSnapshot();
    efftest::applyFullLook(values);
    // The values are stored in the host because the renders below pass no options of their own.
    host->setParams(values);
    World source(PixelFormat::ARGBFloat, 50, 41);
    efftest::fillPattern(source, 5);
    World one(PixelFormat::ARGBFloat, 50, 41);
    World many(PixelFormat::ARGBFloat, 50, 41);
    host->options().iteratorThreads = 1;
    ASSERT_EQ(host->renderFrame(source, one), PF_Err_NONE);
    host->options().iteratorThreads = 4;
    ASSERT_EQ(host->renderFrame(source, many), PF_Err_NONE);
    // Comparing bytes is stricter than comparing floats: 0.0 and -0.0 would count as different, so
    // the thread count may not change even the sign of a zero.
    EXPECT_EQ(std::memcmp(one.bytes().data(), many.bytes().data(), one.bytes().size()), 0);
}

// A width or height of zero is a valid request and has to end without an error. The source stays 4
// by 4, so the destination alone is empty.
TEST_F(Render, EmptyDestinationsRenderNothing)
{
    for (const PixelFormat format : hosts::kCpuPixelFormats) {
        for (const auto& [width, height] : {std::pair{0, 5}, std::pair{5, 0}, std::pair{0, 0}}) {
            SCOPED_TRACE(std::string(hosts::formatName(format)) + " " + std::to_string(width) + "x" +
                         std::to_string(height));
            World source(format, 4, 4);
            World destination(format, width, height);
            EXPECT_EQ(hostFor(format).renderFrame(source, destination), PF_Err_NONE);
        }
    }
}

// A source smaller than the destination: the second host's formats grade only the area both
// cover and leave the rest of the destination as it was; nothing outside the source is read.
TEST_F(Render, SmallerSourceIsClippedInTheSecondHostsFormats)
{
    for (const PixelFormat format : {PixelFormat::BGRA8, PixelFormat::BGRA16, PixelFormat::BGRAFloat}) {
        SCOPED_TRACE(hosts::formatName(format));
        hosts::Host& host = hostFor(format);
        World source(format, 5, 4);
        efftest::fillPattern(source, 9);
        World destination(format, 8, 6, 4);
        destination.fillBytes(std::byte{0x5A});
        // The copy includes the bytes beyond the visible pixels of each row, so a write past a
        // row's end is noticed too.
        std::vector<std::byte> before(destination.bytes().begin(), destination.bytes().end());
        ASSERT_EQ(host.renderFrame(source, destination), PF_Err_NONE);
        // Only the 5 by 4 area that both worlds cover is compared with the pipeline. The host
        // still has its initial parameters, hence the default record.
        efftest::expectGraded(source, destination, efftest::defaultRecord(), 5, 4);
        const std::size_t pixel = hosts::bytesPerPixel(format);
        for (int y = 0; y < destination.height(); ++y) {
            // Rows 0 to 3 are graded in their first 5 pixels, so the untouched part begins after
            // those: at byte 20 with 4-byte pixels. Rows 4 and 5 lie below the source and must be
            // unchanged from byte 0.
            const std::size_t from = y < 4 ? 5 * pixel : 0;
            const std::size_t offset = static_cast<std::size_t>(y) * destination.rowBytes();
            EXPECT_TRUE(std::equal(before.begin() + offset + from, before.begin() + offset + destination.rowBytes(),
                                   destination.bytes().begin() + offset + from))
                << "row " << y;
        }
    }
}

// In the first host's formats the host's iterator feeds pixels outside the source as zeros.
TEST_F(Render, SmallerSourceInTheFirstHostsFormatsReadsZerosOutside)
{
    auto host = efftest::makeHost();
    World source(PixelFormat::ARGB16, 3, 2);
    efftest::fillPattern(source, 4);
    World destination(PixelFormat::ARGB16, 6, 5);
    ASSERT_EQ(host->renderFrame(source, destination), PF_Err_NONE);
    efftest::expectGraded(source, destination, efftest::defaultRecord(), 3, 2);
    // Grading may turn a zero pixel into something else, so the expected colour outside the source
    // comes from rendering a single zero pixel, not from assuming zero.
    World zero(PixelFormat::ARGB16, 1, 1);
    World zeroGraded(PixelFormat::ARGB16, 1, 1);
    ASSERT_EQ(host->renderFrame(zero, zeroGraded), PF_Err_NONE);
    // The last pixel lies outside the 3 by 2 source in both directions.
    EXPECT_EQ(destination.get(5, 4), zeroGraded.get(0, 0));
}

// The GPU path accepts GPUBGRAFloat and refuses the ordinary float format with 514,
// PF_Err_UNRECOGNIZED_PARAM_TYPE.
TEST_F(Render, GPURenderNeedsTheGPUFloatFormat)
{
    auto host = efftest::makeHost();
    host->options().gpuFramework = PF_GPU_Framework_METAL;
    World source(PixelFormat::ARGBFloat, 4, 4);
    World destination(PixelFormat::ARGBFloat, 4, 4);
    RenderOptions options;
    options.path = RenderPath::SmartGPU;
    twtest::StdoutCapture captured;
    EXPECT_EQ(host->renderFrame(source, destination, options), PF_Err_UNRECOGNIZED_PARAM_TYPE);
    const std::string log = captured.take();
    // The three lines are searched as one string, which fixes their order and allows nothing
    // between them. The closing line is searched separately, so other output may come before it.
    EXPECT_NE(log.find("Render in GPU mode\nSmartRenderGPU called\nunsupported pixel_format = " +
                       std::to_string(PF_PixelFormat_ARGB128) + "\n"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("SmartRenderGPU finished, err = 514\n"), std::string::npos) << log;
}

// With OpenCL the render reports no error and logs err = 0, yet writes no pixel. PF_Err_NONE from
// the GPU path is therefore no sign that the destination was filled.
TEST_F(Render, GPURenderOnAnotherFrameworkLeavesTheDestination)
{
    auto host = efftest::makeHost();
    host->options().gpuFramework = PF_GPU_Framework_OPENCL;
    World source(PixelFormat::GPUBGRAFloat, 4, 4);
    efftest::fillPattern(source, 2);
    World destination(PixelFormat::GPUBGRAFloat, 4, 4);
    destination.fillBytes(std::byte{0x33});
    RenderOptions options;
    options.path = RenderPath::SmartGPU;
    hosts::RenderReport report;
    twtest::StdoutCapture captured;
    EXPECT_EQ(host->renderFrame(source, destination, options, &report), PF_Err_NONE);
    const std::string log = captured.take();
    EXPECT_NE(log.find("rendering...\n\twidth = 4\n\theight = 4\n\terr = 0\n"), std::string::npos) << log;
    for (const std::byte b : destination.bytes()) {
        ASSERT_EQ(b, std::byte{0x33});
    }
    EXPECT_TRUE(report.inputPixelsCheckedIn);
    EXPECT_EQ(host->outstandingSuites(), 0);
}

TEST_F(Render, PreRenderRequestsTheInputAndReportsItsRectangles)
{
    auto host = efftest::makeHost();
    World source(PixelFormat::ARGB8, 10, 6);
    World destination(PixelFormat::ARGB8, 8, 8);
    hosts::RenderReport report;
    ASSERT_EQ(host->renderFrame(source, destination, {}, &report), PF_Err_NONE);
    EXPECT_TRUE(report.layerCheckedOut);
    // Without this request the host may drop the colour of fully transparent pixels before the
    // effect sees it.
    EXPECT_TRUE(report.layerRequest.preserve_rgb_of_zero_alpha);
    EXPECT_NE(report.preRenderOutput.flags & PF_RenderOutputFlag_GPU_RENDER_POSSIBLE, 0);
    const PF_Rect result = report.preRenderOutput.result_rect;
    const PF_Rect max = report.preRenderOutput.max_result_rect;
    // The result is the overlap of the 8 by 8 request and the 10 by 6 input, so 8 wide and 6 high.
    // The maximum is the whole input, whatever was requested.
    EXPECT_EQ((std::array{result.left, result.top, result.right, result.bottom}), (std::array{0, 0, 8, 6}));
    EXPECT_EQ((std::array{max.left, max.top, max.right, max.bottom}), (std::array{0, 0, 10, 6}));

    // An empty input contributes nothing to the rectangles.
    RenderOptions options;
    // The first rectangle has no width, as left and right are both 3. The second is inverted, with
    // right 2 below left 5. Both count as empty, so the reported right edges stay at 0 and do not
    // become 3 and 2.
    options.layerResult = PF_CheckoutResult{{3, 3, 3, 9}, {5, 5, 2, 9}, 0, 0};
    ASSERT_EQ(host->renderFrame(source, destination, options, &report), PF_Err_NONE);
    EXPECT_EQ(report.preRenderOutput.result_rect.right, 0);
    EXPECT_EQ(report.preRenderOutput.max_result_rect.right, 0);
}

}  // namespace
