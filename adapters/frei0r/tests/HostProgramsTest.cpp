// The module in the real programs that load frei0r filters: FFmpeg, melt (the MLT engine of
// Kdenlive and Shotcut) and gst-launch-1.0 grade a short clip made by FFmpeg, and every frame
// they write equals `tintwell grade` of the same frame with the same look and settings. Bad input
// leaves them running to the end with one line naming the problem on standard error.
//
// Frames are compared exactly: the module and the tool both grade in float worlds and convert
// 8-bit channels by the one pixel model (Pixel/Pixel.h).

#include "ProgramRun.h"

#include "twtest/Files.h"
#include "twtest/TempDir.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using frei0rtest::Frame;
using frei0rtest::ProcessResult;
namespace fs = std::filesystem;

constexpr unsigned kWidth = 64;
constexpr unsigned kHeight = 48;
constexpr int kFrames = 4;

const std::string kWarmLook = TW_TEST_LOOKS "/warm-print.d01";
const std::string kLibrary = TW_TEST_LIBRARY;
// On top of the look; the tool takes them as --set, the module as its settings text.
const std::vector<std::string> kSettings = {"Saturation=0.2", "Print Intensity=0.9", "Output Profile=sRGB"};
const std::string kSettingsText = "Saturation=0.2&Print Intensity=0.9&Output Profile=sRGB";

class HostPrograms : public ::testing::Test {
protected:
    void SetUp() override
    {
        const ProcessResult made = run({TW_FFMPEG, "-v", "error", "-nostdin", "-f", "lavfi", "-i",
                                        "testsrc2=size=" + std::to_string(kWidth) + "x" + std::to_string(kHeight) +
                                            ":rate=10",
                                        "-frames:v", std::to_string(kFrames), "-pix_fmt", "rgba", "in%02d.png"});
        ASSERT_EQ(made.status, 0) << made.err;
        for (int i = 1; i <= kFrames; ++i)
            m_inputs.push_back(frei0rtest::readPng(m_dir / inputName(i)));
    }

    static std::string inputName(int i) { return "in0" + std::to_string(i) + ".png"; }

    ProcessResult run(const std::vector<std::string>& argv, std::map<std::string, std::string> environment = {}) const
    {
        // Nothing of the machine's own: no user frei0r folders, registry or library.
        environment.try_emplace("HOME", m_dir.string());
        environment.try_emplace("FREI0R_PATH", TW_FREI0R_DIR);
        environment.try_emplace("GST_REGISTRY", (m_dir / "registry.bin").string());
        environment.try_emplace("TINTWELL_LIBRARY_ROOT", "");
        environment.try_emplace("TINTWELL_BUNDLE", "");
        environment.try_emplace("TINTWELL_THREADS", "");
        return frei0rtest::run(argv, m_dir, environment);
    }

    // The frames `tintwell grade` makes of the inputs.
    std::vector<Frame> toolGrade(const std::string& look, const std::vector<std::string>& settings) const
    {
        const fs::path out = m_dir / "reference";
        fs::remove_all(out);
        std::vector<std::string> argv = {TW_TOOL, "grade"};
        for (int i = 1; i <= kFrames; ++i)
            argv.push_back(inputName(i));
        argv.insert(argv.end(), {"--out-dir", out.string(), "--library", kLibrary});
        if (!look.empty())
            argv.insert(argv.end(), {"--look", look});
        for (const std::string& setting : settings)
            argv.insert(argv.end(), {"--set", setting});
        const ProcessResult graded = run(argv);
        EXPECT_EQ(graded.status, 0) << graded.err;
        std::vector<Frame> frames;
        for (int i = 1; i <= kFrames; ++i)
            frames.push_back(frei0rtest::readPng(out / inputName(i)));
        return frames;
    }

    std::vector<Frame> outputFrames(const std::string& file) const
    {
        return frei0rtest::splitFrames(twtest::readFile(m_dir / file), kWidth, kHeight);
    }

    // FFmpeg with the module's parameters given in order (look|library|settings|...).
    ProcessResult ffmpeg(const std::string& params, const std::string& output = "out.rgba") const
    {
        return run({TW_FFMPEG, "-v", "error", "-nostdin", "-framerate", "10", "-i", "in%02d.png", "-vf",
                    "format=rgba,frei0r=filter_name=tintwell:filter_params=" + params, "-f", "rawvideo", "-pix_fmt",
                    "rgba", output});
    }

    // melt on the clip with `properties` of the module's filter, MLT_FREI0R_PLUGIN_PATH naming the
    // build's module folder.
    ProcessResult melt(const std::vector<std::string>& properties, const std::string& output = "out.rgba") const
    {
        const ProcessResult clip = run({TW_FFMPEG, "-v", "error", "-nostdin", "-y", "-framerate", "10", "-i",
                                        "in%02d.png", "-c:v", "png", "clip.mov"});
        EXPECT_EQ(clip.status, 0) << clip.err;
        twtest::writeFile(m_dir / "profile",
                          "description=test\nframe_rate_num=10\nframe_rate_den=1\nwidth=" + std::to_string(kWidth) +
                              "\nheight=" + std::to_string(kHeight) +
                              "\nprogressive=1\nsample_aspect_num=1\nsample_aspect_den=1\n"
                              "display_aspect_num=4\ndisplay_aspect_den=3\ncolorspace=709\n");
        std::vector<std::string> argv = {TW_MELT, "-silent", "-profile", "profile", "clip.mov", "-filter",
                                         "frei0r.tintwell"};
        argv.insert(argv.end(), properties.begin(), properties.end());
        argv.insert(argv.end(), {"-consumer", "avformat:" + output, "f=rawvideo", "vcodec=rawvideo",
                                 "pix_fmt=rgba", "an=1"});
        return run(argv, {{"FREI0R_PATH", ""}, {"MLT_FREI0R_PLUGIN_PATH", TW_FREI0R_DIR}});
    }

    // gst-launch-1.0 on the PNG frames with `properties` of the module's element.
    ProcessResult gstLaunch(const std::vector<std::string>& properties, const std::string& output = "out.rgba") const
    {
        std::vector<std::string> argv = {TW_GST_LAUNCH, "-q", "multifilesrc", "location=in%02d.png", "index=1",
                                         "stop-index=" + std::to_string(kFrames), "caps=image/png,framerate=10/1",
                                         "!", "pngdec", "!", "videoconvert", "!", "video/x-raw,format=RGBA", "!",
                                         "frei0r-filter-tintwell"};
        argv.insert(argv.end(), properties.begin(), properties.end());
        argv.insert(argv.end(), {"!", "filesink", "location=" + output});
        return run(argv);
    }

    static void expectFrames(const std::vector<Frame>& actual, const std::vector<Frame>& expected)
    {
        ASSERT_EQ(actual.size(), expected.size());
        for (std::size_t i = 0; i < actual.size(); ++i)
            EXPECT_EQ(frei0rtest::largestDifference(actual[i], expected[i]), 0) << "frame " << i;
    }

    const twtest::TempDir m_folder;
    const fs::path m_dir = m_folder.path();
    std::vector<Frame> m_inputs;
};

TEST_F(HostPrograms, FFmpegGradesAsTheTool)
{
    const std::vector<Frame> expected = toolGrade(kWarmLook, kSettings);
    ASSERT_GT(frei0rtest::largestDifference(expected[0], m_inputs[0]), 10) << "the look must show";
    const ProcessResult ran = ffmpeg(kWarmLook + "|" + kLibrary + "|" + kSettingsText);
    ASSERT_EQ(ran.status, 0) << ran.err;
    EXPECT_EQ(ran.err, "");
    expectFrames(outputFrames("out.rgba"), expected);
}

TEST_F(HostPrograms, MeltGradesAsTheTool)
{
    // MLT sets every property on every frame. It reads a string holding '=' as keyframes, so the
    // settings come as one keyframe at frame 0; properties go by name or by index.
    const ProcessResult ran = melt({"look=" + kWarmLook, "1=" + kLibrary, "settings=0=Saturation=0.2&Print Intensity=0.9",
                                    "Output Profile=sRGB"});
    ASSERT_EQ(ran.status, 0) << ran.err;
    EXPECT_EQ(frei0rtest::occurrences(ran.err, "tintwell:"), 0) << ran.err;
    expectFrames(outputFrames("out.rgba"), toolGrade(kWarmLook, kSettings));
}

TEST_F(HostPrograms, GstLaunchGradesAsTheTool)
{
    // GStreamer sets every parameter when it makes the instance, defaults included; sliders take
    // 0..1 over their range (Saturation -1..1: 0.6 is 0.2).
    const ProcessResult ran = gstLaunch({"look=" + kWarmLook, "library=" + kLibrary, "saturation=0.6",
                                         "print-intensity=0.9", "output-profile=sRGB"});
    ASSERT_EQ(ran.status, 0) << ran.err;
    EXPECT_EQ(frei0rtest::occurrences(ran.err, "tintwell:"), 0) << ran.err;
    expectFrames(outputFrames("out.rgba"), toolGrade(kWarmLook, kSettings));
}

TEST_F(HostPrograms, NeutralSettingsReturnTheInput)
{
    // The effect's defaults are neutral but for the output profile.
    const ProcessResult byFFmpeg = ffmpeg("|" + kLibrary + "|Output Profile=Select Output", "ffmpeg.rgba");
    ASSERT_EQ(byFFmpeg.status, 0) << byFFmpeg.err;
    expectFrames(outputFrames("ffmpeg.rgba"), m_inputs);
    const ProcessResult byGst = gstLaunch({"library=" + kLibrary, "output-profile=Select Output"}, "gst.rgba");
    ASSERT_EQ(byGst.status, 0) << byGst.err;
    expectFrames(outputFrames("gst.rgba"), m_inputs);
}

TEST_F(HostPrograms, BadInputIsReportedOnceAndTheHostRunsOn)
{
    twtest::writeFile(m_dir / "corrupt.d01", "<D01Doc><not closed");
    const std::string corrupt = (m_dir / "corrupt.d01").string();
    struct Case {
        std::vector<std::string> properties;  // of the melt filter, library and look added unless given
        std::string message;
    };
    const std::vector<Case> cases = {
        {{"look=/nonexistent/look.d01"}, "tintwell: look document /nonexistent/look.d01 does not exist; grading "
                                         "without a look"},
        {{"look=" + corrupt}, "tintwell: look document " + corrupt + " is not valid: "},
        {{"settings=0=Brightness=0.5"}, "tintwell: settings: unknown parameter \"Brightness\""},
        {{"settings=0=Saturation=5"}, "tintwell: settings: value 5 of \"Saturation\" is out of range (-1 to 1); "
                                      "no settings applied"},
        {{"Saturation=1.5"}, "tintwell: parameter \"Saturation\" takes 0 to 1 (spanning -1 to 1), not 1.5"},
        {{"Print Stock=Kodak Nonexistent"}, "tintwell: popup \"Print Stock\" has no entry \"Kodak Nonexistent\""},
        {{"library=/nonexistent/library"}, "tintwell: library folder /nonexistent/library does not exist"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> properties = c.properties;
        if (c.properties[0].rfind("library=", 0) != 0)
            properties.push_back("library=" + kLibrary);
        const ProcessResult ran = melt(properties);
        EXPECT_EQ(ran.status, 0) << c.message << "\n" << ran.err;
        EXPECT_EQ(outputFrames("out.rgba").size(), static_cast<std::size_t>(kFrames)) << c.message;
        EXPECT_EQ(frei0rtest::occurrences(ran.err, c.message), 1) << ran.err;
        EXPECT_EQ(frei0rtest::occurrences(ran.err, "tintwell:"), 1) << ran.err;
    }
}

TEST_F(HostPrograms, BadInputKeepsTheLastGoodSettings)
{
    // Keyframes change the settings at frame 2 to a value out of range: frames 2 and 3 keep the
    // settings of frames 0 and 1.
    const ProcessResult ran = melt({"look=" + kWarmLook, "library=" + kLibrary,
                                    "settings=0|=Saturation=0.2&Print Intensity=0.9&Output Profile=sRGB;"
                                    "2|=Saturation=5"});
    ASSERT_EQ(ran.status, 0) << ran.err;
    EXPECT_EQ(frei0rtest::occurrences(ran.err, "keeping the previous settings"), 1) << ran.err;
    expectFrames(outputFrames("out.rgba"), toolGrade(kWarmLook, kSettings));
}

TEST_F(HostPrograms, AKernelLibraryThatFailsLeavesTheGradingToTheCpu)
{
    // The test library with a kernel library that does not load.
    const fs::path library = m_dir / "library";
    fs::create_directory(library);
    for (const fs::directory_entry& entry : fs::directory_iterator(kLibrary))
        if (entry.path().filename() != "default.metallib")
            fs::create_symlink(entry.path(), library / entry.path().filename());
    twtest::writeFile(library / "default.metallib", "not a kernel library");
    const ProcessResult ran = ffmpeg(kWarmLook + "|" + library.string() + "|" + kSettingsText);
    ASSERT_EQ(ran.status, 0) << ran.err;
    EXPECT_EQ(frei0rtest::occurrences(ran.err, "tintwell:"), 1) << ran.err;
    EXPECT_EQ(frei0rtest::occurrences(ran.err, "; grading on the CPU from now on"), 1) << ran.err;
    expectFrames(outputFrames("out.rgba"), toolGrade(kWarmLook, kSettings));
}

TEST_F(HostPrograms, FFmpegAndGstLaunchRunOnWithBadInput)
{
    const ProcessResult byFFmpeg = ffmpeg("|/nonexistent/library", "ffmpeg.rgba");
    EXPECT_EQ(byFFmpeg.status, 0) << byFFmpeg.err;
    EXPECT_EQ(frei0rtest::occurrences(byFFmpeg.err, "tintwell: library folder /nonexistent/library does not exist"),
              1)
        << byFFmpeg.err;
    expectFrames(outputFrames("ffmpeg.rgba"), m_inputs);

    const ProcessResult byGst = gstLaunch({"look=/nonexistent/look.d01", "library=" + kLibrary}, "gst.rgba");
    EXPECT_EQ(byGst.status, 0) << byGst.err;
    EXPECT_EQ(frei0rtest::occurrences(byGst.err, "tintwell: look document /nonexistent/look.d01 does not exist"), 1)
        << byGst.err;
    EXPECT_EQ(outputFrames("gst.rgba").size(), static_cast<std::size_t>(kFrames));
}

} // namespace
