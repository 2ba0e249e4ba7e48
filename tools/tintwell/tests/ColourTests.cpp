// grade with colour management: scene-linear footage converted into a log encoding for the look
// and back, as ocioconvert converts it with the same colour spaces; a warning when values outside
// 0..1 reach the look unconverted.

#include "ToolTestSupport.h"

#include <cmath>
#include <fstream>

namespace tooltest {
namespace {

// OpenColorIO's lossless optimisation, which the tool uses; ocioconvert's default approximates
// log and power functions.
const char* const kLosslessFlags = "144457667";

const std::vector<std::string> kNeutral = {"--set", "Output Profile=Select Output"};

// Scene-linear ACEScg: exposures from 0.001 to 50 with moderate colour, alpha varying.
std::vector<float> sceneLinear(int width, int height)
{
    std::vector<float> rgba = pattern(width, height);
    for (std::size_t i = 0; i < rgba.size(); i += 4) {
        const float exposure = 0.001f * std::pow(50000.0f, static_cast<float>(i / 4) / static_cast<float>(width * height - 1));
        for (int c = 0; c < 3; ++c)
            rgba[i + c] = exposure * (0.8f + 0.2f * rgba[i + c]);
    }
    rgba[0] = rgba[1] = rgba[2] = 50.0f;
    return rgba;
}

// The same colour spaces the tool has built in, by the ACES names, defined for ocioconvert.
void writeConfig(const fs::path& file)
{
    std::ofstream(file) << "ocio_profile_version: 2.1\n"
                           "roles:\n  default: ACES2065-1\n  color_timing: ARRI LogC3 (EI800)\n"
                           "displays:\n  none:\n    - !<View> {name: raw, colorspace: ACES2065-1}\n"
                           "colorspaces:\n"
                           "  - !<ColorSpace>\n    name: ACES2065-1\n"
                           "  - !<ColorSpace>\n    name: ACEScg\n"
                           "    to_scene_reference: !<BuiltinTransform> {style: ACEScg_to_ACES2065-1}\n"
                           "  - !<ColorSpace>\n    name: ARRI LogC3 (EI800)\n"
                           "    to_scene_reference: !<BuiltinTransform> {style: ARRI_ALEXA-LOGC-EI800-AWG_to_ACES2065-1}\n";
}

float maxRelative(const Picture& a, const Picture& b)
{
    float worst = 0;
    for (std::size_t i = 0; i < a.rgba.size(); ++i)
        worst = std::max(worst, std::abs(a.rgba[i] - b.rgba[i]) / std::max(std::abs(b.rgba[i]), 1e-3f));
    return worst;
}

TEST(ToolColour, SceneLinearThroughACameraLogAndBack)
{
    TempDir dir;
    constexpr int width = 48, height = 32;
    writePicture(dir / "in.exr", width, height, sceneLinear(width, height), 4, OIIO::TypeDesc::FLOAT);
    const std::vector<std::string> convert = {"--iscolorspace", "ACEScg", "--workingspace", "ARRI LogC3 (EI800)"};
    std::vector<std::string> args = {"grade", (dir / "in.exr").string(), "-o", (dir / "out.exr").string()};
    args.insert(args.end(), convert.begin(), convert.end());
    args.insert(args.end(), kNeutral.begin(), kNeutral.end());
    const ProcessResult graded = runTool(args, dir.path());
    ASSERT_EQ(graded.status, 0) << graded.err;
    EXPECT_EQ(graded.err, "");
    // Log encoding and decoding in single precision: a step of 2^-24 in the encoding, whose slope
    // is about 0.107 per stop, is 1e-6 of a value; the gamut matrices and the neutral chain add a
    // few float roundings.
    EXPECT_LE(maxRelative(readPicture(dir / "out.exr"), readPicture(dir / "in.exr")), 2e-5f);

    // What the effect saw: the camera encoding, as ocioconvert makes it from the same names.
    writeConfig(dir / "config.ocio");
    const ProcessResult ocio = runProgram({"ocioconvert", (dir / "in.exr").string(), "ACEScg", (dir / "logc.exr").string(),
                                           "ARRI LogC3 (EI800)"},
                                          {{"OCIO", (dir / "config.ocio").string()}, {"OCIO_OPTIMIZATION_FLAGS", kLosslessFlags}});
    ASSERT_EQ(ocio.status, 0) << ocio.err;
    struct Source {
        const char* name;
        std::vector<std::string> config;
        std::map<std::string, std::string> environment;
    };
    const Source sources[] = {
        {"built in", {}, {}},
        {"--colorconfig", {"--colorconfig", (dir / "config.ocio").string()}, {}},
        {"$OCIO", {}, {{"OCIO", (dir / "config.ocio").string()}}},
    };
    for (const Source& source : sources) {
        SCOPED_TRACE(source.name);
        std::vector<std::string> toLog = {"grade", (dir / "in.exr").string(), "-o", (dir / "working.exr").string(),
                                          "--iscolorspace", "ACEScg", "--tocolorspace", "ARRI LogC3 (EI800)"};
        toLog.insert(toLog.end(), source.config.begin(), source.config.end());
        toLog.insert(toLog.end(), kNeutral.begin(), kNeutral.end());
        if (source.config.empty() && source.environment.empty())
            toLog.insert(toLog.end(), {"--workingspace", "ARRI LogC3 (EI800)"});  // the built-in color_timing is ACEScct
        const ProcessResult r = runTool(toLog, dir.path(), source.environment);
        ASSERT_EQ(r.status, 0) << r.err;
        // The encoding lies in 0..1, where the neutral chain's float rounding is about 1e-7.
        const Picture working = readPicture(dir / "working.exr"), expected = readPicture(dir / "logc.exr");
        float worst = 0;
        for (std::size_t i = 0; i < working.rgba.size(); ++i)
            worst = std::max(worst, std::abs(working.rgba[i] - expected.rgba[i]));
        EXPECT_LE(worst, 1e-6f);
    }

    // With the preselected output profile the result is a display picture, written as the
    // profile makes it: the same as grading the camera encoding itself.
    const ProcessResult display = runTool({"grade", (dir / "in.exr").string(), "-o", (dir / "display.exr").string(),
                                           "--iscolorspace", "ACEScg", "--workingspace", "ARRI LogC3 (EI800)"},
                                          dir.path());
    ASSERT_EQ(display.status, 0) << display.err;
    const ProcessResult direct =
        runTool({"grade", (dir / "logc.exr").string(), "-o", (dir / "direct.exr").string()}, dir.path());
    ASSERT_EQ(direct.status, 0) << direct.err;
    const Picture a = readPicture(dir / "display.exr"), b = readPicture(dir / "direct.exr");
    float worst = 0;
    for (std::size_t i = 0; i < a.rgba.size(); ++i)
        worst = std::max(worst, std::abs(a.rgba[i] - b.rgba[i]));
    // The two encodings differ by the conversion's float rounding, about 1e-7; the profile's
    // slopes stay below 10.
    EXPECT_LE(worst, 1e-6f);
    EXPECT_GT(maxRelative(a, readPicture(dir / "in.exr")), 0.1f);  // not scene-linear any more
}

TEST(ToolColour, UnconvertedValuesOutsideZeroToOneAreWarnedAboutOnce)
{
    TempDir dir;
    writePicture(dir / "a.exr", 8, 8, sceneLinear(8, 8), 4, OIIO::TypeDesc::FLOAT);
    writePicture(dir / "b.exr", 8, 8, sceneLinear(8, 8), 4, OIIO::TypeDesc::HALF);
    writePicture(dir / "c.exr", 8, 8, pattern(8, 8), 4, OIIO::TypeDesc::FLOAT);
    const ProcessResult graded = runTool({"grade", (dir / "a.exr").string(), (dir / "b.exr").string(), (dir / "c.exr").string(),
                                          "--out-dir", (dir / "out").string(), "--threads", "2"},
                                         dir.path());
    ASSERT_EQ(graded.status, 0) << graded.err;
    const std::vector<std::string> warning = lines(graded.err);
    ASSERT_EQ(warning.size(), 1u) << graded.err;
    EXPECT_EQ(warning[0].rfind("tintwell: warning: ", 0), 0u) << warning[0];
    EXPECT_NE(warning[0].find("to 50 (1 more input too), which the look clips to 0..1"), std::string::npos) << warning[0];
    EXPECT_NE(warning[0].find("--iscolorspace ACEScg"), std::string::npos) << warning[0];

    const ProcessResult inRange = runTool({"grade", (dir / "c.exr").string(), "-o", (dir / "c-out.exr").string()}, dir.path());
    ASSERT_EQ(inRange.status, 0) << inRange.err;
    EXPECT_EQ(inRange.err, "");
}

TEST(ToolColour, ColourSpacesAreListedAndUnknownNamesRefused)
{
    TempDir dir;
    const ProcessResult listed = runTool({"colorspaces", "--json"}, dir.path());
    ASSERT_EQ(listed.status, 0) << listed.err;
    const Json spaces = parseJson(listed.out);
    std::vector<std::string> names;
    for (const Json& name : spaces["colorspaces"].array())
        names.push_back(name.string());
    for (const char* expected : {"ACES2065-1", "ACEScg", "ACEScct", "ARRI LogC3 (EI800)", "S-Log3 S-Gamut3",
                                 "V-Log V-Gamut", "Log3G10 REDWideGamutRGB", "sRGB - Texture"})
        EXPECT_NE(std::find(names.begin(), names.end(), expected), names.end()) << expected;
    EXPECT_EQ(spaces["roles"]["color_timing"].string(), "ACEScct");

    writePicture(dir / "in.exr", 4, 4, pattern(4, 4), 4, OIIO::TypeDesc::FLOAT);
    const ProcessResult unknown = runTool(
        {"grade", (dir / "in.exr").string(), "-o", (dir / "out.exr").string(), "--iscolorspace", "Nope"}, dir.path());
    EXPECT_EQ(unknown.status, 1);
    ASSERT_EQ(lines(unknown.err).size(), 1u) << unknown.err;
    EXPECT_NE(unknown.err.find("--iscolorspace: no colour space \"Nope\" in the built-in colour spaces"), std::string::npos)
        << unknown.err;
    EXPECT_FALSE(fs::exists(dir / "out.exr"));
}

} // namespace
} // namespace tooltest
