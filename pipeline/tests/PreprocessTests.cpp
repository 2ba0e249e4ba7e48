// preprocessParams: folding, neutral values, temperature, LUT stages through the LUT cache of a
// generated sample library, and the choice of test picture and zones guide.

#include <cmath>
#include "lutlib/LibraryLayout.h"
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <random>
#include <string>

#include <gtest/gtest.h>

#include "lutlib/ImageContainer.h"
#include "lutlib/LUTLoader.h"
#include "lutlib/ParamLayout.h"
#include "lutlib/lut.h"
#include "mklibrary/SampleLibrary.h"
#include "pipeline/Pipeline.h"
#include "twtest/TempDir.h"

namespace {

// A small sample library generated once per test process into a temporary folder, which the
// library root points at; scanned like global setup does.
class SampleLibrary {
public:
    // The three sizes differ, so a test that reads back 9, 7 or 64 knows which kind of table it
    // got.
    static constexpr int kCubeSize = 9;   // archive .cube texts
    static constexpr int kLutSize = 7;    // 3D look documents
    static constexpr int kCurveSize = 64; // 1D contrast curves

    // The order matters: the files are written first, then the root variable is set, replacing any
    // value from the environment, and the scan comes last because it has to find the finished
    // library under that root.
    SampleLibrary()
    {
        mklibrary::SampleLibraryOptions options;
        options.cubeSize = kCubeSize;
        options.lutSize = kLutSize;
        options.curveSize = kCurveSize;
        mklibrary::makeSampleLibrary(root_.path(), options);
        ::setenv(tw::kLibraryRootVariable, root_.path().c_str(), 1);
        matchLUTs();
    }

private:
    // Created before the constructor body runs, so the path exists when the library is written. It
    // has to live as long as the tests read from it, which is why the one instance is static.
    twtest::TempDir root_;
};

// Tests that need LUT files or pictures call this first instead of relying on another test having
// run, so each also works alone under a test filter.
void useSampleLibrary()
{
    // A function-local static is built on the first call and kept until the process exits; later
    // calls do nothing.
    static const SampleLibrary library;
}

// Every LUT popup on its first entry, every stage enabled, full intensities.
PluginParams everyStageSelected()
{
    // Must come before the popup lookup below, which turns positions into names and files from
    // what the library scan found.
    useSampleLibrary();
    PluginParams p;
    // Each known family gets stock position 0, so whichever family sits at position 0 finds its
    // entry. A family without an entry would leave the negative strings unset.
    std::map<std::string, int> stocks;
    for (const tw::NegativeFamily& family : tw::kNegativeFamilies)
        stocks[family.name] = 0;
    // The positions are, in order, input profile, output profile, negative family, the stock
    // within each family, then contrast, print and post.
    lutIndex2lutInfo(0, 0, 0, stocks, 0, 0, 0, p);
    p.negativeEnabled = p.contrastEnabled = p.printEnabled = p.postEnabled = true;
    // Four different values, so an intensity that ended up in another stage's field would fail a
    // comparison.
    p.negativeIntensity = 0.9f, p.contrastIntensity = 0.8f, p.printIntensity = 0.7f, p.postIntensity = 0.6f;
    p.gamutLimitRedEnabled = p.gamutLimitGreenEnabled = p.gamutLimitBlueEnabled = true;
    // Multiples of 1/8 are exact in binary, and one value per channel shows up a swapped channel.
    p.gamutLimitRed = 0.375f, p.gamutLimitGreen = 0.5f, p.gamutLimitBlue = 0.625f;
    p.globalBlendEnabled = true, p.globalBlend = 1.0f;
    return p;
}

// Gives the loader that the cache holds for a path, so its table pointer can be compared with the
// one in a render record. A miss marks the test as failed but returns a static empty loader, so
// callers can go on without a null check and the remaining rows are still tried.
const LUTLoader& cached(const std::string& path)
{
    const LUTLoader* lut = getCachedLUT(path);
    EXPECT_NE(lut, nullptr) << path;
    static const LUTLoader empty;
    return lut ? *lut : empty;
}

// Fills the controls with non-neutral values while leaving their switches at the defaults, then
// expects the record to hold values that change nothing.
TEST(Preprocess, EverythingOffGivesNeutralValues)
{
    // Values behind disabled flags must not leak through.
    PluginParams p;
    // 0.5 is neutral neither for a sum (0) nor for a factor (1), so a control that ignored its
    // switch would be noticed in either case.
    for (int i = 0; i < 4; ++i) p.lift[i] = p.gamma[i] = p.gain[i] = p.printerLights[i] = p.cmy[i] = 0.5f;
    p.pushPull = p.saturation = p.crunch = p.globalBlend = 0.5f;
    p.temperature = 700.0f;
    p.gamutLimitRed = p.gamutLimitGreen = p.gamutLimitBlue = 0.5f;
    p.contrastIntensity = p.negativeIntensity = p.printIntensity = 0.5f;
    // Differs from the 0.5 given to the other intensities because this one is expected to arrive
    // in the record.
    p.postIntensity = 0.25f;
    // These names need not exist, since the stages that would load them are switched off. The
    // input and output profiles keep their defaults: the tests here turn those two off through the
    // file name, not a switch.
    p.contrastFile = "c.d01", p.negativeFile = "n.d01", p.printFile = "p.d01", p.postFile = "pp.d01";
    p.showZonesGuide = true;  // without showZones: nothing

    RenderParams out;
    // A field left unwritten would still hold the pattern, for example a size of 0x5A5A5A5A, and
    // fail below. A freshly constructed record could pass merely through its own initial values.
    std::memset(&out, 0x5A, sizeof out);  // the record is cleared first
    preprocessParams(p, 16, 9, out);

    // Controls that are added are neutral at 0, those that multiply or act as a gamma at 1.
    for (int c = 0; c < 3; ++c) {
        EXPECT_EQ(out.lift[c], 0.0f);
        EXPECT_EQ(out.gamma[c], 1.0f);
        EXPECT_EQ(out.gain[c], 1.0f);
        EXPECT_EQ(out.printerLights[c], 0.0f);
        EXPECT_EQ(out.temperature[c], 1.0f);
        EXPECT_EQ(out.cmy[c], 1.0f);
        EXPECT_EQ(out.gamutLimit[c], 0.0f);
        EXPECT_EQ(out.gamutLimitSize[c], 0u);
        EXPECT_EQ(out.gamutLimitLUT[c], nullptr);
    }
    EXPECT_EQ(out.pushPull, 1.0f);
    // Neutral at 0 although it ends up as a factor: the derived factor is 80 raised to this value,
    // and 80 to the power 0 is 1.
    EXPECT_EQ(out.saturation, 0.0f);
    EXPECT_EQ(out.crunch, 0.0f);
    EXPECT_EQ(out.globalBlend, 1.0f);
    EXPECT_EQ(out.contrastIntensity, 0.0f);
    EXPECT_EQ(out.negativeIntensity, 0.0f);
    EXPECT_EQ(out.printIntensity, 0.0f);
    EXPECT_EQ(out.postIntensity, 0.25f);  // carried whether or not post-processing is on
    // A stage that is off has both size 0 and a null table, so sizes and pointers are checked
    // separately.
    for (const std::uint32_t size : {out.idtSize, out.contrastSize, out.negativeSize, out.printSize,
                                     out.odtSize, out.postSize, out.zonesSize, out.testImageSize,
                                     out.zonesGuideImageSize})
        EXPECT_EQ(size, 0u);
    // The casts give the pointers one common type, which the braced list needs.
    for (const void* ptr : {static_cast<const void*>(out.idtLUT), static_cast<const void*>(out.contrastLUT),
                            static_cast<const void*>(out.negativeLUT), static_cast<const void*>(out.printLUT),
                            static_cast<const void*>(out.odtLUT), static_cast<const void*>(out.postLUT),
                            static_cast<const void*>(out.zonesLUT), static_cast<const void*>(out.testImage),
                            static_cast<const void*>(out.zonesGuideImage)})
        EXPECT_EQ(ptr, nullptr);
}

// Each four-element control holds the master at index 0 and red, green and blue at 1 to 3. Folding
// combines the master with each channel, so element c of the record comes from elements 0 and c +
// 1 of the slider array.
TEST(Preprocess, FoldsMasterAndChannelControls)
{
    PluginParams p;
    p.liftEnabled = p.gammaEnabled = p.gainEnabled = p.printerLightsEnabled = p.cmyEnabled = true;
    p.pushPullEnabled = p.saturationEnabled = p.crunchEnabled = p.globalBlendEnabled = true;
    const float lift[4] = {0.1f, 0.2f, -0.1f, 0.0f};      // sums
    const float gamma[4] = {2.0f, 0.5f, 1.0f, 1.5f};      // products
    const float gain[4] = {1.5f, 0.5f, 1.0f, 2.0f};
    // Printer lights are folded by multiplying, unlike lift, although both are neutral at 0: 0.5 *
    // 0.1 = 0.05 for red and 0.5 * -0.2 = -0.1 for green. A master of 0 therefore cancels all
    // three channels.
    const float lights[4] = {0.5f, 0.1f, -0.2f, 0.0f};
    const float cmy[4] = {1.25f, 0.8f, 1.0f, 0.4f};
    for (int i = 0; i < 4; ++i) {
        p.lift[i] = lift[i], p.gamma[i] = gamma[i], p.gain[i] = gain[i];
        p.printerLights[i] = lights[i], p.cmy[i] = cmy[i];
    }
    p.pushPull = 0.8f, p.saturation = -0.4f, p.crunch = 0.3f, p.globalBlend = 0.4f;

    RenderParams out;
    preprocessParams(p, 1, 1, out);
    const struct {
        const char* what;
        const float* got;
        float want[3];
    } rows[] = {
        {"lift", out.lift, {0.3f, 0.0f, 0.1f}},  // 0.2 + 0.1, -0.1 + 0.1, 0 + 0.1
        {"gamma", out.gamma, {1.0f, 2.0f, 3.0f}},
        {"gain", out.gain, {0.75f, 1.5f, 3.0f}},
        {"printer lights", out.printerLights, {0.05f, -0.1f, 0.0f}},
        {"cmy", out.cmy, {1.0f, 1.25f, 0.5f}},
    };
    // The comparison allows a few units in the last place because products such as 1.25 * 0.8 may
    // round. Around zero that leaves practically no room, which suits lift green, where -0.1 + 0.1
    // cancels exactly.
    for (const auto& r : rows)
        for (int c = 0; c < 3; ++c) EXPECT_FLOAT_EQ(r.got[c], r.want[c]) << r.what << " " << c;
    EXPECT_EQ(out.lift[0], 0.3f);  // the single-precision sum 0.2f + 0.1f is 0.3f exactly
    // 1.5 * 0.5 has no rounding in binary, so exact equality is fair here.
    EXPECT_EQ(out.gain[0], 0.75f);
    EXPECT_EQ(out.pushPull, 0.8f);
    EXPECT_EQ(out.saturation, -0.4f);
    EXPECT_EQ(out.crunch, 0.3f);
    EXPECT_EQ(out.globalBlend, 0.4f);  // copied, not divided

    // The per-frame constants of the folded controls.
    EXPECT_TRUE(pixelmath::derivedFrom(out.derived, out));
    // Exponents are the reciprocals of the folded controls: green gamma folds to 2.0 * 1.0 = 2, so
    // its exponent is 1/2.
    EXPECT_EQ(out.derived.gammaExponent[1], 0.5f);
    EXPECT_EQ(out.derived.pushPullExponent, 1.0f / 0.8f);
    // Compared exactly, so the record has to be computed with the same single-precision powf; a
    // double pow narrowed to float could differ in the last bit.
    EXPECT_EQ(out.derived.saturationFactor, powf(80.0f, -0.4f));
}

// The expected multipliers lie on straight lines through 1 at offset 0. Per 1500 of offset red
// gains 0.07, green loses 0.01 and blue loses 0.14, so 750 gives 1 + 0.035, 1 - 0.005 and 1 -
// 0.07. Negative offsets mirror this, and the last row shows that the switch overrides a non-zero
// offset.
TEST(Preprocess, TemperatureBecomesChannelMultipliers)
{
    const struct {
        float offset;
        bool enabled;
        float red, green, blue;
    } rows[] = {
        {-1500.0f, true, 0.93f, 1.01f, 1.14f},
        {0.0f, true, 1.0f, 1.0f, 1.0f},
        {750.0f, true, 1.035f, 0.995f, 0.93f},
        {1500.0f, true, 1.07f, 0.99f, 0.86f},
        {750.0f, false, 1.0f, 1.0f, 1.0f},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(testing::Message() << r.offset << (r.enabled ? " on" : " off"));
        PluginParams p;
        p.temperature = r.offset;
        p.temperatureEnabled = r.enabled;
        RenderParams out;
        preprocessParams(p, 1, 1, out);
        // Exact: the double evaluation narrowed to float lands on these decimals' floats.
        EXPECT_EQ(out.temperature[0], r.red);
        EXPECT_EQ(out.temperature[1], r.green);
        EXPECT_EQ(out.temperature[2], r.blue);
    }
}

TEST(Preprocess, LutStagesResolveThroughTheCache)
{
    const PluginParams p = everyStageSelected();
    // A fatal check, because an empty path means no LUT was selected and the comparisons below
    // would then say nothing about the lookup.
    for (const std::string* file : {&p.idtFile, &p.odtFile, &p.negativeFile, &p.contrastFile,
                                    &p.printFile, &p.postFile})
        ASSERT_FALSE(file->empty());

    RenderParams out;
    preprocessParams(p, 1, 1, out);

    // Built after preprocessParams has run, since the rows copy pointers and sizes out of the
    // record. The gamut limit rows spell out their archive names because no popup position chooses
    // those cubes.
    const struct {
        const char* stage;
        const std::string path;
        const float* table;
        std::uint32_t size;
        // Points along one axis for a cube, so 7 stands for 7 * 7 * 7 = 343 lattice points; the
        // number of samples for a contrast curve.
        int expectedSize;
    } rows[] = {
        {"input profile", p.idtFile, out.idtLUT, out.idtSize, SampleLibrary::kLutSize},
        {"output profile", p.odtFile, out.odtLUT, out.odtSize, SampleLibrary::kLutSize},
        {"negative", p.negativeFile, out.negativeLUT, out.negativeSize, SampleLibrary::kLutSize},
        {"contrast", p.contrastFile, out.contrastLUT, out.contrastSize, SampleLibrary::kCurveSize},
        {"print", p.printFile, out.printLUT, out.printSize, SampleLibrary::kLutSize},
        {"post", p.postFile, out.postLUT, out.postSize, SampleLibrary::kLutSize},
        {"gamut red", "GAMUT LIMIT/R_Gamut_LImit.cube", out.gamutLimitLUT[0], out.gamutLimitSize[0], SampleLibrary::kCubeSize},
        {"gamut green", "GAMUT LIMIT/G_Gamut_Limit.cube", out.gamutLimitLUT[1], out.gamutLimitSize[1], SampleLibrary::kCubeSize},
        {"gamut blue", "GAMUT LIMIT/B_Gamut_Limit.cube", out.gamutLimitLUT[2], out.gamutLimitSize[2], SampleLibrary::kCubeSize},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.stage);
        const LUTLoader& lut = cached(r.path);
        // Pointer equality also means that the record is usable only while the cache keeps the
        // loader alive.
        EXPECT_EQ(r.table, lut.getPtr());  // borrowed from the cache, not copied
        EXPECT_EQ(r.size, lut.getDimensions());
        // Checks against the size the library was generated with, as agreement between record and
        // loader alone would not show that the right kind of table was loaded.
        EXPECT_EQ(int(r.size), r.expectedSize);
    }
    EXPECT_EQ(out.gamutLimit[0], 0.375f);
    EXPECT_EQ(out.gamutLimit[1], 0.5f);
    EXPECT_EQ(out.gamutLimit[2], 0.625f);
    EXPECT_EQ(out.negativeIntensity, 0.9f);
    EXPECT_EQ(out.contrastIntensity, 0.8f);
    EXPECT_EQ(out.printIntensity, 0.7f);
    EXPECT_EQ(out.postIntensity, 0.6f);

    // The record grades: every stage samples inside its table.
    const rgba graded = processPixel({0.4f, 0.5f, 0.6f, 0.3f}, out, 0, 0, 1, 1, false);
    EXPECT_TRUE(std::isfinite(graded.red) && std::isfinite(graded.green) && std::isfinite(graded.blue));
    // Grading leaves alpha as it came in.
    EXPECT_EQ(graded.alpha, 0.3f);
}

// Separates two ways for a stage to be absent. Switching it off clears both table and intensity;
// leaving it on with a file that is not selected or cannot be used clears the table but keeps the
// intensity. Post-processing differs: its intensity survives the switch too. Size 0, not
// intensity, is thus the sign of an absent stage that holds in every case here.
TEST(Preprocess, StagesThatAreOffOrUnresolved)
{
    const PluginParams selected = everyStageSelected();
    struct Case {
        const char* what;
        // Plain function pointers are enough because the lambdas capture nothing.
        void (*change)(PluginParams&);
        void (*check)(const RenderParams&);
    } cases[] = {
        {"negative on, no stock selected",
         [](PluginParams& p) { p.negativeFile.clear(); },
         [](const RenderParams& r) {
             EXPECT_EQ(r.negativeLUT, nullptr);
             EXPECT_EQ(r.negativeSize, 0u);
             EXPECT_EQ(r.negativeIntensity, 0.9f);
         }},
        {"negative bypassed",
         [](PluginParams& p) { p.negativeEnabled = false; },
         [](const RenderParams& r) {
             EXPECT_EQ(r.negativeSize, 0u);
             EXPECT_EQ(r.negativeIntensity, 0.0f);
         }},
        {"contrast bypassed",
         [](PluginParams& p) { p.contrastEnabled = false; },
         [](const RenderParams& r) {
             EXPECT_EQ(r.contrastLUT, nullptr);
             EXPECT_EQ(r.contrastIntensity, 0.0f);
         }},
        {"print bypassed",
         [](PluginParams& p) { p.printEnabled = false; },
         [](const RenderParams& r) {
             EXPECT_EQ(r.printSize, 0u);
             EXPECT_EQ(r.printIntensity, 0.0f);
         }},
        {"post-processing off keeps its intensity",
         [](PluginParams& p) { p.postEnabled = false; },
         [](const RenderParams& r) {
             EXPECT_EQ(r.postLUT, nullptr);
             EXPECT_EQ(r.postSize, 0u);
             EXPECT_EQ(r.postIntensity, 0.6f);
         }},
        {"no input or output profile selected",
         [](PluginParams& p) { p.idtFile.clear(), p.odtFile.clear(); },
         [](const RenderParams& r) {
             EXPECT_EQ(r.idtSize, 0u);
             EXPECT_EQ(r.odtSize, 0u);
         }},
        {"a LUT missing from the archive drops its stage, intensity kept",
         [](PluginParams& p) { p.printFile = "no such entry.cube"; },
         [](const RenderParams& r) {
             EXPECT_EQ(r.printLUT, nullptr);
             EXPECT_EQ(r.printSize, 0u);
             EXPECT_EQ(r.printIntensity, 0.7f);
         }},
        {"a 1D curve chosen for a 3D stage is too short to sample: absent",
         [](PluginParams& p) { p.idtFile = p.contrastFile; },
         [](const RenderParams& r) {
             // Sampled as a cube of size 64, the table would need 64 * 64 * 64 = 262144 lattice
             // points, while the curve has 64 samples.
             EXPECT_EQ(r.idtLUT, nullptr);
             EXPECT_EQ(r.idtSize, 0u);
             // The same file still serves the contrast stage, so it was refused for its use as a
             // cube and not because it failed to load.
             EXPECT_NE(r.contrastSize, 0u);
         }},
        {"only the green gamut limit",
         [](PluginParams& p) { p.gamutLimitRedEnabled = p.gamutLimitBlueEnabled = false; },
         [](const RenderParams& r) {
             // Each channel has its own switch, which clears table size and limit for that channel
             // and leaves its neighbours alone.
             EXPECT_EQ(r.gamutLimitSize[0], 0u);
             EXPECT_EQ(r.gamutLimit[0], 0.0f);
             EXPECT_NE(r.gamutLimitSize[1], 0u);
             EXPECT_EQ(r.gamutLimit[1], 0.5f);
             EXPECT_EQ(r.gamutLimitSize[2], 0u);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh copy for each case keeps one change from carrying over into the next.
        PluginParams p = selected;
        c.change(p);
        RenderParams out;
        preprocessParams(p, 1, 1, out);
        c.check(out);
    }
}

// At most one test picture is chosen, with the lightness ramp ahead of the saturation ramp and
// that ahead of the tonemap. The zones table and its guide are decided independently of the
// picture, and the guide needs zones to be on as well.
TEST(Preprocess, TestPictureAndZonesGuideChoice)
{
    // The pictures and the zones cube are read from the generated library.
    useSampleLibrary();
    constexpr int kWidth = 24, kHeight = 10;
    // Asks the container for the same name and size as the frame being prepared, so the test can
    // expect the very buffer that the record points at.
    auto image = [&](const char* name) {
        return ImageContainer::getInstance()->getImage(name, kWidth, kHeight, true);
    };
    struct Case {
        const char* what;
        bool lightness, saturation, tonemap, zones, guide;
        // Null means that neither a pointer nor a size may be set.
        const char* picture;  // expected test picture, or null
        bool zonesLUT, guideImage;
    } cases[] = {
        {"none", false, false, false, false, false, nullptr, false, false},
        {"lightness ramp and tonemap: the ramp", true, false, true, false, false, "LightnesRamp.png", false, false},
        {"all three: the lightness ramp", true, true, true, false, false, "LightnesRamp.png", false, false},
        {"saturation ramp and tonemap: the ramp", false, true, true, false, false, "SaturationRamp.png", false, false},
        {"tonemap", false, false, true, false, false, "tonemap.png", false, false},
        {"zones without guide", false, false, false, true, false, nullptr, true, false},
        {"zones with guide", false, false, false, true, true, nullptr, true, true},
        {"guide without zones: nothing fetched", false, false, false, false, true, nullptr, false, false},
        {"zones, guide and a test picture", false, true, false, true, true, "SaturationRamp.png", true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PluginParams p;
        p.showLightnessRamp = c.lightness, p.showSaturationRamp = c.saturation, p.showTonemap = c.tonemap;
        p.showZones = c.zones, p.showZonesGuide = c.guide;
        RenderParams out;
        preprocessParams(p, kWidth, kHeight, out);
        if (c.picture) {
            EXPECT_EQ(out.testImage, image(c.picture)->getImageData());
            // The size counts values, four per pixel: 24 * 10 * 4 = 960.
            EXPECT_EQ(out.testImageSize, std::uint32_t(kWidth * kHeight * 4));
        } else {
            EXPECT_EQ(out.testImage, nullptr);
            EXPECT_EQ(out.testImageSize, 0u);
        }
        if (c.zonesLUT) {
            const LUTLoader& zones = cached("VN/VN_ZONES_000.cube");
            EXPECT_EQ(out.zonesLUT, zones.getPtr());
            // Unlike the picture sizes, this is the number of points along one axis of the cube, 9
            // here.
            EXPECT_EQ(out.zonesSize, std::uint32_t(SampleLibrary::kCubeSize));
        } else {
            EXPECT_EQ(out.zonesSize, 0u);
        }
        if (c.guideImage) {
            EXPECT_EQ(out.zonesGuideImage, image("vnzones.png")->getImageData());
            EXPECT_EQ(out.zonesGuideImageSize, std::uint32_t(kWidth * kHeight * 4));
        } else {
            EXPECT_EQ(out.zonesGuideImage, nullptr);
            EXPECT_EQ(out.zonesGuideImageSize, 0u);
        }
    }
}

}  // namespace
