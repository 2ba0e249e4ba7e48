// demo: the README's first command, on the tests' sample library.

#include "ToolTestSupport.h"

#include <cmath>
#include <fstream>

namespace tooltest {
namespace {

float meanDifference(const Picture& a, const Picture& b)
{
    double sum = 0;
    for (std::size_t i = 0; i < a.rgba.size(); i += 4)
        for (int c = 0; c < 3; ++c)
            sum += std::abs(a.rgba[i + c] - b.rgba[i + c]);
    return static_cast<float>(sum / (a.rgba.size() / 4 * 3));
}

TEST(ToolDemo, WritesGradedPicturesLooksACubeAndAContactSheet)
{
    TempDir dir;
    const fs::path out = dir / "demo";
    const ProcessResult demo = runTool({"demo", "--out-dir", out.string()}, dir.path());
    ASSERT_EQ(demo.status, 0) << demo.err;
    // Every look setting names something the sample library has.
    EXPECT_EQ(demo.out.find("skipped"), std::string::npos) << demo.out;

    const std::vector<std::string> looks = {"warm-print", "cool-negative", "punchy"};
    const std::vector<std::string> pictures = {"scene", "tone-map", "lightness-ramp", "saturation-ramp"};
    EXPECT_EQ(listFolder(out / "graded").size(), looks.size() * pictures.size());
    // Each look changes the scene, and no two looks give the same picture.
    const Picture original = readPicture(out / "pictures" / "scene.png");
    std::vector<Picture> graded;
    for (const std::string& look : looks) {
        graded.push_back(readPicture(out / "graded" / ("scene-" + look + ".png")));
        EXPECT_GT(meanDifference(graded.back(), original), 0.01f) << look;
    }
    for (std::size_t i = 0; i < graded.size(); ++i)
        for (std::size_t j = i + 1; j < graded.size(); ++j)
            EXPECT_GT(meanDifference(graded[i], graded[j]), 0.01f) << looks[i] << " and " << looks[j];

    // The looks were exported as documents the tool reads back under their labels.
    const ProcessResult shown = runTool({"look", "show", (out / "looks" / "punchy.d01").string(), "--json"}, dir.path());
    ASSERT_EQ(shown.status, 0) << shown.err;
    EXPECT_EQ(parseJson(shown.out)["name"].string(), "Punchy");

    std::ifstream cube(out / "warm-print-33.cube");
    std::string text((std::istreambuf_iterator<char>(cube)), std::istreambuf_iterator<char>());
    EXPECT_NE(text.find("LUT_3D_SIZE 33"), std::string::npos);

    // The sheet: one row per picture under a title, four columns (before and three looks).
    const Picture sheet = readPicture(out / "contact-sheet.png");
    EXPECT_EQ(sheet.channels, 3);
    EXPECT_GT(sheet.width, 4 * 300);
    EXPECT_GT(sheet.height, 4 * 100);
}

} // namespace
} // namespace tooltest
