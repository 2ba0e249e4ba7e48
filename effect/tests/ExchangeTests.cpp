// The exchange buttons end to end: the built bundle loaded by the rig's video host, its desktop
// answered from a script file, its folder memory in the named preferences store, and a sample
// library generated at build time.
#include <gtest/gtest.h>

#include <OpenColorIO/OpenColorIO.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <thread>

#include "Shared/D01Doc.h"
#include "ExchangeTestSupport.h"
#include "desktop/Headless.h"
#include "desktop/Preferences.h"
#include "exchange/LUTExport.h"
#include "hosts/Host.h"
#include "lutlib/LibraryLayout.h"
#include "lutlib/ParamLayout.h"
#include "lutlib/lut.h"
#include "twtest/Process.h"

#ifndef TW_BUNDLE_PATH
#error "TW_BUNDLE_PATH names the built bundle"
#endif
#ifndef TW_TEST_LIBRARY
#error "TW_TEST_LIBRARY names the generated sample library"
#endif

namespace fs = std::filesystem;
namespace OCIO = OCIO_NAMESPACE;
using exchange_test::ScopedEnv;
using exchange_test::TempDir;

namespace {

using namespace tw;

// The same value as PF_Err_INTERNAL_STRUCT_DAMAGED, which the entry tests expect for an unreadable
// library.
constexpr PF_Err kInternalError = 512;

// The process's environment for one test: the library, the desktop's script and transcript
// files, the preferences and Documents folders, all inside a temporary folder.
class BundleTest : public ::testing::Test {
protected:
    // The variables are set before the test body runs, so they are in place when makeHost() loads
    // the bundle.
    BundleTest()
        : m_library(tw::kLibraryRootVariable, std::string(TW_TEST_LIBRARY))
        , m_script(desktop::kScriptVariable, (m_dir / "script").string())
        , m_transcript(desktop::kTranscriptVariable, (m_dir / "transcript").string())
        , m_config("XDG_CONFIG_HOME", (m_dir / "config").string())
        , m_documents("XDG_DOCUMENTS_DIR", (m_dir / "Documents").string())
    {
    }

    // Runs the commands in the order a host sends them: global, parameters, sequence. The checks
    // are EXPECT because ASSERT cannot be used in a function that returns a value.
    std::unique_ptr<hosts::Host> makeHost()
    {
        auto host = std::make_unique<hosts::Host>();
        host->loadBundle(TW_BUNDLE_PATH);
        EXPECT_EQ(host->globalSetup(), PF_Err_NONE);
        EXPECT_EQ(host->paramsSetup(), PF_Err_NONE);
        EXPECT_EQ(host->sequenceSetup(), PF_Err_NONE);
        return host;
    }

    // One step per line, in the order the panels will ask. Steps disappear from the file as they
    // are answered, so scriptLeft() returns what no panel has used yet.
    void script(const std::string& steps) { exchange_test::writeFile(m_dir / "script", steps); }
    std::string scriptLeft() const { return exchange_test::readFile(m_dir / "script"); }

    // Reads the file from its start on each call and clears nothing, so requests add up over a
    // test. Tests that write a second script look at back() or at the running total.
    std::vector<desktop::Request> transcript() const
    {
        std::vector<desktop::Request> requests;
        std::istringstream lines(exchange_test::readFile(m_dir / "transcript"));
        for (std::string line; std::getline(lines, line);)
            requests.push_back(desktop::parseRequest(line));
        return requests;
    }

    fs::path documents() const { return m_dir / "Documents"; }
    const TempDir& dir() const { return m_dir; }

    static std::optional<std::string> remembered()
    {
        return desktop::PreferencesStore("com.harrowgate.tintwell").stringForKey("lastOpenedFolder");
    }

    // The library as this process scans it (the same folder as the bundle's).
    static void scanHere() { matchLUTs(); }

    // Returns the uid, which a document stores, and the zero-based position within the category,
    // which libraryChoice() turns into a popup value. scanHere() must have filled the tables
    // first. An unknown category or key throws, so a test stops instead of selecting some other
    // table.
    static std::pair<std::string, int> entry(const std::string& category, const std::string& key)
    {
        int rank = 0;
        for (const auto& [name, lut] : g_lutCategories.at(category)) {
            if (name == key)
                return {lut.uid, rank};
            ++rank;
        }
        throw std::runtime_error("no " + key + " in " + category);
    }

private:
    // Declared before the ScopedEnv members because their initialisers use its path. Members are
    // destroyed in reverse order, so the variables go before the folder they point into.
    TempDir m_dir;
    ScopedEnv m_library, m_script, m_transcript, m_config, m_documents;
};

// Every stage off: the chain is the identity.
void bypassEverything(hosts::Host& host)
{
    for (const int bypass : {kParamBypassPrinterLights, kParamBypassLift, kParamBypassGamma, kParamBypassGain,
                             kParamBypassCmy, kParamBypassPushPull, kParamBypassTemperature, kParamBypassSaturation,
                             kParamBypassNegative, kParamBypassContrast, kParamBypassCrunch, kParamBypassPrint})
        host.setParam(bypass, 1);
    // The profile popup and the post stage have no bypass switch in this list: popup value 1 means
    // no selection, and post is turned off by clearing its enable box. The input profile is left
    // as it stands, so a caller who wants the identity starts from the defaults.
    host.setParam(kParamOutputProfile, 1);
    host.setParam(kParamEnablePost, 0);
}

// Returns the table rows in file order and puts the first two lines, the size and a blank line,
// into the header.
std::vector<std::array<double, 3>> readCube(const fs::path& file, std::string* header)
{
    std::istringstream in(exchange_test::readFile(file));
    std::string first, second;
    std::getline(in, first);
    std::getline(in, second);
    *header = first + "\n" + second + "\n";
    std::vector<std::array<double, 3>> rows;
    for (std::string line; std::getline(in, line);) {
        std::array<double, 3> v{};
        char tail = 0;
        // The trailing %c catches anything after the third number. A line with three numbers gives
        // 3, one with two numbers gives 2, and one with a trailing space or carriage return gives
        // 4. A bad line is still stored, so the row count stays equal to the line count.
        if (std::sscanf(line.c_str(), "%lf %lf %lf%c", &v[0], &v[1], &v[2], &tail) != 3)
            ADD_FAILURE() << "bad line: " << line;
        rows.push_back(v);
    }
    return rows;
}

}  // namespace

TEST_F(BundleTest, ExportButtonsWriteCubeFilesUnderTheProposedNames)
{
    auto host = makeHost();
    script("save ok\nsave ok\nsave ok\n");
    // Defaults: the preselected output profile alone.
    EXPECT_EQ(host->pressButton(kParamExport65), PF_Err_NONE);
    // No selection at all.
    host->setParam(kParamOutputProfile, 1);
    EXPECT_EQ(host->pressButton(kParamExport65), PF_Err_NONE);
    // An input profile whose name holds spaces.
    scanHere();
    // The output profile is still at 1 from the previous step, so the proposed name comes from the
    // input profile alone, with underscores for the spaces.
    host->setParam(kParamInputProfile,
                   libraryChoice(entry("g_idtProfileLUTs", "ARRI Log C").second, kAfterEffectsNumbering));
    EXPECT_EQ(host->pressButton(kParamExport33), PF_Err_NONE);

    const auto requests = transcript();
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[0].name, "REC709-65");
    EXPECT_EQ(requests[1].name, "Untitled-65");
    EXPECT_EQ(requests[2].name, "ARRI_Log_C-33");
    for (const auto& r : requests) {
        EXPECT_EQ(r.title, "Specify a .cube file to save current settings as a 3D LUT to");
        EXPECT_EQ(r.folder, documents());
        EXPECT_EQ(r.extension, "cube");
    }
    std::string header;
    // One row per lattice point: 65 cubed is 274625 rows, and 33 cubed is 35937 for the smaller
    // export.
    EXPECT_EQ(readCube(documents() / "REC709-65.cube", &header).size(), 65u * 65 * 65);
    EXPECT_EQ(header, "LUT_3D_SIZE 65\n\n");
    EXPECT_EQ(readCube(documents() / "ARRI_Log_C-33.cube", &header).size(), 33u * 33 * 33);
    EXPECT_EQ(header, "LUT_3D_SIZE 33\n\n");
    EXPECT_TRUE(host->lastStats().writtenParams.empty());
}

TEST_F(BundleTest, NeutralLookExportsAnIdentityTable)
{
    auto host = makeHost();
    bypassEverything(*host);
    script("save ok");
    ASSERT_EQ(host->pressButton(kParamExport33), PF_Err_NONE);
    std::string header;
    const auto rows = readCube(documents() / "Untitled-33.cube", &header);
    EXPECT_EQ(header, "LUT_3D_SIZE 33\n\n");
    const auto lattice = exchange::makeLattice(33);
    // The lattice is a flat array with three values per row, in the same order as the file, so row
    // e starts at 3 * e.
    ASSERT_EQ(rows.size() * 3, lattice.size());
    // Stages that are off are exact; the file rounds to 10 decimals.
    for (std::size_t e = 0; e < rows.size(); ++e)
        for (int c = 0; c < 3; ++c)
            ASSERT_NEAR(rows[e][c], lattice[3 * e + c], 5e-11) << e;
    const std::string text = exchange_test::readFile(documents() / "Untitled-33.cube");
    // 33 points span 32 steps, so the first step is 1/32 = 0.03125. The line breaks at both ends
    // make the match a complete row and fix the padding at ten decimals.
    EXPECT_NE(text.find("\n0.0312500000 0.0000000000 0.0000000000\n"), std::string::npos);
}

TEST_F(BundleTest, OpenColorIOReproducesTheExportedTable)
{
    auto host = makeHost();
    // getLUTIndexByName() below searches this process's own tables, so they have to be filled
    // before it is called.
    scanHere();
    // A full look: profiles, every closed-form stage, a negative stock, contrast, print and post.
    host->setParam(kParamInputProfile, 3);
    host->setParam(kParamGamma, 0.8);
    host->setParam(kParamGainBlue, 1.1);
    host->setParam(kParamSaturation, 0.3);
    host->setParam(kParamTemperature, -400);
    host->setParam(kParamCrunch, 0.2);
    host->setParam(kParamNegative,
                   libraryChoice(getLUTIndexByName("g_negativeOptions", "Major"), kAfterEffectsNumbering));
    host->setParam(kParamMajor, 3);
    host->setParam(kParamContrastOption, 4);
    host->setParam(kParamPrintStock, 3);
    host->setParam(kParamEnablePost, 1);
    host->setParam(kParamPostOptions, 1);
    host->setParam(kParamPostIntensity, 0.5);
    // A name after ok replaces the one the panel proposes, so the test need not know how this look
    // would be named.
    script("save ok full.cube");
    ASSERT_EQ(host->pressButton(kParamExport33), PF_Err_NONE);

    std::string header;
    const auto rows = readCube(documents() / "full.cube", &header);
    ASSERT_EQ(rows.size(), 33u * 33 * 33);
    // Starts as the lattice and is overwritten in place by apply(), which is why a second copy is
    // made below for the comparison.
    std::vector<float> rgb = exchange::makeLattice(33);
    auto transform = OCIO::FileTransform::Create();
    transform->setSrc((documents() / "full.cube").c_str());
    transform->setInterpolation(OCIO::INTERP_TETRAHEDRAL);
    // A raw config is enough because the transform names a file and no colour spaces. With
    // optimisation off, the processor applies the table as it was read.
    auto cpu = OCIO::Config::CreateRaw()->getProcessor(transform)->getOptimizedCPUProcessor(
        OCIO::BIT_DEPTH_F32, OCIO::BIT_DEPTH_F32, OCIO::OPTIMIZATION_NONE);
    // Describes the buffer as an image one pixel high with three channels. It does not copy the
    // data, so rgb must stay alive and keep its size until apply() is done.
    OCIO::PackedImageDesc image(rgb.data(), static_cast<long>(rows.size()), 1, 3);
    cpu->apply(image);

    // At lattice points the tetrahedral interpolation gives the stored entries back; OpenColorIO's
    // float index arithmetic may mix in a neighbour by a few 1e-7, and the values are read as floats.
    const auto lattice = exchange::makeLattice(33);
    // worst is the largest gap between OpenColorIO's result and the file, moved the largest change
    // the look makes to a lattice point. Without moved, an export that ignored the settings and
    // wrote an identity table would pass as well.
    double worst = 0, moved = 0;
    for (std::size_t e = 0; e < rows.size(); ++e)
        for (int c = 0; c < 3; ++c) {
            worst = std::max(worst, std::abs(rgb[3 * e + c] - rows[e][c]));
            moved = std::max(moved, std::abs(rows[e][c] - lattice[3 * e + c]));
        }
    EXPECT_GT(moved, 0.05) << "the look should change colours";
    EXPECT_LE(worst, 1e-6);
}

TEST_F(BundleTest, ExportThenImportRoundTripsTheGrade)
{
    auto host = makeHost();
    scanHere();
    const hosts::ParamSet defaults = host->paramsSnapshot();
    // The uid is looked for in the exported document and the rank sets the popup, so the test
    // covers the translation in both directions.
    const auto [majorUid, majorRank] = entry("g_majorLutNames", "Major A");
    const int majorFamily = getLUTIndexByName("g_negativeOptions", "Major");
    // A negative index would become a wrong popup value further down, so the test ends here if the
    // family is not found.
    ASSERT_GE(majorFamily, 0);

    // Gamma is stored as a signed offset: the master's 0.55 becomes -0.5 and red's 1.5 becomes
    // 0.5. Gain loses its neutral 1, so 1.25 is stored as 0.25.
    host->setParam(kParamGamma, 0.55);
    host->setParam(kParamGammaRed, 1.5);
    host->setParam(kParamGain, 1.25);
    // The document has no field for this master in the checks below; it is multiplied into the
    // channels. Cyan is stored as 0.5 * 1.2 = 0.6, and untouched magenta as 0.5 * 1 = 0.5.
    host->setParam(kParamCmy, 0.5);
    host->setParam(kParamCyan, 1.2);
    host->setParam(kParamTemperature, -250);
    host->setParam(kParamLiftRed, 0.1);
    host->setParam(kParamNegative, libraryChoice(majorFamily, kAfterEffectsNumbering));
    host->setParam(kParamMajor, libraryChoice(majorRank, kAfterEffectsNumbering));
    host->setParam(kParamNegativeIntensity, 0.7);
    host->setParam(kParamPrintStock, 4);
    host->setParam(kParamContrastOption, 3);
    host->setParam(kParamBypassContrast, 1);
    host->setParam(kParamEnablePost, 1);
    host->setParam(kParamPostOptions, 2);
    host->setParam(kParamPostIntensity, 0.25);
    host->setParam(kParamGlobalBlend, 0.6);

    // The export asks twice, first for the text fields and then for the file, so one press uses
    // two steps. The categories are stored as Film,Warm, without the space and in a different
    // order from the one typed.
    script("dialog ok nameField=\"Round Trip\" noteField=\"made in a test\" categoriesField=\"Warm, Film\" "
           "tagsField=night\nsave ok\n");
    ASSERT_EQ(host->pressButton(kParamExportD01), PF_Err_NONE);
    // The name from the dialog becomes the file name with its space kept, unlike the cube names,
    // where spaces turn into underscores.
    const fs::path file = documents() / "Round Trip.d01";
    ASSERT_TRUE(fs::exists(file));
    EXPECT_EQ(remembered(), documents().string());

    // The document holds the export table's values.
    const std::string text = exchange_test::readFile(file);
    for (const std::string& element : std::vector<std::string>{"<NAME>Round Trip</NAME>", "<NOTE>made in a test</NOTE>", "<CATS>Film,Warm</CATS>", "<TAGS>night</TAGS>",
          "<GAMMA_MASTER>-0.5</GAMMA_MASTER>", "<GAMMA_R>0.5</GAMMA_R>", "<GAIN_MASTER>0.25</GAIN_MASTER>",
          "<SUB_C>0.6</SUB_C>", "<SUB_M>0.5</SUB_M>", "<TMP>-250</TMP>", "<LIFT_R>0.1</LIFT_R>", "<MOD_F>1</MOD_F>",
          "<N_G_N>" + majorUid + "</N_G_N>", "<N_G_M>0.7</N_G_M>", "<P_C_F>0</P_C_F>", "<PPR_F>1</PPR_F>",
          "<PPR_M>0.25</PPR_M>", "<GLBL>0.6</GLBL>", "<HOST>Created with Tintwell 3.1.1</HOST>"})
        EXPECT_NE(text.find(element), std::string::npos) << element;

    // Back to defaults, then import: every value returns, popups found by uid.
    host->setParams(defaults);
    // A bare file name is looked up in the folder where the panel opens, which is now the one
    // remembered from the export.
    script("open ok \"Round Trip.d01\"\n");
    ASSERT_EQ(host->pressButton(kParamImportD01), PF_Err_NONE);
    const auto requests = transcript();
    EXPECT_EQ(requests.back().kind, desktop::Request::Kind::Open);
    EXPECT_EQ(requests.back().folder, documents());
    EXPECT_EQ(requests.back().title, "Specify an .d01 file to load current settings fom");

    EXPECT_NEAR(host->param(kParamGamma), 0.55, 1e-6);
    EXPECT_NEAR(host->param(kParamGammaRed), 1.5, 1e-6);
    EXPECT_NEAR(host->param(kParamGain), 1.25, 1e-6);
    // The master and channel do not come back as they were set. Cyan returns as the product 0.6
    // and the master as 1, so 1 * 0.6 still gives the same amount as 0.5 * 1.2.
    EXPECT_NEAR(host->param(kParamCyan), 0.6, 1e-6);
    EXPECT_EQ(host->param(kParamCmy), 1.0);
    EXPECT_EQ(host->param(kParamTemperature), -250);
    EXPECT_NEAR(host->param(kParamLiftRed), 0.1, 1e-6);
    EXPECT_EQ(host->param(kParamNegative), libraryChoice(majorFamily, kAfterEffectsNumbering));
    EXPECT_EQ(host->param(kParamMajor), libraryChoice(majorRank, kAfterEffectsNumbering));
    EXPECT_NEAR(host->param(kParamNegativeIntensity), 0.7, 1e-6);
    EXPECT_EQ(host->param(kParamPrintStock), 4);
    EXPECT_EQ(host->param(kParamContrastOption), 1) << "a bypassed stage exports no reference to find";
    EXPECT_EQ(host->param(kParamBypassContrast), 1);
    EXPECT_EQ(host->param(kParamPostOptions), 2);
    EXPECT_EQ(host->param(kParamEnablePost), 1);
    EXPECT_NEAR(host->param(kParamGlobalBlend), 0.6, 1e-6);
    const auto& written = host->lastStats().writtenParams;
    for (const int index : {kParamGamma, kParamCyan, kParamCmy, kParamTemperature, kParamNegative, kParamMajor, kParamPrintStock, kParamPostOptions, kParamGlobalBlend})
        EXPECT_NE(std::find(written.begin(), written.end(), index), written.end()) << index;
    // An import must not write the two profiles or this third parameter, so whatever the user has
    // chosen there survives.
    for (const int index : {kParamInputProfile, kParamOutputProfile, kParamZoruvavi})
        EXPECT_EQ(std::find(written.begin(), written.end(), index), written.end()) << index;
}

TEST_F(BundleTest, ForeignDocumentImportsWithFoldedChannels)
{
    auto host = makeHost();
    kst::TWParams p;
    p.lggEnabled = true;
    // Cyan is folded into green and blue because the effect has no cyan lift control: green and
    // blue each receive 0.1, while red keeps its own 0.2.
    p.lift.channels.c = 0.1f;
    p.lift.channels.r = 0.2f;
    p.temperatureEnabled = true;
    // The fraction is cut off, not rounded: 749.9 arrives as 749, not 750.
    p.temperature = 749.9;
    // An enabled stage that names no table. The import selects popup entry 1 and sets the
    // intensity to 0, dropping the 0.9, but leaves the stage's bypass off.
    p.negative = {true, std::nullopt, 0.9};
    kst::D01Doc doc;
    doc.name = "From elsewhere";
    doc.setTWParams(p);
    // Nothing has been exported in this test, so the folder has to be made before a file can be
    // written into it.
    fs::create_directories(documents());
    doc.exportToFile(documents() / "foreign.d01");

    script("open ok \"" + (documents() / "foreign.d01").string() + "\"");
    ASSERT_EQ(host->pressButton(kParamImportD01), PF_Err_NONE);
    EXPECT_NEAR(host->param(kParamLiftRed), 0.2, 1e-6);
    EXPECT_NEAR(host->param(kParamLiftGreen), 0.1, 1e-6);
    EXPECT_NEAR(host->param(kParamLiftBlue), 0.1, 1e-6);
    EXPECT_EQ(host->param(kParamTemperature), 749);
    EXPECT_EQ(host->param(kParamBypassTemperature), 0);
    EXPECT_EQ(host->param(kParamNegative), 1);
    EXPECT_EQ(host->param(kParamNegativeIntensity), 0);
    EXPECT_EQ(host->param(kParamBypassNegative), 0);
}

TEST_F(BundleTest, RememberedFolderComesFromTheNamedStore)
{
    // Another process left its folder in the store; this one's panels start there.
    const fs::path folder = dir() / "earlier";
    fs::create_directories(folder);
    ASSERT_TRUE(desktop::PreferencesStore("com.harrowgate.tintwell").setString("lastOpenedFolder", folder.string()));
    auto host = makeHost();
    // Three steps for two presses: the export takes the dialog and the save panel, the import
    // takes the open panel. Request 0 is therefore the dialog, and the folders are checked on
    // requests 1 and 2.
    script("dialog ok nameField=Kept\nsave ok\nopen ok Kept.d01\n");
    ASSERT_EQ(host->pressButton(kParamExportD01), PF_Err_NONE);
    ASSERT_EQ(host->pressButton(kParamImportD01), PF_Err_NONE);
    const auto requests = transcript();
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[1].folder, folder);
    EXPECT_EQ(requests[2].folder, folder);
    EXPECT_TRUE(fs::exists(folder / "Kept.d01"));
    EXPECT_EQ(remembered(), folder.string());
    // The cube export always starts in Documents.
    script("save cancel");
    ASSERT_EQ(host->pressButton(kParamExport33), PF_Err_NONE);
    EXPECT_EQ(transcript().back().folder, documents());
}

TEST_F(BundleTest, CancelPathsChangeNothing)
{
    auto host = makeHost();
    const hosts::ParamSet before = host->paramsSnapshot();
    // Seven steps for six presses. Each cube export uses one save cancel. The three document
    // exports use dialog cancel, then dialog close, then dialog ok followed by save cancel. The
    // import uses open cancel.
    script("save cancel\nsave cancel\ndialog cancel\ndialog close\ndialog ok\nsave cancel\nopen cancel\n");
    for (const int button : {kParamExport33, kParamExport65, kParamExportD01, kParamExportD01, kParamExportD01, kParamImportD01}) {
        EXPECT_EQ(host->pressButton(button), PF_Err_NONE) << button;
        EXPECT_TRUE(host->lastStats().writtenParams.empty()) << button;
    }
    // An empty script shows that every step was asked for, so no press gave up before reaching its
    // panel.
    EXPECT_EQ(scriptLeft(), "");
    EXPECT_FALSE(fs::exists(documents()) && !fs::is_empty(documents()));
    EXPECT_FALSE(remembered());
    for (int i = 1; i < before.size(); ++i)
        EXPECT_EQ(host->param(i), before.value(i)) << i;
    // Buttons that are not exchange buttons do nothing at all.
    EXPECT_EQ(host->pressButton(100), PF_Err_NONE);
    // Still the seven requests from the loop above, so pressing button 100 opened no panel.
    EXPECT_EQ(transcript().size(), 7u);
}

TEST_F(BundleTest, UnreadableOrInvalidDocumentGives512AndChangesNothing)
{
    auto host = makeHost();
    fs::create_directories(documents());
    // Three ways to fail: a value that is not a number, a file with no content and, as the third
    // step, a path that was never created.
    exchange_test::writeFile(documents() / "broken.d01", "<d01Doc><GAMMA_MASTER>x</GAMMA_MASTER></d01Doc>");
    exchange_test::writeFile(documents() / "empty.d01", "");
    const hosts::ParamSet before = host->paramsSnapshot();
    script("open ok " + (documents() / "broken.d01").string() + "\nopen ok " + (documents() / "empty.d01").string() +
           "\nopen ok " + (documents() / "missing.d01").string() + "\n");
    for (int press = 0; press < 3; ++press) {
        EXPECT_EQ(host->pressButton(kParamImportD01), kInternalError) << press;
        EXPECT_TRUE(host->lastStats().writtenParams.empty());
        // This flag asks the host to show return_msg to the user. After the loop the message
        // belongs to the last press, so it must name missing.d01.
        EXPECT_TRUE(host->lastOutData().out_flags & PF_OutFlag_DISPLAY_ERROR_MESSAGE);
    }
    EXPECT_NE(std::string(host->lastOutData().return_msg).find("missing.d01"), std::string::npos);
    for (int i = 1; i < before.size(); ++i)
        EXPECT_EQ(host->param(i), before.value(i)) << i;
    // The panel was answered with ok each time, but the folder is remembered after a successful
    // import, not after the choice of a file.
    EXPECT_FALSE(remembered());
}

TEST_F(BundleTest, FailedWritesGive512AndKeepTheExistingFiles)
{
    fs::create_directories(documents());
    exchange_test::writeFile(documents() / "Keep.d01", "old document");
    exchange_test::writeFile(documents() / "Untitled-33.cube", "old cube");
    // A child process with a file size limit (which stops even root) presses the buttons; it
    // loads the bundle itself, so its desktop starts in that process.
    const int status = twtest::runInChild(
        [&]() -> int {
            alarm(120);  // a child stuck on a desktop inherited from this process fails instead of hanging
            hosts::Host host;
            host.loadBundle(TW_BUNDLE_PATH);
            // Results are not checked in the child because a failed expectation there would not be
            // counted by the parent. The two button results reach it through the exit status.
            host.globalSetup();
            host.paramsSetup();
            host.sequenceSetup();
            // With no profile selected the cube is proposed as Untitled-33, and the dialog names
            // the document Keep. Both presses thus aim at files that already exist with old
            // contents.
            host.setParam(kParamOutputProfile, 1);
            exchange_test::writeFile(dir() / "script", "dialog ok nameField=Keep\nsave ok\nsave ok\n");
            const PF_Err d01 = host.pressButton(kParamExportD01);
            const PF_Err cube = host.pressButton(kParamExport33);
            // _exit: the child ends without unloading the bundle or running this process's teardown.
            _exit(d01 == kInternalError && cube == kInternalError ? 0 : 1);
        },
        /*fileSizeLimit=*/64);
    EXPECT_EQ(status, 0) << "a failed write was not reported as 512";
    EXPECT_EQ(exchange_test::readFile(documents() / "Keep.d01"), "old document");
    EXPECT_EQ(exchange_test::readFile(documents() / "Untitled-33.cube"), "old cube");
    // Two entries are the two original files. A partly written file next to them would make it
    // three.
    EXPECT_EQ(std::distance(fs::directory_iterator(documents()), {}), 2) << "temporary file left behind";
    EXPECT_FALSE(remembered());
}

TEST_F(BundleTest, GetHelpStartsTheOpenerWithTheAddress)
{
    // A stand-in opener that records its arguments.
    const fs::path bin = dir() / "bin";
    fs::create_directories(bin);
    const fs::path log = dir() / "opened";
    // Writes the argument count and the arguments, each followed by a bar, to a temporary name and
    // then renames it. The loop below waits for the final name, so it cannot read a half-written
    // log.
    exchange_test::writeFile(bin / "xdg-open", "#!/bin/sh\nprintf '%s|' \"$#\" \"$@\" > \"" + log.string() + ".tmp\"\nmv \"" +
                                                   log.string() + ".tmp\" \"" + log.string() + "\"\n");
    chmod((bin / "xdg-open").c_str(), 0755);
    auto host = makeHost();
    {
        const ScopedEnv path("PATH", bin.string() + ":/usr/bin:/bin");
        EXPECT_EQ(host->pressButton(kParamGetHelp), PF_Err_NONE);
    }
    // The press does not wait for the opener to finish, so the log may appear later. The loop
    // allows 500 waits of 10 ms, about five seconds.
    for (int i = 0; i < 500 && !fs::exists(log); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    const std::string opened = exchange_test::readFile(log);
    // rfind with position 0 tests for a prefix. The leading 1 means the opener got exactly one
    // argument, and that argument starts with https.
    EXPECT_EQ(opened.rfind("1|https://", 0), 0u) << opened;
    EXPECT_EQ(transcript().back().kind, desktop::Request::Kind::URL);
    EXPECT_EQ(transcript().back().answer, "opened");

    // No opener on this system: the press fails rather than pretending.
    const ScopedEnv path("PATH", (dir() / "nothing").string());
    EXPECT_EQ(host->pressButton(kParamGetHelp), kInternalError);
}
