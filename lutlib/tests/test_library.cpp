/*
 * Runs matchLUTs over small temporary libraries and checks the maps it fills, then the lookups
 * that read those maps, then getCachedLUT, which turns a file name into a loaded table. Scan
 * results, cache and archive are process-wide, so the Library fixture redirects the root and
 * resets them before each test. Lookups extends that fixture but fills the maps by hand, which
 * fixes the positions without a scan. Order matters inside a test: documents must exist before the
 * scan that should see them, and the archive before a cache request that should succeed.
 */
#include "lutlib/FileArchive.h"
#include "lutlib/LibraryLayout.h"
#include "lutlib/LUTLoader.h"
#include "lutlib/Testing.h"
#include "lutlib/lut.h"
#include "mklibrary/SampleLibrary.h"
#include "TestUtil.h"

#include <Shared/D01Doc.h>
#include <Util/UUID.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <set>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;
using lutlib_test::TempDir;

namespace {

// A fresh library root for each test; the process-wide scan, caches and archive start empty.
class Library : public testing::Test {
protected:
    // The root variable is set before the resets so that whatever is read afterwards comes from
    // this test's folder. Closing the archive matters as much as clearing the maps: one left open
    // by an earlier test could still answer requests here.
    void SetUp() override
    {
        lutlib_test::setLibraryRoot(root.path());
        lutlib_testing::resetLibraryScan();
        lutlib_testing::resetLUTCache();
        FileArchive::getInstance()->closeArchive();
    }

    // A small look document (2-point identity unless told otherwise).
    fs::path doc(const std::string& rel, const std::string& name, std::vector<std::string> categories = {},
                 std::string uid = {})
    {
        mklibrary::LookSpec spec;
        spec.name = name;
        // A test passes its own UID when it must tell apart two documents that share a name;
        // otherwise the UID is made from the relative path.
        spec.uid = uid.empty() ? mklibrary::sampleUID(rel) : uid;
        spec.categories = std::move(categories);
        spec.size = 2;
        // rel may name nested folders, such as IDT/sub/deeper/cam.d01. Nothing here creates them,
        // so that is left to writeLookDocument.
        const fs::path file = root / rel;
        mklibrary::writeLookDocument(file, spec);
        return file;
    }

    // Only writes the file. Opening it is left to the first cache request that follows.
    void archive() { mklibrary::writeResourceArchive(root / tw::kArchiveFileName, 3); }

    // Looks the category up with find, because operator[] would create it. A missing category and
    // an empty one both give an empty list, and the keys keep the map's own order, the one
    // positions are counted in.
    static std::vector<std::string> keys(const std::string& category)
    {
        std::vector<std::string> out;
        if (const auto it = g_lutCategories.find(category); it != g_lutCategories.end())
            for (const auto& [key, lut] : it->second)
                out.push_back(key);
        return out;
    }

    // Turns a failed scan into its message, so tests can search the text and the forked child can
    // send it through a pipe. An empty result stands for a scan that raised nothing.
    static std::string scanError()
    {
        try {
            matchLUTs();
        } catch (const std::exception& e) {
            return e.what();
        }
        return {};
    }

    // GoogleTest builds a new fixture object for each test, so no two tests share this member.
    TempDir root;
};

using Strings = std::vector<std::string>;

TEST_F(Library, SampleLibraryFilesEveryFamily)
{
    // The three sizes differ on purpose: the checks at the end tell cubes (5), contrast curves
    // (16) and archive LUTs (3) apart by getDimensions alone.
    mklibrary::SampleLibraryOptions options;
    options.lutSize = 5;
    options.curveSize = 16;
    options.cubeSize = 3;
    const auto contents = mklibrary::makeSampleLibrary(root.path(), options);
    twtest::StdoutCapture captured;
    matchLUTs();
    // A scan without trouble prints nothing at all.
    EXPECT_EQ(captured.take(), "");
    ASSERT_TRUE(g_matched);

    // Each row holds a category and its keys in map order. Zoruvavi is expected ahead of Major
    // although plain byte order would put it last, so the map's ordering is part of what is
    // tested.
    const std::pair<const char*, Strings> expected[] = {
        {"g_idtProfileLUTs", {"ARRI Log C", "SONY SLog3 SGamut Cine", "sRGB"}},
        {"g_outProfileLUTs", {"REC709", "sRGB"}},
        {"g_contrastLUTs", {"F1", "KODAK 2383", "S2"}},
        {"g_negativeLutNames", {"Fuji Eterna 8583 Negative", "Kodak 5219 Vision 3 500T"}},
        {"g_negativeGEN2LutNames", {"AGFA XTR250", "Kodak 5219 Rev2"}},
        {"g_majorLutNames", {"Major A"}},
        {"g_minorLutNames", {"Minor B"}},
        {"g_photoStockLutNames", {"Kodak Portra 400"}},
        {"g_zoruvaviNames", {"Zoruvavi Sample Alpha"}},
        {"g_printLutNames", {"Fuji CP 3510", "Kodak Vision Color Print 2383"}},
        {"g_postProcessLUT", {"ENR", "FPE"}},
        {"g_negativeOptions", {"Zoruvavi", "Major", "Minor", "Negative Stock", "Negative Stock GEN 2", "Photo Stock"}},
    };
    // Must come before the loop, whose operator[] would add a missing category and change the
    // size.
    EXPECT_EQ(g_lutCategories.size(), std::size(expected));
    // Counts the filed documents for comparison with the number written, so one that was lost or
    // filed twice shows up. g_negativeOptions is left out because its rows are family labels with
    // no file or UID.
    std::size_t filed = 0;
    for (const auto& [category, names] : expected) {
        EXPECT_EQ(keys(category), names) << category;
        if (std::string(category) == "g_negativeOptions")
            continue;
        for (const auto& [key, lut] : g_lutCategories[category]) {
            // The key keeps the spelling meant for display, while lut.name is its normalized form:
            // "Negative Stock GEN 2" becomes "NegativeStockGEN2".
            EXPECT_EQ(lut.name, normalize(key));
            EXPECT_TRUE(kst::ValidateUUID(lut.uid)) << key;
            EXPECT_TRUE(fs::exists(lut.file)) << key;
            ++filed;
        }
    }
    EXPECT_EQ(filed, contents.documents.size());
    EXPECT_EQ(g_lutCategories["g_negativeOptions"]["Negative Stock GEN 2"], (LUT {"NegativeStockGEN2", "", ""}));

    // The default output profile is found by its fixed UID.
    EXPECT_EQ(getLUTIndexByUID("g_outProfileLUTs", mklibrary::kDefaultOutputProfileUID), 0);
    const LUT gen2 = g_lutCategories["g_negativeGEN2LutNames"]["AGFA XTR250"];
    // The result is the family label used as a key in g_negativeOptions, not the name of the
    // category map.
    EXPECT_EQ(getNegativeCategoryByUID(gen2.uid), "Negative Stock GEN 2");
    EXPECT_EQ(getNegativeCategoryByUID(g_lutCategories["g_zoruvaviNames"]["Zoruvavi Sample Alpha"].uid), "Zoruvavi");

    // Every filed document and every archive LUT loads through the cache.
    for (const auto& [category, entries] : g_lutCategories) {
        for (const auto& [key, lut] : entries) {
            // The family rows have an empty file and nothing to load.
            if (lut.file.empty())
                continue;
            const LUTLoader* loader = getCachedLUT(lut.file);
            ASSERT_NE(loader, nullptr) << lut.file;
            // The contrast documents are the one family stored as curves; the rest are cubes.
            const bool curve = category == "g_contrastLUTs";
            EXPECT_EQ(loader->getLUTType(), curve ? ELUTType::Lut1D : ELUTType::Lut3D);
            EXPECT_EQ(loader->getDimensions(), curve ? 16u : 5u);
            EXPECT_EQ(loader->getUID(), lut.uid);
        }
    }
    for (const LUT* row : {&g_gamutRLUT, &g_gamutGLUT, &g_gamutBLUT}) {
        // Archive LUTs are requested by a relative name with folder and extension added, whereas
        // documents use the full path the scan recorded.
        const LUTLoader* loader = getCachedLUT("GAMUT LIMIT/" + row->file + ".cube");
        ASSERT_NE(loader, nullptr) << row->file;
        EXPECT_EQ(loader->getDimensions(), 3u);
    }
    ASSERT_NE(getCachedLUT("VN/" + g_paletteVNTestLUT.file + ".cube"), nullptr);
}

// Twelve valid documents cover the filing rules one by one. Four of them fit nowhere (dashes,
// nocat, loose and Unknown/x), so eight entries must remain at the end.
TEST_F(Library, MatchingRules)
{
    doc("IDT/srgb.d01", "sRGB");                       // also an output row: filed by folder
    doc("IDT/sub/deeper/cam.d01", "Nested Cam");        // folder is the first level below the root
    doc("IDT/dashes.d01", "---");                      // no letters or digits: left out
    // This and the next two documents share folder and category, so the name alone decides: AGFA
    // XTR250 goes to the GEN 2 list, Agfa XT 125 to the plain one, and a name in neither falls
    // back to the plain one.
    doc("tintwell_negative_gamut/gen2.d01", "AGFA XTR250", {"Negative"});
    doc("tintwell_negative_gamut/gen1.d01", "Agfa XT 125", {"Negative"});
    doc("tintwell_negative_gamut/other.d01", "Unlisted Stock", {"Negative"});
    // Carries two categories and must be filed under Major, the first, and not under Negative as
    // well.
    doc("tintwell_negative_gamut/major.d01", "First Cat Counts", {"Major", "Negative"});
    doc("tintwell_negative_gamut/nocat.d01", "No Category");  // fits no pair
    doc("tintwell_negative_gamut/zor.d01", "Zed One", {"Zoruvavi"});
    doc("tintwell_negative_gamut/photo.d01", "Kodak Gold 200", {"Radirozer"});
    doc("loose.d01", "Loose");                         // directly in the root: fits nothing
    doc("Unknown/x.d01", "Unknown Family");
    // Never read: skip-list names at any depth, and extensions in capitals. Their content would
    // fail the scan if it were read.
    for (const char* rel : {"Show_Looks/a.d01", "IDT/gamut_limit/b.d01", "ODT/x/UtilityD01s/c.d01",
                            "tintwell_negative_gamut-raw/d.d01", "IDT/lut_import_IDT", "IDT/CAPS.D01",
                            "IDT/mixed.D01", "IDT/notes.txt"})
        lutlib_test::writeText(root / rel, "not a look document");

    matchLUTs();
    EXPECT_EQ(keys("g_idtProfileLUTs"), (Strings {"Nested Cam", "sRGB"}));
    EXPECT_EQ(keys("g_outProfileLUTs"), Strings {});
    EXPECT_EQ(keys("g_negativeGEN2LutNames"), Strings {"AGFA XTR250"});
    EXPECT_EQ(keys("g_negativeLutNames"), (Strings {"Agfa XT 125", "Unlisted Stock"}));
    EXPECT_EQ(keys("g_majorLutNames"), Strings {"First Cat Counts"});
    EXPECT_EQ(keys("g_zoruvaviNames"), Strings {"Zed One"});
    EXPECT_EQ(keys("g_photoStockLutNames"), Strings {"Kodak Gold 200"});
    EXPECT_EQ(g_lutCategories["g_idtProfileLUTs"]["Nested Cam"].file, (root / "IDT/sub/deeper/cam.d01").string());
    // g_lutMatches is keyed by normalized name and then by category map. The recorded category is
    // the folder alone for IDT, and folder, dot and document category for the negative folder.
    EXPECT_EQ(g_lutMatches.at("sRGB").at("g_idtProfileLUTs").category, "IDT");
    EXPECT_EQ(g_lutMatches.at("AGFAXTR250").at("g_negativeGEN2LutNames").category, "tintwell_negative_gamut.Negative");
    // Catalog seeds without documents never reach the library.
    EXPECT_EQ(g_lutMatches.at("ARRILogC").at("g_idtProfileLUTs"), LutMatch {});
    EXPECT_EQ(g_lutMatches.count("SelectCamera"), 0u);
    std::size_t entries = 0;
    for (const auto& [category, map] : g_lutCategories)
        entries += category == "g_negativeOptions" ? 0 : map.size();
    // Two input profiles, one GEN 2 stock, two plain negatives, and one each for Major, Zoruvavi
    // and Photo Stock.
    EXPECT_EQ(entries, 8u);
}

TEST_F(Library, FirstListedWinsForCatalogNamesLastForOthers)
{
    // Names differing only in case or punctuation share one key. Which document comes first is
    // up to the file system, so the expectation follows the listing order.
    const fs::path arri1 = doc("IDT/arri1.d01", "ARRI Log C", {}, "A1A1A1A1-0000-4000-8000-000000000001");
    const fs::path arri2 = doc("IDT/arri2.d01", "arri-log_c", {}, "A1A1A1A1-0000-4000-8000-000000000002");
    const fs::path print1 = doc("tintwell_print_gamut/p1.d01", "My Print", {}, "B2B2B2B2-0000-4000-8000-000000000001");
    const fs::path print2 = doc("tintwell_print_gamut/p2.d01", "MY PRINT!", {}, "B2B2B2B2-0000-4000-8000-000000000002");
    std::list<fs::path> listed;
    // Nothing on disk changes between this listing and the scan, so the expectation assumes that
    // both see the documents in the same order.
    getFileList(root.path(), listed);
    auto position = [&](const fs::path& p) { return std::distance(listed.begin(), std::find(listed.begin(), listed.end(), p)); };
    const fs::path firstArri = position(arri1) < position(arri2) ? arri1 : arri2;
    const fs::path lastPrint = position(print1) < position(print2) ? print2 : print1;

    matchLUTs();
    // Stops the test when the map is empty, since the next line dereferences begin().
    ASSERT_EQ(g_lutCategories["g_idtProfileLUTs"].size(), 1u);
    const auto& [arriKey, arri] = *g_lutCategories["g_idtProfileLUTs"].begin();
    EXPECT_EQ(arri.file, firstArri.string());
    // The key takes the winning document's own spelling, so it changes with the winner.
    EXPECT_EQ(arriKey, firstArri == arri1 ? "ARRI Log C" : "arri-log_c");
    ASSERT_EQ(g_lutCategories["g_printLutNames"].size(), 1u);
    EXPECT_EQ(g_lutCategories["g_printLutNames"].begin()->second.file, lastPrint.string());
}

// With only an input profile on disk, the six family rows and their palette entries must still be
// there, while the category maps of the families must not.
TEST_F(Library, NegativeFamiliesExistWithoutNegativeDocuments)
{
    doc("IDT/a.d01", "ARRI Log C");
    matchLUTs();
    EXPECT_EQ(keys("g_negativeOptions"),
              (Strings {"Zoruvavi", "Major", "Minor", "Negative Stock", "Negative Stock GEN 2", "Photo Stock"}));
    ASSERT_EQ(g_paletteAOptionsArray.size(), 6u);
    const std::pair<const char*, const char*> families[] = {
        {"Zoruvavi", "g_zoruvaviNames"},   {"Negative Stock", "g_negativeLutNames"},
        {"Negative Stock GEN 2", "g_negativeGEN2LutNames"}, {"Major", "g_majorLutNames"},
        {"Minor", "g_minorLutNames"},      {"Photo Stock", "g_photoStockLutNames"},
    };
    for (const auto& [family, category] : families) {
        EXPECT_EQ(g_paletteAOptionsArray.at(family).categoryName, category);
        EXPECT_EQ(g_paletteAOptionsArray.at(family).dropdownOffset, 1);
    }
    EXPECT_EQ(getLUTIndexByUID("g_zoruvaviNames", "anything"), -1);
    // This UID exists, but in an input profile, so the search for a negative family must not
    // report it.
    EXPECT_EQ(getNegativeCategoryByUID(g_lutCategories["g_idtProfileLUTs"]["ARRI Log C"].uid), "");
    EXPECT_EQ(g_lutCategories.count("g_zoruvaviNames"), 0u);  // lookups never create categories

    // The scan runs once: documents added later are not seen.
    doc("IDT/b.d01", "Z LOG2");
    matchLUTs();
    EXPECT_EQ(keys("g_idtProfileLUTs"), Strings {"ARRI Log C"});
}

TEST_F(Library, LinkCyclesAreVisitedOnce)
{
    doc("IDT/cam.d01", "ARRI Log C");
    // Following links without remembering visited folders would never end here: one leads up to
    // the root, one back to its own folder and one across to a sibling. The document can be
    // reached as IDT/cam.d01, as ODT/sideways/cam.d01 and through back-to-root, yet must be listed
    // once.
    fs::create_directory_symlink(root.path(), root / "IDT" / "back-to-root");
    fs::create_directory_symlink(".", root / "IDT" / "self");
    fs::create_directories(root / "ODT");
    fs::create_directory_symlink("../IDT", root / "ODT" / "sideways");
    fs::create_symlink("looping", root / "IDT" / "looping");  // a link to itself: neither file nor folder
    // A link whose target does not exist has to be passed over without an error.
    fs::create_symlink("missing-target", root / "IDT" / "dangling");

    std::list<fs::path> listed;
    twtest::StdoutCapture captured;
    getFileList(root.path(), listed);
    const std::string output = captured.take();
    // IDT is entered once, directly or through ODT/sideways, whichever comes first.
    EXPECT_EQ(listed.size(), 1u);
    EXPECT_NE(output.find("Skipping folder "), std::string::npos) << output;
    EXPECT_NE(output.find("already scanned"), std::string::npos) << output;

    twtest::StdoutCapture captured2;
    EXPECT_NO_THROW(matchLUTs());
    captured2.take();
    // The document must land in the IDT category whichever route reached it.
    EXPECT_EQ(keys("g_idtProfileLUTs"), Strings {"ARRI Log C"});
}

TEST_F(Library, UnparsableDocumentStopsTheScanNamingIt)
{
    doc("IDT/good.d01", "ARRI Log C");
    const fs::path bad = root / "IDT" / "broken.d01";
    // In order: a root element that is never closed, an empty file, well-formed XML with another
    // root element, and a d01Doc whose INTENT content is not accepted. Each must give its own
    // reason.
    const std::pair<std::string, std::string> cases[] = {
        {"<?xml version=\"1.0\"?><d01Doc><NAME>x</NAME>", "XML_ERROR"},
        {"", "XML_ERROR_EMPTY_DOCUMENT"},
        {"<?xml version=\"1.0\"?><other/>", "No <d01Doc> element."},
        {"<d01Doc><INTENT>7</INTENT></d01Doc>", "XML_ERROR_PARSING_ELEMENT"},
    };
    for (const auto& [text, reason] : cases) {
        SCOPED_TRACE(reason);
        lutlib_test::writeText(bad, text);
        twtest::StdoutCapture captured;
        const std::string error = scanError();
        const std::string output = captured.take();
        EXPECT_NE(error.find(bad.string()), std::string::npos) << error;
        EXPECT_NE(error.find(reason), std::string::npos) << error;
        // What is printed and what is thrown are the same text, with only a newline added to the
        // printed form.
        EXPECT_EQ(output, error + "\n");
        // The flag has to stay false, or the next round would find the scan already done and
        // report no error.
        EXPECT_FALSE(g_matched);
    }
    // Mended, the next call scans again from the start.
    fs::remove(bad);
    matchLUTs();
    EXPECT_TRUE(g_matched);
    // Exactly one entry, so the failed scans before it left nothing extra behind.
    EXPECT_EQ(keys("g_idtProfileLUTs"), Strings {"ARRI Log C"});
}

TEST_F(Library, MissingRootFailsNamingIt)
{
    // Replaces the root set in SetUp with a folder that is never created.
    lutlib_test::setLibraryRoot(root / "absent");
    twtest::StdoutCapture captured;
    const std::string error = scanError();
    const std::string output = captured.take();
    EXPECT_NE(error.find((root / "absent").string()), std::string::npos) << error;
    // rfind with position 0 can match only at the very start, so this is a prefix test. The
    // system's own wording after the colon is left open.
    EXPECT_EQ(output.rfind("Cannot scan LUT library folder " + (root / "absent").string() + ": ", 0), 0u) << output;
    EXPECT_FALSE(g_matched);
}

TEST_F(Library, UnreadableFolderFailsNamingIt)
{
    doc("IDT/good.d01", "ARRI Log C");
    const fs::path locked = root / "ODT" / "locked";
    fs::create_directories(locked);
    fs::permissions(locked, fs::perms::none);
    // The superuser reads any folder, so the scan runs in a child process without privileges.
    int pipeFds[2];
    // The pipe carries the error text back, because a forked child changes only its own copy of
    // memory.
    ASSERT_EQ(::pipe(pipeFds), 0);
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        ::close(pipeFds[0]);
        if (::geteuid() == 0) {
            // Once privileges are dropped the child counts as "others" for the root folder, so it
            // needs read and search rights there to get as far as the locked folder.
            fs::permissions(root.path(), fs::perms::others_read | fs::perms::others_exec, fs::perm_options::add);
            // The group goes first: after setuid the process would no longer be allowed to change
            // it. Leaving with _exit skips the exit handlers and the buffered output inherited
            // from the parent. Code 3 means privileges could not be dropped.
            if (::setgid(65534) != 0 || ::setuid(65534) != 0)
                ::_exit(3);
        }
        std::string error = scanError();
        // A short write is reported as code 4, so the parent never judges a truncated message.
        const ssize_t written = ::write(pipeFds[1], error.data(), error.size());
        ::_exit(written == static_cast<ssize_t>(error.size()) ? 0 : 4);
    }
    ::close(pipeFds[1]);
    std::string error;
    char buffer[512];
    // Reading to the end comes before waitpid, since a child blocked on a full pipe would never
    // exit. The end is seen only because the parent has closed its own write end; read does not
    // return 0 while any process holds one open.
    for (ssize_t n; (n = ::read(pipeFds[0], buffer, sizeof buffer)) > 0;)
        error.append(buffer, static_cast<std::size_t>(n));
    ::close(pipeFds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    // Being unable to drop privileges says nothing about the scan, so the test is skipped and not
    // failed.
    if (WEXITSTATUS(status) == 3)
        GTEST_SKIP() << "cannot drop privileges here";
    ASSERT_EQ(WEXITSTATUS(status), 0);
    EXPECT_NE(error.find(locked.string()), std::string::npos) << error;
    EXPECT_NE(error.find("Permission denied"), std::string::npos) << error;
}

// ---------------------------------------------------------------------------------------------

class Lookups : public Library {
protected:
    void SetUp() override
    {
        // The base version has to run first, because its resets would wipe the maps filled below.
        Library::SetUp();
        // Five IDT entries; byte order of the keys decides positions.
        g_lutCategories["g_idtProfileLUTs"] = {
            {"ARRI Log C", {"ARRILogC", "/l/arri.d01", "U-ARRI"}},
            {"BMD Gen 4", {"BMDGen4", "/l/bmd.d01", "U-BMD"}},
            {"Canon Log 709", {"CanonLog709", "/l/canon.d01", "U-CANON"}},
            {"REC709", {"REC709", "/l/rec.d01", "U-REC"}},
            {"sRGB", {"sRGB", "/l/srgb.d01", "U-SRGB"}},
        };
        // REC709 is also an input profile above but has another UID and file here, so a lookup in
        // the wrong category is noticed.
        g_lutCategories["g_outProfileLUTs"] = {{"REC709", {"REC709", "/l/o709.d01", "U-O709"}}};
        g_lutCategories["g_contrastLUTs"] = {{"F1", {"F1", "/l/f1.d01", "U-F1"}}};
        g_lutCategories["g_printLutNames"] = {};  // exists but empty
        g_lutCategories["g_postProcessLUT"] = {{"ENR", {"ENR", "/l/enr.d01", "U-ENR"}},
                                               {"FPE", {"FPE", "/l/fpe.d01", "U-FPE"}}};
        g_lutCategories["g_zoruvaviNames"] = {{"Zed", {"Zed", "/l/zed.d01", "U-ZED"}}};
        g_lutCategories["g_majorLutNames"] = {{"Major A", {"MajorA", "/l/ma.d01", "U-MA"}},
                                              {"Major B", {"MajorB", "/l/mb.d01", "U-MB"}}};
        // Zoruvavi is written last here and still expected at position 0 in the tests below,
        // because the map's ordering decides and not the order of this list.
        g_lutCategories["g_negativeOptions"] = {{"Major", {}}, {"Minor", {}}, {"Negative Stock", {}},
                                                {"Negative Stock GEN 2", {}}, {"Photo Stock", {}}, {"Zoruvavi", {}}};
        // Four of the six families name a category that is not in g_lutCategories; only Zoruvavi
        // and Major have one. The missing-category case below uses Minor for that.
        g_paletteAOptionsArray = {{"Zoruvavi", {1, "g_zoruvaviNames"}}, {"Negative Stock", {1, "g_negativeLutNames"}},
                                  {"Negative Stock GEN 2", {1, "g_negativeGEN2LutNames"}},
                                  {"Major", {1, "g_majorLutNames"}}, {"Minor", {1, "g_minorLutNames"}},
                                  {"Photo Stock", {1, "g_photoStockLutNames"}}};
    }
};

TEST_F(Lookups, ByIndexNameAndUID)
{
    const std::size_t categories = g_lutCategories.size();
    // With five entries the valid positions are 0 to 4. An index outside them, above or below,
    // gives the last entry, so 7 and -1 both return sRGB.
    const struct {
        int index;
        std::string key;
    } byIndex[] = {{0, "ARRI Log C"}, {2, "Canon Log 709"}, {4, "sRGB"}, {7, "sRGB"}, {-1, "sRGB"}};
    for (const auto& row : byIndex) {
        std::string key = "untouched";
        const LUT lut = getLUTByIndex("g_idtProfileLUTs", row.index, key);
        EXPECT_EQ(key, row.key) << row.index;
        EXPECT_EQ(lut, g_lutCategories["g_idtProfileLUTs"][row.key]);
    }
    // An empty category and an unknown one act alike: an empty LUT comes back and the caller's key
    // is not written.
    for (const char* category : {"g_printLutNames", "no such category"}) {
        std::string key = "untouched";
        EXPECT_EQ(getLUTByIndex(category, 0, key), LUT {});
        EXPECT_EQ(key, "untouched");
    }

    // Case, spaces and punctuation are ignored, so "arri_logc!" finds "ARRI Log C". The whole name
    // must still match: "ARRI Log" is only a beginning and gives -1, as does an empty name.
    const std::pair<const char*, int> byName[] = {
        {"ARRI Log C", 0}, {"arri log c", 0}, {"ARRI-Log-C", 0}, {"arri_logc!", 0},
        {"srgb", 4},       {"ARRI Log", -1},  {"", -1},
    };
    for (const auto& [name, index] : byName)
        EXPECT_EQ(getLUTIndexByName("g_idtProfileLUTs", name), index) << name;
    EXPECT_EQ(getLUTIndexByName("g_printLutNames", "x"), -1);
    EXPECT_EQ(getLUTIndexByName("absent", "x"), -1);

    EXPECT_EQ(getLUTIndexByUID("g_idtProfileLUTs", "U-REC"), 3);
    EXPECT_EQ(getLUTIndexByUID("g_idtProfileLUTs", "u-rec"), -1);  // byte comparison
    EXPECT_EQ(getLUTIndexByUID("absent", "U-REC"), -1);
    EXPECT_EQ(getNegativeCategoryByUID("U-MB"), "Major");
    EXPECT_EQ(getNegativeCategoryByUID("U-ZED"), "Zoruvavi");
    EXPECT_EQ(getNegativeCategoryByUID("U-REC"), "");
    // The lookups with "absent" and "no such category" must not have added entries to the map.
    EXPECT_EQ(g_lutCategories.size(), categories);  // nothing created
}

// The string fields the effect's parameter record carries for its LUT stages.
struct Record {
    // The type is private to this test file, so lutIndex2lutInfo can reach its members only by
    // name as a template, and renaming one breaks the build. Input and output profiles have no UID
    // member, and the post stage has no name.
    std::string idtName, idtFile, odtName, odtFile;
    std::string negativeName, negativeFile, negativeUID;
    std::string contrastName, contrastFile, contrastUID;
    std::string printName, printFile, printUID;
    std::string postFile, postUID;
};

TEST_F(Lookups, PopupPositionsToRecordStrings)
{
    // The arguments are the input, output and family positions, a stock position for each family
    // name, the contrast, print and post positions, and the record to fill.
    Record r;
    // Family position 1 is "Major", which has no stock position: the negative strings stay.
    lutIndex2lutInfo(1, 0, 1, {{"Zoruvavi", 0}}, 0, -1, 1, r);
    EXPECT_EQ(r.idtName, "BMD Gen 4");
    EXPECT_EQ(r.idtFile, "/l/bmd.d01");
    EXPECT_EQ(r.odtName, "REC709");
    EXPECT_EQ(r.odtFile, "/l/o709.d01");
    EXPECT_EQ(r.negativeName, "");
    // Family position 0 is "Zoruvavi".
    lutIndex2lutInfo(-1, -1, 0, {{"Zoruvavi", 0}}, -1, -1, 1, r);
    EXPECT_EQ(r.negativeName, "Zed");
    EXPECT_EQ(r.negativeFile, "/l/zed.d01");
    EXPECT_EQ(r.negativeUID, "U-ZED");
    // The second call passed -1 for contrast, so F1 is still there from the first call.
    EXPECT_EQ(r.contrastName, "F1");
    EXPECT_EQ(r.contrastUID, "U-F1");
    EXPECT_EQ(r.postFile, "/l/fpe.d01");
    EXPECT_EQ(r.postUID, "U-FPE");

    // Negative positions leave strings as they were; the post entry is always looked up.
    Record untouched;
    // Preset text shows the difference between a string left alone and one overwritten with an
    // empty value.
    untouched.idtName = untouched.printName = "keep";
    lutIndex2lutInfo(-1, -3, -1, {}, -2, -1, -1, untouched);
    EXPECT_EQ(untouched.idtName, "keep");
    EXPECT_EQ(untouched.printName, "keep");
    EXPECT_EQ(untouched.postFile, "/l/fpe.d01");  // out of range: last entry

    // A stock position with a family whose category is missing gives empty file and UID.
    Record missing;
    // Position 2 is Minor in the order Zoruvavi, Major, Minor. The name survives while the file is
    // cleared, in line with getLUTByIndex, which leaves its key alone for a missing category.
    missing.negativeName = "keep";
    missing.negativeFile = "old";
    lutIndex2lutInfo(-1, -1, 2, {{"Minor", 0}}, -1, 0, 0, missing);
    EXPECT_EQ(missing.negativeName, "keep");
    EXPECT_EQ(missing.negativeFile, "");
    EXPECT_EQ(missing.printFile, "");  // empty print category
}

// ---------------------------------------------------------------------------------------------

TEST_F(Library, CacheNeedsTheArchive)
{
    const fs::path file = doc("IDT/a.d01", "ARRI Log C");
    twtest::StdoutCapture captured;
    EXPECT_EQ(getCachedLUT(file), nullptr);
    // The whole output is compared, so an extra message or another archive path would also fail.
    EXPECT_EQ(captured.take(),
              "Cannot open archive - " + (root / tw::kArchiveFileName).string() + ", error: 2\n");
    archive();
    EXPECT_NE(getCachedLUT(file), nullptr);
}

TEST_F(Library, CacheLoadsDocumentsOnceWithExactValues)
{
    archive();
    const auto curve = mklibrary::gamutLimitTransform(1);
    for (const auto codec : {kst::CompressionAlgorithm::LZ4, kst::CompressionAlgorithm::LZMA, kst::CompressionAlgorithm::Zlib}) {
        SCOPED_TRACE(static_cast<int>(codec));
        for (const int dimensions : {1, 3}) {
            mklibrary::LookSpec spec;
            spec.name = "Look";
            // A fresh UID for each round ties the loader to the document just written, and
            // comparing getUID would expose one returned for another round.
            spec.uid = kst::GenerateUUID();
            spec.dimensions = dimensions;
            // A curve of 64 points, or a cube of 9 points per edge with 9 x 9 x 9 = 729 entries.
            spec.size = dimensions == 1 ? 64 : 9;
            spec.codec = codec;
            spec.transform = curve;
            const fs::path file = root / ("x" + std::to_string(int(codec)) + std::to_string(dimensions) + ".d01");
            mklibrary::writeLookDocument(file, spec);

            // The counter is shared by the whole process, so only its change over the two requests
            // means anything.
            const int loads = lutlib_testing::lutLoadCount();
            const LUTLoader* loader = getCachedLUT(file);
            ASSERT_NE(loader, nullptr);
            EXPECT_EQ(getCachedLUT(file), loader);
            EXPECT_EQ(lutlib_testing::lutLoadCount(), loads + 1);
            EXPECT_EQ(loader->getUID(), spec.uid);
            EXPECT_EQ(loader->getLUTType(), dimensions == 1 ? ELUTType::Lut1D : ELUTType::Lut3D);
            // The codecs are lossless: the table is the sampled transform bit for bit.
            const std::vector<float> expected = mklibrary::sampleLUT(dimensions, spec.size, curve);
            // Comparing the sizes first keeps std::equal from reading beyond a table shorter than
            // expected.
            ASSERT_EQ(loader->getDataSize(), expected.size());
            EXPECT_TRUE(std::equal(expected.begin(), expected.end(), loader->getPtr()));
        }
    }
    // The cache's extension test ignores case: a capitalised extension is still a document.
    fs::copy_file(root / "x03.d01", root / "UPPER.D01");
    const LUTLoader* upper = getCachedLUT(root / "UPPER.D01");
    ASSERT_NE(upper, nullptr);
    EXPECT_EQ(upper->getDimensions(), 9u);
}

TEST_F(Library, CacheFailuresAreNotCached)
{
    archive();
    // The two requests fail in different places, the .cube name in the archive and the .d01 path
    // on disk, and each has its own message.
    twtest::StdoutCapture captured;
    EXPECT_EQ(getCachedLUT("VN/absent.cube"), nullptr);
    EXPECT_EQ(getCachedLUT(root / "absent.d01"), nullptr);
    const std::string output = captured.take();
    EXPECT_NE(output.find("fileName not found VN/absent.cube"), std::string::npos) << output;
    EXPECT_NE(output.find("Look document not found: " + (root / "absent.d01").string()), std::string::npos) << output;
    // The document appears later: the next request loads it.
    fs::copy_file(doc("IDT/a.d01", "ARRI Log C"), root / "absent.d01");
    EXPECT_NE(getCachedLUT(root / "absent.d01"), nullptr);

    // A document that exists but no longer parses raises an error through the cache.
    lutlib_test::writeText(root / "broken.d01", "<d01Doc>");
    // Keeps whatever the failed load prints out of the test log; the text itself is not checked.
    twtest::StdoutCapture captured2;
    EXPECT_THROW(getCachedLUT(root / "broken.d01"), std::runtime_error);
    captured2.take();
    EXPECT_TRUE(g_cacheMutex.try_lock());  // released on the way out
    g_cacheMutex.unlock();
}

// Rewrites one element's text in a written look document.
void replaceElement(const fs::path& file, const std::string& element, const std::string& text)
{
    std::vector<char> bytes = lutlib_test::readBytes(file);
    std::string xml(bytes.begin(), bytes.end());
    const std::string open = "<" + element + ">";
    const auto at = xml.find(open);
    // Ends this helper when the tag is missing, before at is used as an offset. The calling test
    // goes on, though it is marked as failed.
    ASSERT_NE(at, std::string::npos) << element;
    const auto end = xml.find("</" + element + ">", at);
    xml.replace(at + open.size(), end - at - open.size(), text);
    lutlib_test::writeText(file, xml);
}

TEST_F(Library, HostilePayloadSizes)
{
    archive();
    mklibrary::LookSpec spec;
    spec.name = "Hostile";
    spec.size = 3;  // 27 entries stored
    spec.transform = mklibrary::gamutLimitTransform(0);
    // The payload stays a 3 x 3 x 3 cube in every row, so each accepted load is compared with this
    // one table, even when it is declared as a curve.
    const std::vector<float> stored = mklibrary::sampleLUT(3, 3, spec.transform);

    struct Case {
        const char* what;
        const char* dims;
        const char* size;
        bool ok;
        std::uint32_t dimension;
        const char* message;  // expected in the output of a refused load
    };
    const char* const unsupported = "Unsupported LUT in look document ";
    const char* const mismatch = "LUT payload of look document ";
    // The neighbours of each limit matter: 256 in 3D is an allowed size that the payload cannot
    // fill, and 257 is refused as unsupported. The row with 5 points shows that a payload larger
    // than declared is refused too, not cut short.
    const Case cases[] = {
        {"declared as stored", "3", "3", true, 3, ""},
        {"declared smaller than stored", "3", "2", false, 0, mismatch},
        {"declared larger than stored", "3", "4", false, 0, mismatch},
        {"declared 256 over 27 entries", "3", "256", false, 0, mismatch},
        {"3D above 256", "3", "257", false, 0, unsupported},
        {"3D of 2^31-1", "3", "2147483647", false, 0, unsupported},
        {"negative size", "3", "-5", false, 0, unsupported},
        {"1D above 65536", "1", "65537", false, 0, unsupported},
        {"1D of 2^31-1", "1", "2147483647", false, 0, unsupported},
        {"two dimensions", "2", "3", false, 0, unsupported},
        {"1D of 27 entries over a 3D payload", "1", "27", true, 27, ""},
        {"1D of 5 entries over a 3D payload", "1", "5", false, 0, mismatch},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The pair of dims and size differs in every row, so each gets its own file even where the
        // first 12 characters of the text agree, as in the two "declared" rows that begin alike.
        const fs::path file = root / (std::string(c.what).substr(0, 12) + c.dims + "-" + c.size + ".d01");
        mklibrary::writeLookDocument(file, spec);
        replaceElement(file, "XL_ND", c.dims);
        replaceElement(file, "XL_S", c.size);
        twtest::StdoutCapture captured;
        const LUTLoader* loader = getCachedLUT(file);
        const std::string output = captured.take();
        // Ends the test if a row that should load gave null, since the checks after the continue
        // dereference the loader.
        ASSERT_EQ(loader != nullptr, c.ok) << output;
        if (!c.ok) {
            EXPECT_NE(output.find(c.message + file.string()), std::string::npos) << output;
            continue;
        }
        EXPECT_EQ(loader->getDimensions(), c.dimension);
        ASSERT_EQ(loader->getDataSize(), stored.size());
        for (std::size_t i = 0; i < stored.size(); ++i)
            ASSERT_EQ(loader->getPtr()[i], stored[i]) << i;
    }
}

TEST_F(Library, EightThreadsShareOneLoad)
{
    archive();
    const fs::path file = doc("IDT/a.d01", "ARRI Log C");
    // One path is a document on disk and the other a LUT in the archive, so both kinds of load are
    // tried under contention.
    for (const fs::path& wanted : {file, fs::path("VN/" + g_paletteVNTestLUT.file + ".cube")}) {
        SCOPED_TRACE(wanted.string());
        const int loads = lutlib_testing::lutLoadCount();
        std::atomic<bool> go {false};
        std::vector<const LUTLoader*> seen(8, nullptr);
        std::vector<std::thread> threads;
        for (int i = 0; i < 8; ++i)
            threads.emplace_back([&, i] {
                // Each thread waits here until all eight have been started, which makes their
                // requests meet while nothing is cached yet.
                while (!go.load())
                    std::this_thread::yield();
                // Each thread writes only its own element of a vector that is already full size,
                // so no lock is needed. The main thread reads the results after joining all eight.
                seen[i] = getCachedLUT(wanted);
            });
        go = true;
        for (auto& t : threads)
            t.join();
        // Eight requests may raise the counter by one only; two threads both loading the file
        // would make it two.
        EXPECT_EQ(lutlib_testing::lutLoadCount(), loads + 1);
        ASSERT_NE(seen[0], nullptr);
        for (const LUTLoader* p : seen)
            EXPECT_EQ(p, seen[0]);
    }
}

} // namespace
