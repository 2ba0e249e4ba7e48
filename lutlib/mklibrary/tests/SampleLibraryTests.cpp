#include "lutlib/FileArchive.h"
#include "lutlib/LibraryLayout.h"
#include "lutlib/ImageContainer.h"
#include "lutlib/LUTLoader.h"
#include "lutlib/lut.h"
#include "mklibrary/SampleLibrary.h"
#include "twtest/Files.h"
#include "twtest/Process.h"
#include "twtest/TempDir.h"

#include <Shared/D01Doc.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <set>

namespace fs = std::filesystem;
using twtest::TempDir;

namespace {

kst::D01Doc read(const fs::path& file)
{
    auto result = kst::D01Doc::fromFile(file, {}, false);
    if (auto* error = std::get_if<std::string>(&result))
        ADD_FAILURE() << file << ": " << *error;
    return std::get<kst::D01Doc>(std::move(result));
}

class SampleLibrary : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        root = new TempDir;
        mklibrary::SampleLibraryOptions options;
        options.lutSize = 9;
        options.curveSize = 64;
        options.cubeSize = 9;
        twtest::writeFile(root->path() / "kernel.bin", "kernel library bytes");
        options.kernelLibrary = root->path() / "kernel.bin";
        contents = new mklibrary::SampleLibraryContents(mklibrary::makeSampleLibrary(root->path() / "lib", options));
    }
    static void TearDownTestSuite()
    {
        delete contents;
        delete root;
    }

    static TempDir* root;
    static mklibrary::SampleLibraryContents* contents;
};
TempDir* SampleLibrary::root = nullptr;
mklibrary::SampleLibraryContents* SampleLibrary::contents = nullptr;

TEST_F(SampleLibrary, DocumentsAreLabelledSamplesAndSpreadOverCodecs)
{
    ASSERT_EQ(contents->documents.size(), 20u);
    std::set<int> codecs;
    std::set<std::string> uids;
    int outputProfiles = 0;
    for (const fs::path& file : contents->documents) {
        kst::D01Doc doc = read(file);
        EXPECT_NE(doc.note.find("Sample"), std::string::npos) << file;
        EXPECT_EQ(doc.tags, std::vector<std::string> {"sample"});
        EXPECT_TRUE(uids.insert(doc.uid).second) << "duplicate UID " << doc.uid;
        ASSERT_TRUE(doc.compressedLUT().has_value()) << file;
        codecs.insert(static_cast<int>(*doc.compressedLUT()->algorithm));
        if (file.parent_path().filename() == "ODT" && doc.name == "REC709") {
            EXPECT_EQ(doc.uid, mklibrary::kDefaultOutputProfileUID);
            ++outputProfiles;
        }
    }
    EXPECT_EQ(codecs.size(), 3u);
    EXPECT_EQ(outputProfiles, 1);
    // The same call gives the same documents (UIDs derive from family and name).
    EXPECT_EQ(mklibrary::sampleUID("IDT/ARRI Log C"), read(root->path() / "lib/IDT/ARRI Log C.d01").uid);
}

TEST_F(SampleLibrary, LutsAreSmoothFilmStyleTransforms)
{
    for (const fs::path& file : contents->documents) {
        SCOPED_TRACE(file.string());
        kst::D01Doc doc = read(file);
        const auto& payload = *doc.compressedLUT();
        const int n = payload.size;
        const auto& v = payload.values;
        ASSERT_EQ(v.size(), payload.dimensions == 1 ? std::size_t(n) : std::size_t(n) * n * n);
        for (const auto& t : v)
            for (float x : t)
                ASSERT_TRUE(x >= 0.0f && x <= 1.0f) << x;
        // Along the neutral axis every channel rises (no inversions, no flat clipping midway).
        auto neutral = [&](int i) { return payload.dimensions == 1 ? v[i] : v[i + i * n + i * n * n]; };
        for (int i = 1; i < n; ++i)
            for (int c = 0; c < 3; ++c)
                EXPECT_GE(neutral(i)[c], neutral(i - 1)[c] - 1e-6f) << "step " << i << " channel " << c;
        EXPECT_LT(neutral(0)[1], 0.25f);
        EXPECT_GT(neutral(n - 1)[1], 0.6f);  // display white sits 2.5 stops above grey in log
        if (file.parent_path().filename() == "tintwell_contrast") {
            // An S-curve: steeper than the diagonal around the middle, endpoints kept.
            EXPECT_NEAR(neutral(0)[0], 0.0f, 1e-6);
            EXPECT_NEAR(neutral(n - 1)[0], 1.0f, 1e-6);
            EXPECT_GT(neutral(n / 2 + 2)[1] - neutral(n / 2 - 2)[1], 4.0f / (n - 1));
        }
    }
}

TEST_F(SampleLibrary, ArchiveHoldsCubesAndPictures)
{
    EXPECT_EQ(contents->archive, root->path() / "lib" / tw::kArchiveFileName);
    FileArchive archive;
    ASSERT_TRUE(archive.openArchive(contents->archive.string()));
    const std::vector<std::string> expected = {
        "GAMUT LIMIT/B_Gamut_Limit.cube", "GAMUT LIMIT/G_Gamut_Limit.cube", "GAMUT LIMIT/R_Gamut_LImit.cube",
        "VN/VN_ZONES_000.cube",           "test_images/LightnesRamp.png",   "test_images/SaturationRamp.png",
        "test_images/tonemap.png",        "test_images/vnzones.png",
    };
    EXPECT_EQ(archive.files(), expected);

    for (int channel = 0; channel < 3; ++channel) {
        const LUT* rows[] = {&g_gamutRLUT, &g_gamutGLUT, &g_gamutBLUT};
        LUTLoader loader;
        ASSERT_TRUE(loader.load(&archive, "GAMUT LIMIT/" + rows[channel]->file + ".cube"));
        const auto values = mklibrary::sampleLUT(3, 9, mklibrary::gamutLimitTransform(channel));
        ASSERT_EQ(loader.getDataSize(), values.size());
        // Six decimals in the text: within 5e-7 of the transform.
        for (std::size_t i = 0; i < values.size(); ++i)
            ASSERT_NEAR(loader.getPtr()[i], values[i], 5e-7) << i;
    }

    // The zones LUT maps the eleven lightness bands to eleven distinct colours.
    LUTLoader zones;
    ASSERT_TRUE(zones.load(&archive, "VN/VN_ZONES_000.cube"));
    const auto chart = mklibrary::zonesTransform();
    std::set<std::array<float, 3>> colours;
    for (int zone = 0; zone < 11; ++zone) {
        const float y = (zone + 0.5f) / 11.0f;
        colours.insert(chart(y, y, y));
    }
    EXPECT_EQ(colours.size(), 11u);
}

TEST_F(SampleLibrary, PicturesDecodeToWhatWasDrawn)
{
    ::setenv(tw::kLibraryRootVariable, (root->path() / "lib").c_str(), 1);  // for the rest of the process
    FileArchive::getInstance()->closeArchive();
    const std::pair<const char*, mklibrary::Picture (*)()> pictures[] = {
        {testLightRampFile, mklibrary::drawLightnessRamp},
        {testSatRampFile, mklibrary::drawSaturationRamp},
        {testToneMapFile, mklibrary::drawToneMap},
        {vnOverlayFile, mklibrary::drawZonesGuide},
    };
    for (const auto& [name, draw] : pictures) {
        SCOPED_TRACE(name);
        const mklibrary::Picture drawn = draw();
        const Image decoded(name, false);
        ASSERT_EQ(decoded.getWidth(), drawn.width);
        ASSERT_EQ(decoded.getHeight(), drawn.height);
        EXPECT_TRUE(std::equal(drawn.rgba.begin(), drawn.rgba.end(), decoded.getImageData()));
    }
    // The guide has transparent areas (the chart shows through) and opaque ones.
    const mklibrary::Picture guide = mklibrary::drawZonesGuide();
    std::size_t transparent = 0, opaque = 0;
    for (std::size_t i = 3; i < guide.rgba.size(); i += 4) {
        transparent += guide.rgba[i] == 0;
        opaque += guide.rgba[i] == 255;
    }
    EXPECT_EQ(transparent + opaque, guide.rgba.size() / 4);
    EXPECT_GT(transparent, opaque);
    EXPECT_GT(opaque, 0u);
}

TEST_F(SampleLibrary, KernelLibraryIsInstalled)
{
    EXPECT_EQ(twtest::readFile(root->path() / "lib" / tw::kKernelFileName), "kernel library bytes");
}

TEST(ScanLibrary, WritesTheRequestedDocumentsAcrossFamilies)
{
    TempDir root;
    const auto contents = mklibrary::makeScanLibrary(root.path(), 20, 3, 3);
    ASSERT_EQ(contents.documents.size(), 20u);
    EXPECT_TRUE(fs::exists(contents.archive));
    std::set<std::string> folders;
    for (const auto& file : contents.documents) {
        folders.insert(file.parent_path().filename().string());
        kst::D01Doc doc = read(file);
        ASSERT_TRUE(doc.compressedLUT().has_value());
        EXPECT_EQ(doc.compressedLUT()->size, 3);
    }
    EXPECT_EQ(folders.size(), 5u);
}

TEST(MklibraryTool, RejectsBadArgumentsAndWritesALibrary)
{
    TempDir root;
    const std::string tool = MKLIBRARY_PATH;
    EXPECT_EQ(twtest::runProcess({tool}).status, 2);
    EXPECT_EQ(twtest::runProcess({tool, "x", "--documents", "-3"}).status, 2);
    EXPECT_EQ(twtest::runProcess({tool, "x", "--bogus"}).status, 2);
    const fs::path out = root / "lib";
    ASSERT_EQ(twtest::runProcess({tool, out.string(), "--lut-size", "3", "--cube-size", "3"}).status, 0);
    EXPECT_TRUE(fs::exists(out / tw::kArchiveFileName));
    EXPECT_TRUE(fs::exists(out / "ODT" / "REC709.d01"));
}

} // namespace
