// The tool grades through the engine interface, the rig through PluginMain: for each look, path
// and file format the two programs write the same pixels.

#include "twtest/Process.h"
#include "twtest/TempDir.h"

#include <OpenImageIO/imagebuf.h>
#include <OpenImageIO/imagebufalgo.h>

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace fs = std::filesystem;
namespace OIIO = OIIO_NAMESPACE;

namespace {

// A frame with values beyond 0..1 (floats only), made with OpenImageIO.
void writeFrame(const fs::path& file, OIIO::TypeDesc format)
{
    OIIO::ImageBuf frame(OIIO::ImageSpec(48, 27, 4, OIIO::TypeDesc::FLOAT));
    const bool isFloat = format == OIIO::TypeDesc::FLOAT || format == OIIO::TypeDesc::HALF;
    for (int y = 0; y < 27; ++y)
        for (int x = 0; x < 48; ++x) {
            // In float files red runs from -0.2 at x = 0 to 1.4 at x = 47, while 8-bit files keep
            // it within 0..1. Alpha alternates between 0.5 and 1 from column to column, so an
            // output whose alpha was handled differently cannot match by chance.
            const float v[4] = {x / 47.0f * (isFloat ? 1.6f : 1.0f) - (isFloat ? 0.2f : 0.0f), y / 26.0f,
                                (x + y) % 7 / 6.0f, 0.5f + 0.5f * (x % 2)};
            frame.setpixel(x, y, v);
        }
    // The buffer itself stays float; the conversion to the file's own type happens during the
    // write.
    frame.set_write_format(format);
    ASSERT_TRUE(frame.write(file.string())) << frame.geterror();
}

std::vector<float> pixels(const fs::path& file)
{
    OIIO::ImageSpec config;
    // Without this hint OpenImageIO multiplies the colours of a PNG by its alpha while reading,
    // and the comparison would no longer be on the values the file stores.
    config.attribute("oiio:UnassociatedAlpha", 1);
    OIIO::ImageBuf image(file.string(), 0, 0, nullptr, &config);
    // The forced read brings the whole image into local memory as floats, which localpixels()
    // needs in order to return one contiguous block.
    EXPECT_TRUE(image.read(0, 0, true, OIIO::TypeDesc::FLOAT)) << image.geterror();
    const auto* data = static_cast<const float*>(image.localpixels());
    return std::vector<float>(data, data + image.spec().image_pixels() * image.spec().nchannels);
}

TEST(Rig, TheToolGradesAsTheEntryPoint)
{
    const twtest::TempDir dir;
    struct Format {
        const char* file;
        OIIO::TypeDesc type;
    };
    // The float file carries values outside 0..1 through both programs; the 8-bit file makes the
    // rig use 8-bit worlds on its CPU path.
    const Format formats[] = {{"frame.exr", OIIO::TypeDesc::FLOAT}, {"frame.png", OIIO::TypeDesc::UINT8}};
    const std::vector<std::vector<std::string>> looks = {
        {},
        {"--set", "Saturation=0.4", "--set", "Temperature=600", "--set", "Crunch=0.3"},
        {"--set", "Tonemap=on", "--set", "Gamma=0.8"},
    };
    for (const Format& format : formats) {
        const fs::path input = dir.path() / format.file;
        writeFrame(input, format.type);
        for (std::size_t l = 0; l < looks.size(); ++l)
            for (const bool cpu : {true, false}) {
                SCOPED_TRACE(std::string(format.file) + ", look " + std::to_string(l) + (cpu ? ", cpu" : ", compute"));
                // The format's file name comes last to keep the extension that selects the writer,
                // as in tool-1-frame.exr. The name leaves out the path, so the compute run
                // overwrites the CPU run's files, which have been compared by then.
                const fs::path byTool = dir.path() / ("tool-" + std::to_string(l) + "-" + format.file);
                const fs::path byRig = dir.path() / ("rig-" + std::to_string(l) + "-" + format.file);
                std::vector<std::string> tool = {TINTWELL_TOOL, "grade", input.string(), "-o", byTool.string(),
                                                 "--library", TW_TEST_LIBRARY};
                std::vector<std::string> rig = {TINTWELL_RIG, "grade", input.string(), "-o", byRig.string(),
                                                "--library", TW_TEST_LIBRARY};
                for (auto* argv : {&tool, &rig}) {
                    argv->insert(argv->end(), looks[l].begin(), looks[l].end());
                    if (cpu)
                        argv->push_back("--cpu");
                }
                const auto toolRun = twtest::runProcess(tool);
                ASSERT_EQ(toolRun.status, 0) << toolRun.err;
                const auto rigRun = twtest::runProcess(rig);
                ASSERT_EQ(rigRun.status, 0) << rigRun.err;
                const std::vector<float> a = pixels(byTool), b = pixels(byRig);
                ASSERT_EQ(a.size(), b.size());
                int differ = 0;
                // The comparison is exact, with no tolerance. NaN never equals itself, so two NaNs
                // at the same place are counted as a match explicitly.
                for (std::size_t i = 0; i < a.size(); ++i)
                    differ += !(a[i] == b[i] || (std::isnan(a[i]) && std::isnan(b[i])));
                EXPECT_EQ(differ, 0);
            }
    }
}

}  // namespace
