// grade and bake end to end: real files of every format through the built tool and bundle.

#include "ToolTestSupport.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <sstream>

namespace tooltest {
namespace {

constexpr int kWidth = 48;
constexpr int kHeight = 32;

// A look that runs every kind of stage: closed-form controls and four library LUT stages.
const std::vector<std::string> kLookSettings = {
    "--set", "Print Stock=Kodak Vision Color Print 2383",
    "--set", "Print Intensity=0.8",
    "--set", "Negative=Negative Stock",
    "--set", "Negative Stock=Kodak 5219 Vision 3 500T",
    "--set", "Contrast Option=S2",
    "--set", "Saturation=0.3",
    "--set", "Temperature=500",
    "--set", "Gamma=1.1",
    "--set", "Lift Red=0.02",
    "--set", "Crunch=0.3",
    "--set", "Enable Post Processing=on",
    "--set", "PP Options=FPE",
    "--set", "PP Intensity=0.5",
    "--set", "Gamut Limit Red enabled=on",
    "--set", "Gamut Limit Red=60",
    "--set", "Input Profile=sRGB",
};

std::vector<std::string> concat(std::vector<std::string> a, const std::vector<std::string>& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

struct Format {
    const char* name;
    const char* file;
    int channels;
    OIIO::TypeDesc type;
    int bits;
    // Largest difference allowed against the same pixels graded in float: integer worlds round
    // the input and the result to their steps, and the look's slopes (up to about two) enlarge the
    // input's rounding. 16-bit worlds hold 15 bits, so each of their steps is two file steps.
    float tolerance;
};

const Format kFormats[] = {
    {"float EXR", "in.exr", 4, OIIO::TypeDesc::FLOAT, 0, 1e-6f},
    {"16-bit TIFF", "in.tif", 3, OIIO::TypeDesc::UINT16, 0, 6.0f / 65535},
    {"8-bit PNG with alpha", "in.png", 4, OIIO::TypeDesc::UINT8, 0, 1.5f / 255},
    {"10-bit DPX", "in.dpx", 3, OIIO::TypeDesc::UINT16, 10, 1.5f / 1023},
};

float maxDifference(const Picture& a, const Picture& b, bool clampB, int channels = 4)
{
    float worst = 0;
    for (std::size_t i = 0; i < a.rgba.size(); ++i) {
        if (static_cast<int>(i % 4) >= channels)
            continue;
        const float expected = clampB ? std::clamp(b.rgba[i], 0.0f, 1.0f) : b.rgba[i];
        worst = std::max(worst, std::abs(a.rgba[i] - expected));
    }
    return worst;
}

float meanDifference(const Picture& a, const Picture& b)
{
    double sum = 0;
    for (std::size_t i = 0; i < a.rgba.size(); i += 4)
        for (int c = 0; c < 3; ++c)
            sum += std::abs(a.rgba[i + c] - b.rgba[i + c]);
    return static_cast<float>(sum / (a.rgba.size() / 4 * 3));
}

void writeInputs(const TempDir& dir)
{
    const std::vector<float> rgba = pattern(kWidth, kHeight);
    for (const Format& f : kFormats)
        writePicture(dir / f.file, kWidth, kHeight, rgba, f.channels, f.type, f.bits);
}

TEST(ToolGrade, EveryFormatGradedWithALookKeepsItsFormatAndMatchesTheFloatGrade)
{
    TempDir dir;
    writeInputs(dir);
    fs::create_directories(dir / "refs");
    // The same pixels as each input (already rounded to its steps), as float files.
    for (const Format& f : kFormats) {
        const Picture input = readPicture(dir / f.file);
        writePicture(dir / "refs" / (std::string(f.file) + ".exr"), kWidth, kHeight, input.rgba, 4,
                     OIIO::TypeDesc::FLOAT);
    }
    const ProcessResult exported = runTool(concat({"look", "export", (dir / "look.d01").string()}, kLookSettings), dir.path());
    ASSERT_EQ(exported.status, 0) << exported.err;

    std::vector<std::string> grade = {"grade", "--look", (dir / "look.d01").string(), "--out-dir",
                                      (dir / "out").string()};
    std::vector<std::string> gradeRefs = {"grade", "--look", (dir / "look.d01").string(), "--out-dir",
                                          (dir / "out-refs").string()};
    for (const Format& f : kFormats) {
        grade.push_back((dir / f.file).string());
        gradeRefs.push_back((dir / "refs" / (std::string(f.file) + ".exr")).string());
    }
    const ProcessResult graded = runTool(grade, dir.path());
    ASSERT_EQ(graded.status, 0) << graded.err;
    const ProcessResult gradedRefs = runTool(gradeRefs, dir.path());
    ASSERT_EQ(gradedRefs.status, 0) << gradedRefs.err;

    for (const Format& f : kFormats) {
        SCOPED_TRACE(f.name);
        const Picture input = readPicture(dir / f.file);
        const Picture output = readPicture(dir / "out" / f.file);
        const Picture reference = readPicture(dir / "out-refs" / (std::string(f.file) + ".exr"));
        EXPECT_EQ(output.width, kWidth);
        EXPECT_EQ(output.height, kHeight);
        EXPECT_EQ(output.channels, f.channels);
        EXPECT_EQ(output.type, f.type);
        if (f.bits != 0) {
            EXPECT_EQ(output.bitsPerSample, f.bits);
        }
        // The look changes the picture clearly (a mean of several percent per channel).
        EXPECT_GT(meanDifference(output, input), 0.02f);
        // Alpha passes through untouched.
        for (std::size_t i = 3; i < output.rgba.size(); i += 4)
            ASSERT_EQ(output.rgba[i], input.rgba[i]) << "pixel " << i / 4;
        EXPECT_LE(maxDifference(output, reference, f.type != OIIO::TypeDesc::FLOAT, 3), f.tolerance);
    }
}

TEST(ToolGrade, NeutralParametersReturnTheInput)
{
    TempDir dir;
    writeInputs(dir);
    // Every default is neutral except the preselected output profile.
    std::vector<std::string> args = {"grade", "--set", "Output Profile=Select Output", "--out-dir",
                                     (dir / "out").string()};
    for (const Format& f : kFormats)
        args.push_back((dir / f.file).string());
    const ProcessResult result = runTool(args, dir.path());
    ASSERT_EQ(result.status, 0) << result.err;
    // Exact for integer files: 8-bit ones render in the 8-bit world, deeper ones in float, which
    // holds every 16-bit step (the 16-bit world's 15 bits would merge pairs of them). Float files
    // within the rounding of the identity stages' single-precision arithmetic.
    const std::map<std::string, float> tolerance = {
        {"in.exr", 1e-6f}, {"in.tif", 0.0f}, {"in.png", 0.0f}, {"in.dpx", 0.0f}};
    for (const Format& f : kFormats) {
        SCOPED_TRACE(f.name);
        const Picture input = readPicture(dir / f.file);
        const Picture output = readPicture(dir / "out" / f.file);
        EXPECT_LE(maxDifference(output, input, false), tolerance.at(f.file));
    }
}

TEST(ToolGrade, SeveralInputsEqualEachGradedAlone)
{
    // Frames of two sizes and two depths in one run: a thread grades one frame after another,
    // so nothing of a frame may leak into the next, whatever the thread count.
    TempDir dir;
    struct Input {
        const char* name;
        int width, height;
        OIIO::TypeDesc type;
    };
    const Input inputs[] = {{"in0.exr", kWidth, kHeight, OIIO::TypeDesc::FLOAT},
                            {"in1.exr", 40, 24, OIIO::TypeDesc::FLOAT},
                            {"in2.png", kWidth, kHeight, OIIO::TypeDesc::UINT8},
                            {"in3.exr", kWidth, kHeight, OIIO::TypeDesc::FLOAT}};
    std::vector<std::string> names;
    for (int i = 0; i < 4; ++i) {
        std::vector<float> rgba = pattern(inputs[i].width, inputs[i].height);
        for (float& v : rgba)
            v = std::fmod(v + 0.2f * i, 1.0f);
        writePicture(dir / inputs[i].name, inputs[i].width, inputs[i].height, rgba, 4, inputs[i].type);
        names.push_back((dir / inputs[i].name).string());
    }
    const std::vector<std::string> look = {"--set", "Saturation=0.5", "--set", "Print Stock=Fuji CP 3510"};
    for (const char* threads : {"1", "2"}) {
        const fs::path out = dir / (std::string("together-") + threads);
        const ProcessResult together =
            runTool(concat(concat({"grade", "--threads", threads, "--out-dir", out.string()}, look), names), dir.path());
        ASSERT_EQ(together.status, 0) << together.err;
    }
    // With one thread, in1 follows a frame of another size and in3 one of another depth.
    for (const Input& input : {inputs[1], inputs[3]}) {
        SCOPED_TRACE(input.name);
        const fs::path alone = dir / (std::string("alone-") + input.name);
        const ProcessResult result =
            runTool(concat({"grade", (dir / input.name).string(), "-o", alone.string()}, look), dir.path());
        ASSERT_EQ(result.status, 0) << result.err;
        const Picture expected = readPicture(alone);
        EXPECT_GT(meanDifference(expected, readPicture(dir / input.name)), 0.01f);
        for (const char* threads : {"1", "2"})
            EXPECT_EQ(maxDifference(readPicture(dir / (std::string("together-") + threads) / input.name), expected,
                                    false),
                      0.0f)
                << threads << " threads";
    }
}

// The GPU path, the default, against the host's CPU iterators (--cpu) on the same files; --gpu
// names the default and gives its bytes. Float: the two share every operation but the power,
// whose lane form is within an ulp of powf (see the compute path's tests), so 1e-5 holds with
// room. 8 bits: the CPU path grades in an 8-bit world, the GPU path in float rounded to 8 bits when
// written: the same graded value rounded once on each side, one code value apart at most. 16 bits:
// graded in float (--cpu --depth 32) the CPU path is one code value away too; in its 16-bit world
// it rounds the input to the world's 15 bits and the result to them again, steps of two file codes:
// up to about a step times the look's slope (below 2) plus the two roundings, 4 codes.
TEST(ToolGrade, GpuPathByDefaultEqualsCpu)
{
    TempDir dir;
    std::vector<float> rgba = pattern(kWidth, kHeight);
    writePicture(dir / "in.png", kWidth, kHeight, rgba, 4, OIIO::TypeDesc::UINT8);
    writePicture(dir / "in.tif", kWidth, kHeight, rgba, 3, OIIO::TypeDesc::UINT16);
    // Values outside 0..1 take the same path on both.
    rgba[0] = -0.25f;
    rgba[5] = 1.75f;
    writePicture(dir / "in.exr", kWidth, kHeight, rgba, 4, OIIO::TypeDesc::FLOAT);
    const std::vector<std::string> inputs = {(dir / "in.png").string(), (dir / "in.tif").string(),
                                             (dir / "in.exr").string()};
    const struct {
        std::string folder;
        std::vector<std::string> options;
    } runs[] = {{"default", {}}, {"cpu", {"--cpu"}}, {"gpu", {"--gpu"}}, {"cpu-float", {"--cpu", "--depth", "32"}}};
    for (const auto& run : runs) {
        const std::vector<std::string> args = concat({"grade", "--out-dir", (dir / run.folder).string()}, run.options);
        const ProcessResult result = runTool(concat(concat(args, inputs), kLookSettings), dir.path());
        ASSERT_EQ(result.status, 0) << run.folder << ": " << result.err;
    }
    const struct {
        const char* file;
        const char* cpuFolder;
        float tolerance;
    } rows[] = {
        {"in.png", "cpu", 1.0f / 255},      {"in.tif", "cpu-float", 1.0f / 65535},
        {"in.tif", "cpu", 4.0f / 65535},    {"in.exr", "cpu", 1e-5f},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(testing::Message() << row.file << " against " << row.cpuFolder);
        const Picture byDefault = readPicture(dir / "default" / row.file);
        EXPECT_EQ(maxDifference(readPicture(dir / "gpu" / row.file), byDefault, false), 0.0f);
        // The tolerances are whole codes; the margin absorbs the division's rounding.
        EXPECT_LE(maxDifference(byDefault, readPicture(dir / row.cpuFolder / row.file), false),
                  row.tolerance * 1.0001f);
        EXPECT_GT(meanDifference(byDefault, readPicture(dir / row.file)), 0.02f);
    }
}

// The commands that press the effect's buttons in a video host (its look import, its exports)
// write nothing into the home folder: no preferences, no Documents folder.
TEST(ToolHome, GradeBakeAndLookExportLeaveTheHomeFolderEmpty)
{
    TempDir dir;
    TempDir home;
    writePicture(dir / "in.exr", kWidth, kHeight, pattern(kWidth, kHeight), 4, OIIO::TypeDesc::FLOAT);
    const std::string look = (dir / "look.d01").string();
    const std::vector<std::vector<std::string>> commands = {
        concat({"look", "export", look}, kLookSettings),
        {"grade", (dir / "in.exr").string(), "-o", (dir / "out.exr").string(), "--look", look},
        {"bake", (dir / "look.cube").string(), "--look", look},
    };
    for (const std::vector<std::string>& command : commands) {
        SCOPED_TRACE(command.front());
        const ProcessResult result = runTool(command, home.path());
        ASSERT_EQ(result.status, 0) << result.err;
        EXPECT_EQ(listFolder(home.path()), std::vector<std::string>{});
    }
    EXPECT_TRUE(fs::exists(dir / "out.exr"));
    EXPECT_TRUE(fs::exists(dir / "look.cube"));
}

std::vector<float> readCube(const fs::path& file, int& size)
{
    std::ifstream in(file);
    std::vector<float> values;
    size = 0;
    for (std::string line; std::getline(in, line);) {
        if (line.empty() || line[0] == '#' || line.rfind("TITLE", 0) == 0)
            continue;
        if (line.rfind("LUT_3D_SIZE", 0) == 0) {
            size = std::stoi(line.substr(11));
            continue;
        }
        std::istringstream numbers(line);
        for (float v; numbers >> v;)
            values.push_back(v);
    }
    return values;
}

TEST(ToolBake, BakedCubeEqualsGradingALatticeImage)
{
    TempDir dir;
    constexpr int n = 33;
    // Entry (i, j, k) of the lattice at pixel (i + n j, k), with the export's single-precision
    // lattice values.
    std::vector<float> lattice(static_cast<std::size_t>(n * n) * n * 4);
    for (int k = 0; k < n; ++k)
        for (int j = 0; j < n; ++j)
            for (int i = 0; i < n; ++i) {
                float* p = lattice.data() + (static_cast<std::size_t>(k) * n * n + j * n + i) * 4;
                p[0] = static_cast<float>(i) / static_cast<float>(n - 1);
                p[1] = static_cast<float>(j) / static_cast<float>(n - 1);
                p[2] = static_cast<float>(k) / static_cast<float>(n - 1);
                p[3] = 1.0f;
            }
    writePicture(dir / "lattice.exr", n * n, n, lattice, 4, OIIO::TypeDesc::FLOAT);
    const ProcessResult baked = runTool(concat({"bake", (dir / "look.cube").string(), "--size", "33"}, kLookSettings), dir.path());
    ASSERT_EQ(baked.status, 0) << baked.err;
    const ProcessResult graded = runTool(
        concat({"grade", (dir / "lattice.exr").string(), "-o", (dir / "graded.exr").string()}, kLookSettings),
        dir.path());
    ASSERT_EQ(graded.status, 0) << graded.err;

    int size = 0;
    const std::vector<float> cube = readCube(dir / "look.cube", size);
    ASSERT_EQ(size, n);
    ASSERT_EQ(cube.size(), static_cast<std::size_t>(n) * n * n * 3);
    const Picture picture = readPicture(dir / "graded.exr");
    float worst = 0;
    for (std::size_t e = 0; e < cube.size() / 3; ++e)
        for (int c = 0; c < 3; ++c)
            worst = std::max(worst, std::abs(cube[e * 3 + c] - picture.rgba[e * 4 + c]));
    // The .cube holds ten decimals; both run the same per-pixel chain.
    EXPECT_LE(worst, 1e-6f);
}

} // namespace
} // namespace tooltest
