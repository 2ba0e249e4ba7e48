// Exchange against a generated sample library: popups found by uid on import, a full look baked
// through every stage, and the exported .cube read back by OpenColorIO.
#include <gtest/gtest.h>

#include <OpenColorIO/OpenColorIO.h>

#include <cmath>

#include "ExchangeTestSupport.h"
#include "exchange/LUTExport.h"
#include "exchange/LookExchange.h"
#include "lutlib/LibraryLayout.h"
#include "lutlib/ParamLayout.h"
#include "lutlib/lut.h"
#include "mklibrary/SampleLibrary.h"

using namespace exchange;
using namespace tw;
using exchange_test::FakeParams;
using exchange_test::fullLook;
using exchange_test::neutralRecord;
using exchange_test::TestDesktop;
namespace fs = std::filesystem;
namespace OCIO = OCIO_NAMESPACE;

namespace {

// One small sample library per test process (9-point LUTs keep its generation quick).
class ExchangeLibrary : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        s_root = new exchange_test::TempDir;
        mklibrary::SampleLibraryOptions options;
        options.lutSize = 9;
        options.curveSize = 64;
        options.cubeSize = 9;
        mklibrary::makeSampleLibrary(s_root->path(), options);
        setenv(tw::kLibraryRootVariable, s_root->path().c_str(), 1);
        matchLUTs();
    }
    static void TearDownTestSuite()
    {
        delete s_root;
        s_root = nullptr;
    }

    // The entry of `category` whose stored name is `key`: its uid and its rank in key order,
    // counted here independently of the lookups under test.
    static std::pair<std::string, int> entry(const std::string& category, const std::string& key)
    {
        const auto& entries = g_lutCategories.at(category);
        int rank = 0;
        for (const auto& [name, lut] : entries) {
            if (name == key)
                return {lut.uid, rank};
            ++rank;
        }
        throw std::runtime_error("no " + key + " in " + category);
    }
    static int rankOf(const std::string& category, const std::string& key) { return entry(category, key).second; }

    static exchange_test::TempDir* s_root;
};

exchange_test::TempDir* ExchangeLibrary::s_root = nullptr;

}  // namespace

TEST_F(ExchangeLibrary, ImportFindsEveryPopupByUid)
{
    const auto [majorUid, majorRank] = entry("g_majorLutNames", "Major A");
    const auto [printUid, printRank] = entry("g_printLutNames", "Fuji CP 3510");
    const auto [contrastUid, contrastRank] = entry("g_contrastLUTs", "S2");
    const auto [postUid, postRank] = entry("g_postProcessLUT", "FPE");

    PluginParams r = neutralRecord();
    r.negativeUID = majorUid;
    r.negativeEnabled = true;
    r.negativeIntensity = 0.6f;
    r.printUID = printUid;
    r.printEnabled = true;
    r.contrastUID = contrastUid;
    r.contrastEnabled = false;
    r.postUID = postUid;
    r.postEnabled = true;
    FakeParams params;
    writeImportedParams(params.list(), r);

    // The family popup names the family, the family's stock popup the document.
    EXPECT_EQ(params.value(kParamNegative),
              libraryChoice(rankOf("g_negativeOptions", "Major"), kAfterEffectsNumbering));
    EXPECT_EQ(params.value(kParamMajor), libraryChoice(majorRank, kAfterEffectsNumbering));
    EXPECT_TRUE(params.changed(kParamMajor));
    for (const ParamIndex other :
         {kParamZoruvavi, kParamMinor, kParamNegativeStock, kParamNegativeStockGen2, kParamPhotoStock})
        EXPECT_FALSE(params.changed(other)) << other;
    EXPECT_FLOAT_EQ(static_cast<float>(params.value(kParamNegativeIntensity)), 0.6f);
    EXPECT_EQ(params.value(kParamBypassNegative), 0);
    EXPECT_EQ(params.value(kParamPrintStock), libraryChoice(printRank, kAfterEffectsNumbering));
    EXPECT_EQ(params.value(kParamContrastOption), libraryChoice(contrastRank, kAfterEffectsNumbering));
    EXPECT_EQ(params.value(kParamBypassContrast), 1);
    EXPECT_EQ(params.value(kParamPostOptions), postChoice(postRank, kAfterEffectsNumbering));  // no header
    EXPECT_EQ(params.value(kParamEnablePost), 1);

    // Zoruvavi has its own category and popup.
    const auto [zoruvaviUid, zoruvaviRank] = entry("g_zoruvaviNames", "Zoruvavi Sample Alpha");
    r.negativeUID = zoruvaviUid;
    FakeParams second;
    writeImportedParams(second.list(), r);
    EXPECT_EQ(second.value(kParamNegative),
              libraryChoice(rankOf("g_negativeOptions", "Zoruvavi"), kAfterEffectsNumbering));
    EXPECT_EQ(second.value(kParamZoruvavi), libraryChoice(zoruvaviRank, kAfterEffectsNumbering));
    EXPECT_FALSE(second.changed(kParamMajor));
}

TEST_F(ExchangeLibrary, UnknownReferencesLeavePopupsAtTheirHeader)
{
    PluginParams r = neutralRecord();
    r.negativeUID = "00000000-0000-4000-8000-000000000000";
    r.negativeEnabled = true;
    r.negativeIntensity = 0.4f;
    r.printUID = "nope";
    r.contrastUID = "nope";
    r.postUID = "nope";
    r.postEnabled = true;
    // A uid of another category is no match either: an input profile is not a print stock.
    r.printUID = entry("g_idtProfileLUTs", "ARRI Log C").first;
    FakeParams params;
    writeImportedParams(params.list(), r);
    const int header = kAfterEffectsNumbering.firstChoice;  // "PP Options": its first entry
    EXPECT_EQ(params.value(kParamNegative), header);
    EXPECT_EQ(params.value(kParamPrintStock), header);
    EXPECT_EQ(params.value(kParamContrastOption), header);
    EXPECT_EQ(params.value(kParamPostOptions), header);
    EXPECT_EQ(params.value(kParamEnablePost), 0);
    // Intensities and switches are still written.
    EXPECT_FLOAT_EQ(static_cast<float>(params.value(kParamNegativeIntensity)), 0.4f);
    EXPECT_EQ(params.value(kParamBypassNegative), 0);
    for (const ParamIndex stock :
         {kParamZoruvavi, kParamMajor, kParamMinor, kParamNegativeStock, kParamNegativeStockGen2, kParamPhotoStock})
        EXPECT_FALSE(params.changed(stock));
}

TEST_F(ExchangeLibrary, ExportedSelectionsComeBackAsTheSamePopups)
{
    TestDesktop desktop;
    const PluginParams look = fullLook();
    ASSERT_FALSE(look.negativeUID.empty());
    ASSERT_FALSE(look.printUID.empty());
    const fs::path file = desktop.dir() / "full.d01";
    exportD01File(file, look, "Full", "", "", "");
    PluginParams back;
    importD01File(file, back);
    EXPECT_EQ(back.negativeUID, look.negativeUID);
    EXPECT_EQ(back.contrastUID, look.contrastUID);
    EXPECT_EQ(back.printUID, look.printUID);
    EXPECT_EQ(back.postUID, look.postUID);

    FakeParams params;
    writeImportedParams(params.list(), back);
    EXPECT_EQ(params.value(kParamNegative),
              libraryChoice(getLUTIndexByName("g_negativeOptions", "Major"), kAfterEffectsNumbering));
    EXPECT_EQ(params.value(kParamMajor), libraryChoice(0, kAfterEffectsNumbering));  // first stock of the family
    EXPECT_EQ(params.value(kParamContrastOption), libraryChoice(1, kAfterEffectsNumbering));
    EXPECT_EQ(params.value(kParamPrintStock), libraryChoice(0, kAfterEffectsNumbering));
    EXPECT_EQ(params.value(kParamPostOptions), postChoice(1, kAfterEffectsNumbering));
}

TEST_F(ExchangeLibrary, FullLookBakesThroughEveryStage)
{
    const PluginParams look = fullLook();
    const auto table = bakeLUT(look, 9);
    const auto lattice = makeLattice(9);
    ASSERT_EQ(table.size(), lattice.size());
    double moved = 0;
    for (std::size_t i = 0; i < table.size(); ++i) {
        ASSERT_TRUE(std::isfinite(table[i])) << i;
        moved = std::max(moved, std::abs(double(table[i]) - lattice[i]));
    }
    EXPECT_GT(moved, 0.05) << "the look should change colours";
    // Baking twice gives the same table (the cache serves the same LUTs).
    EXPECT_EQ(bakeLUT(look, 9), table);
}

namespace {

// Applies a .cube file with OpenColorIO's tetrahedral interpolation to RGB triples in place.
void applyWithOCIO(const fs::path& cube, std::vector<float>& rgb)
{
    auto config = OCIO::Config::CreateRaw();
    auto transform = OCIO::FileTransform::Create();
    transform->setSrc(cube.c_str());
    transform->setInterpolation(OCIO::INTERP_TETRAHEDRAL);
    transform->setDirection(OCIO::TRANSFORM_DIR_FORWARD);
    auto processor = config->getProcessor(transform);
    auto cpu = processor->getOptimizedCPUProcessor(OCIO::BIT_DEPTH_F32, OCIO::BIT_DEPTH_F32, OCIO::OPTIMIZATION_NONE);
    OCIO::PackedImageDesc image(rgb.data(), static_cast<long>(rgb.size() / 3), 1, 3);
    cpu->apply(image);
}

}  // namespace

TEST_F(ExchangeLibrary, OpenColorIOReadsTheExportedCubeAsOurTable)
{
    TestDesktop desktop;
    for (const bool neutral : {true, false}) {
        const PluginParams look = neutral ? neutralRecord() : fullLook();
        // OpenColorIO caches what it read by path: one file name per look.
        const std::string name = neutral ? "neutral.cube" : "full.cube";
        desktop->pushScript("save ok " + name);
        ASSERT_TRUE(exportLUT(look, 33, desktop.documents()));
        const auto table = bakeLUT(look, 33);

        std::vector<float> rgb = makeLattice(33);
        applyWithOCIO(desktop.documents() / name, rgb);
        // At lattice points tetrahedral interpolation returns the stored entries: the file keeps
        // 10 decimals, and OpenColorIO's float index arithmetic may mix in a neighbour with a
        // weight of a few 1e-7, hence 1e-6.
        double worst = 0;
        for (std::size_t i = 0; i < rgb.size(); ++i)
            worst = std::max(worst, std::abs(double(rgb[i]) - table[i]));
        EXPECT_LE(worst, 1e-6) << (neutral ? "neutral" : "full look");
        if (neutral) {
            EXPECT_EQ(table, makeLattice(33));
        }
    }
}
