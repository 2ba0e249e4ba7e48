// The module in the real programs that load frei0r filters: FFmpeg, melt (the MLT engine of
// Kdenlive and Shotcut) and gst-launch-1.0 grade a short clip made by FFmpeg, and every frame
// they write equals `tintwell grade` of the same frame with the same look and settings. Bad input
// leaves them running to the end with one line naming the problem on standard error.
//
// Frames are compared exactly: the module grades float rows through the engine interface and the
// tool float worlds through the effect's entry point, the same chain, and both convert 8-bit
// channels by the one pixel model (Pixel/Pixel.h).

#include "ProgramRun.h"

#include "lutlib/LibraryLayout.h"

#include "twtest/Files.h"
#include "twtest/TempDir.h"

#include <frei0r.h>
#include <gtest/gtest.h>
#include <tinyxml2.h>

#include <dlfcn.h>

#include <cstdlib>
#include <map>
#include <set>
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
        makeInputs(kWidth, kHeight, "in");
        for (int i = 1; i <= kFrames; ++i)
            m_inputs.push_back(frei0rtest::readPng(m_dir / inputName(i)));
    }

    static std::string inputName(int i, const std::string& prefix = "in")
    {
        return prefix + "0" + std::to_string(i) + ".png";
    }

    // kFrames frames of testsrc2 as PREFIX01.png...
    void makeInputs(unsigned width, unsigned height, const std::string& prefix) const
    {
        const ProcessResult made = run({TW_FFMPEG, "-v", "error", "-nostdin", "-f", "lavfi", "-i",
                                        "testsrc2=size=" + std::to_string(width) + "x" + std::to_string(height) +
                                            ":rate=10",
                                        "-frames:v", std::to_string(kFrames), "-pix_fmt", "rgba", prefix + "%02d.png"});
        ASSERT_EQ(made.status, 0) << made.err;
    }

    ProcessResult run(const std::vector<std::string>& argv, std::map<std::string, std::string> environment = {}) const
    {
        // Nothing of the machine's own: no user frei0r folders, registry or library.
        environment.try_emplace("HOME", m_dir.string());
        environment.try_emplace("FREI0R_PATH", TW_FREI0R_DIR);
        environment.try_emplace("GST_REGISTRY", (m_dir / "registry.bin").string());
        environment.try_emplace(tw::kLibraryRootVariable, "");
        environment.try_emplace("TINTWELL_BUNDLE", "");
        environment.try_emplace("TINTWELL_THREADS", "");
        environment.try_emplace("TINTWELL_LOG", "");
        return frei0rtest::run(argv, m_dir, environment);
    }

    // The frames `tintwell grade` makes of the inputs (those named PREFIX01.png...).
    std::vector<Frame> toolGrade(const std::string& look, const std::vector<std::string>& settings,
                                 const std::string& prefix = "in") const
    {
        const fs::path out = m_dir / "reference";
        fs::remove_all(out);
        std::vector<std::string> argv = {TW_TOOL, "grade"};
        for (int i = 1; i <= kFrames; ++i)
            argv.push_back(inputName(i, prefix));
        argv.insert(argv.end(), {"--out-dir", out.string(), "--library", kLibrary});
        if (!look.empty())
            argv.insert(argv.end(), {"--look", look});
        for (const std::string& setting : settings)
            argv.insert(argv.end(), {"--set", setting});
        const ProcessResult graded = run(argv);
        EXPECT_EQ(graded.status, 0) << graded.err;
        std::vector<Frame> frames;
        for (int i = 1; i <= kFrames; ++i)
            frames.push_back(frei0rtest::readPng(out / inputName(i, prefix)));
        return frames;
    }

    std::vector<Frame> outputFrames(const std::string& file, unsigned width = kWidth, unsigned height = kHeight) const
    {
        return frei0rtest::splitFrames(twtest::readFile(m_dir / file), width, height);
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

    // melt rendering the MLT document `document` (the filter in it) to raw RGBA frames.
    ProcessResult meltDocument(const std::string& document, const std::string& output = "out.rgba") const
    {
        return run({TW_MELT, "-silent", "-profile", "profile", document, "-consumer", "avformat:" + output,
                    "f=rawvideo", "vcodec=rawvideo", "pix_fmt=rgba", "an=1"},
                   {{"FREI0R_PATH", ""}, {"MLT_FREI0R_PLUGIN_PATH", TW_FREI0R_DIR}});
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

TEST_F(HostPrograms, ALookIsImportedWithoutWritingIntoTheHome)
{
    const fs::path home = m_dir / "home";
    fs::create_directory(home);
    const ProcessResult ran =
        run({TW_FFMPEG, "-v", "error", "-nostdin", "-framerate", "10", "-i", "in%02d.png", "-vf",
             "format=rgba,frei0r=filter_name=tintwell:filter_params=" + kWarmLook + "|" + kLibrary + "|" + kSettingsText,
             "-f", "rawvideo", "-pix_fmt", "rgba", "out.rgba"},
            {{"HOME", home.string()}});
    ASSERT_EQ(ran.status, 0) << ran.err;
    EXPECT_TRUE(fs::is_empty(home));
    expectFrames(outputFrames("out.rgba"), toolGrade(kWarmLook, kSettings));
}

TEST_F(HostPrograms, FFmpegGradesFramesOfSeveralSlabsAsTheTool)
{
    // The module grades a frame in slabs of about 2^17 pixels, each a window of the frame, its
    // rows converted in bands on several threads: the test pictures and the zones guide, placed
    // by the whole frame, come out as the tool draws them on whole frames.
    constexpr unsigned kTallWidth = 1024, kTallHeight = 272;  // slabs of 128 rows: two and a part
    makeInputs(kTallWidth, kTallHeight, "tall");
    const std::vector<std::vector<std::string>> cases = {
        {"Lightness Ramp=on"},
        {"Varnel Zones=on", "Varnel Zones Guide=on"},
    };
    for (const std::vector<std::string>& settings : cases) {
        std::string text;
        for (const std::string& setting : settings)
            text += (text.empty() ? "" : "&") + setting;
        const ProcessResult ran = run({TW_FFMPEG, "-v", "error", "-nostdin", "-y", "-framerate", "10", "-i", "tall%02d.png",
                                       "-vf", "format=rgba,frei0r=filter_name=tintwell:filter_params=" + kWarmLook +
                                                  "|" + kLibrary + "|" + text,
                                       "-f", "rawvideo", "-pix_fmt", "rgba", "tall.rgba"});
        ASSERT_EQ(ran.status, 0) << ran.err;
        EXPECT_EQ(ran.err, "");
        const std::vector<Frame> actual = outputFrames("tall.rgba", kTallWidth, kTallHeight);
        const std::vector<Frame> expected = toolGrade(kWarmLook, settings, "tall");
        ASSERT_EQ(actual.size(), expected.size()) << text;
        for (std::size_t i = 0; i < actual.size(); ++i)
            EXPECT_EQ(frei0rtest::largestDifference(actual[i], expected[i]), 0) << text << ", frame " << i;
    }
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
        {{"settings=Saturation=0.2"}, "tintwell: settings: setting \"0.2\" is not of the form NAME=VALUE (in MLT "
                                      "programs write settings=0=NAME=VALUE: MLT takes the text before the first "
                                      "'=' for a keyframe's time); no settings applied"},
        {{"Saturation=1.5"}, "tintwell: parameter \"Saturation\" takes 0 to 1 (spanning -1 to 1); values outside it "
                             "are clamped to it"},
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
        if (entry.path().filename() != tw::kKernelFileName)
            fs::create_symlink(entry.path(), library / entry.path().filename());
    twtest::writeFile(library / tw::kKernelFileName, "not a kernel library");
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

TEST_F(HostPrograms, StandardOutputCarriesOnlyTheHostsOwnOutput)
{
    // The effect's log goes to standard error when asked, each line once, and never to standard
    // output. The library holds a link back into itself, which the scan says it skips.
    const fs::path library = m_dir / "looping-library";
    fs::create_directory(library);
    for (const fs::directory_entry& entry : fs::directory_iterator(kLibrary))
        fs::create_symlink(entry.path(), library / entry.path().filename());
    fs::create_directory_symlink(library, library / "loop");
    struct Case {
        std::string log;  // TINTWELL_LOG
        bool logged;
    };
    for (const Case& c : {Case{"", false}, Case{"1", true}}) {
        const ProcessResult ran = run({TW_FFMPEG, "-v", "error", "-nostdin", "-framerate", "10", "-i", "in%02d.png",
                                       "-vf",
                                       "format=rgba,frei0r=filter_name=tintwell:filter_params=" + kWarmLook + "|" +
                                           library.string() + "|" + kSettingsText,
                                       "-f", "rawvideo", "-pix_fmt", "rgba", "-"},
                                      {{"TINTWELL_LOG", c.log}});
        ASSERT_EQ(ran.status, 0) << ran.err;
        ASSERT_EQ(ran.out.size(), std::size_t{kWidth} * kHeight * 4 * kFrames) << "TINTWELL_LOG=" << c.log;
        std::set<std::string> lines;
        int logLines = 0;
        for (std::size_t at = ran.err.find("tintwell log: "); at != std::string::npos;
             at = ran.err.find("tintwell log: ", at + 1), ++logLines)
            lines.insert(ran.err.substr(at, ran.err.find('\n', at) - at));
        EXPECT_EQ(logLines > 0, c.logged) << ran.err;
        EXPECT_EQ(lines.size(), static_cast<std::size_t>(logLines)) << "each line once:\n" << ran.err;
        EXPECT_EQ(frei0rtest::occurrences(ran.err, "tintwell:"), 0) << ran.err;
        expectFrames(frei0rtest::splitFrames(ran.out, kWidth, kHeight), toolGrade(kWarmLook, kSettings));
    }
    const ProcessResult query =
        run({TW_MELT, "-query", "filter=frei0r.tintwell"}, {{"FREI0R_PATH", ""}, {"MLT_FREI0R_PLUGIN_PATH", TW_FREI0R_DIR}});
    ASSERT_EQ(query.status, 0) << query.err;
    EXPECT_EQ(query.out.rfind("---", 0), 0u) << query.out.substr(0, 300);
    EXPECT_EQ(frei0rtest::occurrences(query.out, "title: look\n"), 1) << query.out.substr(0, 300);
    const ProcessResult inspect = run({TW_GST_INSPECT, "frei0r-filter-tintwell"});
    ASSERT_EQ(inspect.status, 0) << inspect.err;
    EXPECT_EQ(inspect.out.rfind("Factory Details:", 0), 0u) << inspect.out.substr(0, 300);
}

TEST_F(HostPrograms, MeltFramesDependOnTheirOwnValuesAlone)
{
    // A smooth keyframe overshoots 0..1 between frames 1 and 3, and frame 3 lies beyond it: the
    // values are clamped, said once, and frames 2 and 3 rendered alone equal those of the
    // sequence. The filter sits on the clip, so its keyframes keep their frames whatever part
    // of the clip is played.
    ASSERT_EQ(melt({"library=" + kLibrary}, "warmup.rgba").status, 0);  // makes clip.mov and the profile
    const auto render = [&](int in, int out) {
        twtest::writeFile(m_dir / "range.mlt",
                          "<mlt>\n <producer id=\"clip\">\n  <property name=\"resource\">clip.mov</property>\n"
                          "  <filter>\n   <property name=\"mlt_service\">frei0r.tintwell</property>\n"
                          "   <property name=\"look\">" + kWarmLook + "</property>\n"
                          "   <property name=\"library\">" + kLibrary + "</property>\n"
                          "   <property name=\"Saturation\">0~=0.2;1~=1;3~=1.25</property>\n  </filter>\n"
                          " </producer>\n <playlist id=\"played\">\n  <entry producer=\"clip\" in=\"" +
                              std::to_string(in) + "\" out=\"" + std::to_string(out) + "\"/>\n </playlist>\n</mlt>\n");
        const ProcessResult ran = meltDocument("range.mlt", "range.rgba");
        EXPECT_EQ(ran.status, 0) << ran.err;
        EXPECT_EQ(frei0rtest::occurrences(ran.err, "tintwell: parameter \"Saturation\" takes 0 to 1 (spanning -1 to "
                                                   "1); values outside it are clamped to it"),
                  1)
            << ran.err;
        EXPECT_EQ(frei0rtest::occurrences(ran.err, "tintwell:"), 1) << ran.err;
        return outputFrames("range.rgba");
    };
    const std::vector<Frame> sequence = render(0, kFrames - 1);
    ASSERT_EQ(sequence.size(), static_cast<std::size_t>(kFrames));
    for (const int frame : {2, 3}) {
        const std::vector<Frame> alone = render(frame, frame);
        ASSERT_EQ(alone.size(), 1u);
        EXPECT_EQ(alone[0].rgba, sequence[frame].rgba) << "frame " << frame;
    }
    // Saturation at the top of its range on frame 3.
    const std::vector<Frame> expected = toolGrade(kWarmLook, {"Saturation=1"});
    EXPECT_LE(frei0rtest::largestDifference(sequence[3], expected[3]), 1);
}

// The module's parameters and a new instance's values, as a frei0r host reads them.
struct ModuleParameter {
    std::string name;
    int type = 0;
    double value = 0;  // booleans and doubles
};

std::vector<ModuleParameter> moduleParameters()
{
    void* module = dlopen(TW_FREI0R_MODULE, RTLD_NOW | RTLD_LOCAL);
    EXPECT_NE(module, nullptr) << dlerror();
    if (module == nullptr)
        return {};
    const auto init = reinterpret_cast<int (*)()>(dlsym(module, "f0r_init"));
    const auto pluginInfo = reinterpret_cast<void (*)(f0r_plugin_info_t*)>(dlsym(module, "f0r_get_plugin_info"));
    const auto paramInfo = reinterpret_cast<void (*)(f0r_param_info_t*, int)>(dlsym(module, "f0r_get_param_info"));
    const auto construct = reinterpret_cast<f0r_instance_t (*)(unsigned, unsigned)>(dlsym(module, "f0r_construct"));
    const auto destruct = reinterpret_cast<void (*)(f0r_instance_t)>(dlsym(module, "f0r_destruct"));
    const auto get = reinterpret_cast<void (*)(f0r_instance_t, f0r_param_t, int)>(dlsym(module, "f0r_get_param_value"));
    init();
    f0r_plugin_info_t plugin{};
    pluginInfo(&plugin);
    f0r_instance_t instance = construct(16, 16);
    std::vector<ModuleParameter> params;
    for (int i = 0; i < plugin.num_params; ++i) {
        f0r_param_info_t info{};
        paramInfo(&info, i);
        ModuleParameter param{info.name, info.type};
        if (info.type != F0R_PARAM_STRING)
            get(instance, &param.value, i);
        params.push_back(param);
    }
    destruct(instance);
    return params;
}

TEST_F(HostPrograms, KdenliveDescriptionHoldsEveryParameterAndTheLibrarysEntries)
{
    const ProcessResult made = run({TW_TOOL, "integrate", "kdenlive", "--library", kLibrary, "-o", "tintwell.xml"});
    ASSERT_EQ(made.status, 0) << made.err;
    tinyxml2::XMLDocument document;
    ASSERT_EQ(document.LoadFile((m_dir / "tintwell.xml").c_str()), tinyxml2::XML_SUCCESS);
    const tinyxml2::XMLElement* effect = document.FirstChildElement("effect");
    ASSERT_NE(effect, nullptr);
    EXPECT_STREQ(effect->Attribute("tag"), "frei0r.tintwell");
    std::map<std::string, const tinyxml2::XMLElement*> described;
    for (const auto* p = effect->FirstChildElement("parameter"); p != nullptr; p = p->NextSiblingElement("parameter"))
        EXPECT_TRUE(described.emplace(p->Attribute("name"), p).second) << p->Attribute("name");

    const std::vector<ModuleParameter> params = moduleParameters();
    ASSERT_GT(params.size(), 20u);
    EXPECT_EQ(described.size(), params.size());
    const std::map<int, std::vector<std::string>> typesOf = {
        {F0R_PARAM_STRING, {"url", "keywords", "list", "readonly"}},
        {F0R_PARAM_BOOL, {"bool"}},
        {F0R_PARAM_DOUBLE, {"animated"}}};
    for (const ModuleParameter& param : params) {
        const auto found = described.find(param.name);
        ASSERT_NE(found, described.end()) << param.name;
        const tinyxml2::XMLElement& element = *found->second;
        const std::vector<std::string>& types = typesOf.at(param.type);
        EXPECT_NE(std::find(types.begin(), types.end(), element.Attribute("type")), types.end()) << param.name;
        // Kdenlive sets the default it reads as the module's value: the module's own, exactly
        // (an empty text has none, which Kdenlive 22.12 would read as "0"); the folder that
        // relative paths are taken from is the project's.
        if (param.type == F0R_PARAM_STRING)
            EXPECT_STREQ(element.Attribute("default"), param.name == "library"    ? kLibrary.c_str()
                                                       : param.name == "resource" ? "./"
                                                                                  : nullptr)
                << param.name;
        else
            EXPECT_EQ(std::strtod(element.Attribute("default"), nullptr), param.value) << param.name;
    }
    struct Entry {
        const char* param;
        const char* entry;
    };
    for (const Entry& e : {Entry{"Print Stock", ";Kodak Vision Color Print 2383"},
                           Entry{"Negative Stock", ";Fuji Eterna 8583 Negative"}, Entry{"Output Profile", ";sRGB"}}) {
        const std::string list = described.at(e.param)->Attribute("paramlist");
        EXPECT_EQ(list.front(), ';') << e.param << ": the first entry leaves it to the look";
        EXPECT_EQ(frei0rtest::occurrences(list + ";", std::string(e.entry) + ";"), 1) << e.param << ": " << list;
    }
    // Kdenlive 22.12 shows v * factor: ranges from 0 in the effect's units, others in percent.
    struct Shown {
        const char* param;
        double factor;
        double neutral;  // as shown
    };
    for (const Shown& shown : {Shown{"Gain", 2, 1}, Shown{"Gamut Limit Red", 100, 100}, Shown{"Temperature", 100, 50},
                               Shown{"Gamma", 100, 100 * (1 - 0.1f) / (2 - 0.1f)}}) {
        const tinyxml2::XMLElement& element = *described.at(shown.param);
        EXPECT_EQ(element.DoubleAttribute("factor"), shown.factor) << shown.param;
        EXPECT_EQ(element.Attribute("offset"), nullptr) << shown.param;
        EXPECT_NEAR(element.DoubleAttribute("default") * shown.factor, shown.neutral, 1e-5) << shown.param;
    }
}

TEST_F(HostPrograms, KdenliveProjectRendersThroughMeltAsTheTool)
{
    // A project as Kdenlive 22.12 writes one: the clip on a track, the effect on the clip with
    // every parameter of its description, sliders as keyframes of the module's 0..1 values
    // (shown value = value * factor; Saturation, -1 to 1, in percent of its range), and the
    // look, kept in the project's folder, written relative to it (as MLT writes it, below).
    // melt runs from another folder.
    const ProcessResult made = run({TW_TOOL, "integrate", "kdenlive", "--library", kLibrary, "-o", "tintwell.xml"});
    ASSERT_EQ(made.status, 0) << made.err;
    ASSERT_EQ(melt({"library=" + kLibrary}, "warmup.rgba").status, 0);  // makes clip.mov and the profile
    const fs::path project = m_dir / "project";
    fs::create_directories(project / "looks");
    fs::copy_file(kWarmLook, project / "looks" / "warm.d01");
    tinyxml2::XMLDocument description;
    ASSERT_EQ(description.LoadFile((m_dir / "tintwell.xml").c_str()), tinyxml2::XML_SUCCESS);
    const std::map<std::string, std::string> shown = {
        {"look", "looks/warm.d01"}, {"Saturation", "60"}, {"Print Intensity", "0.9"}, {"Output Profile", "sRGB"}};
    std::string filter;
    for (const auto* p = description.FirstChildElement("effect")->FirstChildElement("parameter"); p != nullptr;
         p = p->NextSiblingElement("parameter")) {
        const std::string name = p->Attribute("name");
        const std::string type = p->Attribute("type");
        std::string value = p->Attribute("default") != nullptr ? p->Attribute("default") : "";
        if (const auto set = shown.find(name); set != shown.end()) {
            value = set->second;
            if (type == "animated")
                value = std::to_string(std::stod(value) / p->DoubleAttribute("factor"));
        }
        if (type == "animated")
            value = "00:00:00.000=" + value;
        filter += "    <property name=\"" + name + "\">" + value + "</property>\n";
    }
    twtest::writeFile(project / "project.kdenlive",
                      "<?xml version='1.0' encoding='utf-8'?>\n"
                      "<mlt LC_NUMERIC=\"C\" version=\"7.12.0\" root=\"" + project.string() + "\">\n"
                      " <producer id=\"producer0\" in=\"00:00:00.000\" out=\"00:00:00.300\">\n"
                      "  <property name=\"length\">4</property>\n"
                      "  <property name=\"resource\">" + (m_dir / "clip.mov").string() + "</property>\n"
                      "  <property name=\"mlt_service\">avformat</property>\n"
                      "  <property name=\"kdenlive:id\">2</property>\n"
                      " </producer>\n"
                      " <playlist id=\"main_bin\">\n"
                      "  <property name=\"kdenlive:docproperties.version\">1.04</property>\n"
                      "  <entry producer=\"producer0\" in=\"00:00:00.000\" out=\"00:00:00.300\"/>\n"
                      " </playlist>\n"
                      " <playlist id=\"playlist0\">\n"
                      "  <entry producer=\"producer0\" in=\"00:00:00.000\" out=\"00:00:00.300\">\n"
                      "   <property name=\"kdenlive:id\">2</property>\n"
                      "   <filter id=\"filter0\">\n"
                      "    <property name=\"mlt_service\">frei0r.tintwell</property>\n"
                      "    <property name=\"kdenlive_id\">frei0r.tintwell</property>\n" +
                          filter +
                          "   </filter>\n"
                          "  </entry>\n"
                          " </playlist>\n"
                          " <tractor id=\"tractor0\" in=\"00:00:00.000\" out=\"00:00:00.300\">\n"
                          "  <track producer=\"playlist0\"/>\n"
                          " </tractor>\n"
                          "</mlt>\n");
    const ProcessResult ran = meltDocument("project/project.kdenlive");
    ASSERT_EQ(ran.status, 0) << ran.err;
    EXPECT_EQ(frei0rtest::occurrences(ran.err, "tintwell:"), 0) << ran.err;
    expectFrames(outputFrames("out.rgba"), toolGrade(kWarmLook, kSettings));
}

TEST_F(HostPrograms, AProjectsLookAndLibraryAreFoundWhereverItIsRenderedFrom)
{
    // MLT writes a path under the project's folder relative to it, and reads it back as a path
    // only for properties it knows, "resource" among them: "./" becomes the project's folder, which
    // the module takes relative paths from. The project's own library and look, rendered from
    // another folder, grade as the tool does.
    ASSERT_EQ(melt({"library=" + kLibrary}, "warmup.rgba").status, 0);  // makes clip.mov and the profile
    const fs::path project = m_dir / "project";
    fs::create_directories(project / "looks");
    fs::copy(kLibrary, project / "library", fs::copy_options::recursive);
    fs::copy_file(kWarmLook, project / "looks" / "warm.d01");
    const ProcessResult saved =
        run({TW_MELT, "-silent", "-profile", "profile", (m_dir / "clip.mov").string(), "-filter", "frei0r.tintwell",
             "look=" + (project / "looks" / "warm.d01").string(), "library=" + (project / "library").string(),
             "resource=./", "settings=0=Saturation=0.2&Print Intensity=0.9&Output Profile=sRGB", "-consumer",
             "xml:" + (project / "project.mlt").string(), "root=" + project.string()},
            {{"FREI0R_PATH", ""}, {"MLT_FREI0R_PLUGIN_PATH", TW_FREI0R_DIR}});
    ASSERT_EQ(saved.status, 0) << saved.err;
    const std::string written = twtest::readFile(project / "project.mlt");
    ASSERT_NE(written.find("<property name=\"look\">looks/warm.d01</property>"), std::string::npos) << written;
    ASSERT_NE(written.find("<property name=\"library\">library</property>"), std::string::npos) << written;

    const ProcessResult ran = meltDocument("project/project.mlt");
    ASSERT_EQ(ran.status, 0) << ran.err;
    EXPECT_EQ(frei0rtest::occurrences(ran.err, "tintwell:"), 0) << ran.err;
    expectFrames(outputFrames("out.rgba"), toolGrade(kWarmLook, kSettings));
}

} // namespace
