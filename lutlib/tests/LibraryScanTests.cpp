/*
 * Runs the library scan on real folder trees and checks which documents are filed, under which
 * category and key, and how a failed scan reports itself. Each test writes its documents below a
 * fresh root, calls matchLUTs() and reads the global maps it fills. The scan state is process-wide
 * and a successful scan is not repeated, so the tests depend on the reset in the fixture's SetUp.
 * Failing scans are called through scanError(), which turns the exception into text.
 */
#include "LibraryFixture.h"

#include "lutlib/LUTLoader.h"

#include <Util/UUID.h>

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;
using lutlib_test::Library;

namespace {

using Strings = std::vector<std::string>;

TEST_F(Library, SampleLibraryFilesEveryFamily)
{
    // Three different sizes let the checks on getDimensions() below tell which kind of LUT was
    // loaded: 5 for 3D documents, 16 for curves, 3 for archive cubes.
    mklibrary::SampleLibraryOptions options;
    options.lutSize = 5;
    options.curveSize = 16;
    options.cubeSize = 3;
    const auto contents = mklibrary::makeSampleLibrary(root.path(), options);
    twtest::StdoutCapture captured;
    matchLUTs();
    EXPECT_EQ(captured.take(), "");
    ASSERT_TRUE(g_matched);

    // keys() returns names in map order and the vectors are compared element by element, so these
    // lists fix the order as well as the content. g_negativeOptions starts with Zoruvavi, which is
    // not alphabetical order.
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
    EXPECT_EQ(g_lutCategories.size(), std::size(expected));
    std::size_t filed = 0;
    for (const auto& [category, names] : expected) {
        EXPECT_EQ(keys(category), names) << category;
        // These entries are family names without a document, so they have no file or UID to check
        // and must stay out of the count. The other lists add up to 20 names.
        if (std::string(category) == "g_negativeOptions")
            continue;
        for (const auto& [key, lut] : g_lutCategories[category]) {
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
    EXPECT_EQ(getNegativeCategoryByUID(gen2.uid), "Negative Stock GEN 2");
    EXPECT_EQ(getNegativeCategoryByUID(g_lutCategories["g_zoruvaviNames"]["Zoruvavi Sample Alpha"].uid), "Zoruvavi");

    // Every filed document and every archive LUT loads through the cache.
    for (const auto& [category, entries] : g_lutCategories) {
        for (const auto& [key, lut] : entries) {
            // Only the g_negativeOptions entries have an empty path, as the existence check above
            // has covered the rest.
            if (lut.file.empty())
                continue;
            const LUTLoader* loader = getCachedLUT(lut.file);
            ASSERT_NE(loader, nullptr) << lut.file;
            const bool curve = category == "g_contrastLUTs";
            EXPECT_EQ(loader->getLUTType(), curve ? ELUTType::Lut1D : ELUTType::Lut3D);
            EXPECT_EQ(loader->getDimensions(), curve ? 16u : 5u);
            EXPECT_EQ(loader->getUID(), lut.uid);
        }
    }
    // The gamut LUTs are requested by a relative name built from the row's file field, not by a
    // path below the library root.
    for (const LUT* row : {&g_gamutRLUT, &g_gamutGLUT, &g_gamutBLUT}) {
        const LUTLoader* loader = getCachedLUT("GAMUT LIMIT/" + row->file + ".cube");
        ASSERT_NE(loader, nullptr) << row->file;
        EXPECT_EQ(loader->getDimensions(), 3u);
    }
    ASSERT_NE(getCachedLUT("VN/" + g_paletteVNTestLUT.file + ".cube"), nullptr);
}

TEST_F(Library, MatchingRules)
{
    doc("IDT/srgb.d01", "sRGB");                       // also an output row: filed by folder
    doc("IDT/sub/deeper/cam.d01", "Nested Cam");        // folder is the first level below the root
    doc("IDT/dashes.d01", "---");                      // no letters or digits: left out
    // The next three share folder and category, so the name alone decides: AGFA XTR250 goes to the
    // GEN2 list, while Agfa XT 125 and a name the catalog does not know go to g_negativeLutNames.
    doc("tintwell_negative_gamut/gen2.d01", "AGFA XTR250", {"Negative"});
    doc("tintwell_negative_gamut/gen1.d01", "Agfa XT 125", {"Negative"});
    doc("tintwell_negative_gamut/other.d01", "Unlisted Stock", {"Negative"});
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
    // The sRGB document lies in the IDT folder, so the output category stays empty although that
    // name is also an output row.
    EXPECT_EQ(keys("g_outProfileLUTs"), Strings {});
    EXPECT_EQ(keys("g_negativeGEN2LutNames"), Strings {"AGFA XTR250"});
    EXPECT_EQ(keys("g_negativeLutNames"), (Strings {"Agfa XT 125", "Unlisted Stock"}));
    EXPECT_EQ(keys("g_majorLutNames"), Strings {"First Cat Counts"});
    EXPECT_EQ(keys("g_zoruvaviNames"), Strings {"Zed One"});
    EXPECT_EQ(keys("g_photoStockLutNames"), Strings {"Kodak Gold 200"});
    EXPECT_EQ(g_lutCategories["g_idtProfileLUTs"]["Nested Cam"].file, (root / "IDT/sub/deeper/cam.d01").string());
    // g_lutMatches is keyed by normalised name, then by category. The match records the folder,
    // followed by a dot and the document's category for the negative folder, as the next line
    // shows.
    EXPECT_EQ(g_lutMatches.at("sRGB").at("g_idtProfileLUTs").category, "IDT");
    EXPECT_EQ(g_lutMatches.at("AGFAXTR250").at("g_negativeGEN2LutNames").category, "tintwell_negative_gamut.Negative");
    // Catalog seeds without documents never reach the library.
    EXPECT_EQ(g_lutMatches.at("ARRILogC").at("g_idtProfileLUTs"), LutMatch {});
    EXPECT_EQ(g_lutMatches.count("SelectCamera"), 0u);
    std::size_t entries = 0;
    for (const auto& [category, map] : g_lutCategories)
        entries += category == "g_negativeOptions" ? 0 : map.size();
    // Twelve documents were written and four are left out: the name of dashes, the one without a
    // category, the one in the root and the unknown folder. The rest are 2 IDT, 1 GEN2, 2
    // negative, 1 major, 1 Zoruvavi and 1 photo stock.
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
    // Listed after all four documents exist and before the scan, with the tree unchanged in
    // between, so the positions can predict the winner.
    std::list<fs::path> listed;
    getFileList(root.path(), listed);
    auto position = [&](const fs::path& p) { return std::distance(listed.begin(), std::find(listed.begin(), listed.end(), p)); };
    const fs::path firstArri = position(arri1) < position(arri2) ? arri1 : arri2;
    const fs::path lastPrint = position(print1) < position(print2) ? print2 : print1;

    matchLUTs();
    ASSERT_EQ(g_lutCategories["g_idtProfileLUTs"].size(), 1u);
    const auto& [arriKey, arri] = *g_lutCategories["g_idtProfileLUTs"].begin();
    EXPECT_EQ(arri.file, firstArri.string());
    // The key keeps the spelling of the winning document; the catalog's own spelling does not
    // replace it.
    EXPECT_EQ(arriKey, firstArri == arri1 ? "ARRI Log C" : "arri-log_c");
    ASSERT_EQ(g_lutCategories["g_printLutNames"].size(), 1u);
    // My Print is not a catalog name, so the document listed later replaces the earlier one
    // instead of being ignored.
    EXPECT_EQ(g_lutCategories["g_printLutNames"].begin()->second.file, lastPrint.string());
}

TEST_F(Library, NegativeFamiliesExistWithoutNegativeDocuments)
{
    doc("IDT/a.d01", "ARRI Log C");
    matchLUTs();
    // The only document is an IDT one, yet all six families are present, because they do not
    // depend on what the scan finds.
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
    EXPECT_EQ(getNegativeCategoryByUID(g_lutCategories["g_idtProfileLUTs"]["ARRI Log C"].uid), "");
    // count() is used because operator[] would itself insert the missing category and spoil the
    // check.
    EXPECT_EQ(g_lutCategories.count("g_zoruvaviNames"), 0u);  // lookups never create categories

    // The scan runs once: documents added later are not seen.
    doc("IDT/b.d01", "Z LOG2");
    matchLUTs();
    EXPECT_EQ(keys("g_idtProfileLUTs"), Strings {"ARRI Log C"});
}

TEST_F(Library, LinkCyclesAreVisitedOnce)
{
    doc("IDT/cam.d01", "ARRI Log C");
    fs::create_directory_symlink(root.path(), root / "IDT" / "back-to-root");
    // A relative target is resolved from the folder that holds the link, so "." leads back to IDT
    // itself and "../IDT" below, seen from ODT, is a second way into IDT.
    fs::create_directory_symlink(".", root / "IDT" / "self");
    fs::create_directories(root / "ODT");
    fs::create_directory_symlink("../IDT", root / "ODT" / "sideways");
    fs::create_symlink("looping", root / "IDT" / "looping");  // a link to itself: neither file nor folder
    // The target does not exist. Like the looping link, it must neither be listed nor stop the
    // scan.
    fs::create_symlink("missing-target", root / "IDT" / "dangling");

    std::list<fs::path> listed;
    twtest::StdoutCapture captured;
    getFileList(root.path(), listed);
    const std::string output = captured.take();
    // IDT is entered once, directly or through ODT/sideways, whichever comes first.
    EXPECT_EQ(listed.size(), 1u);
    EXPECT_NE(output.find("Skipping folder "), std::string::npos) << output;
    EXPECT_NE(output.find("already scanned"), std::string::npos) << output;

    // The scan meets the same links again; the capture keeps its skip messages out of the test
    // log.
    twtest::StdoutCapture captured2;
    EXPECT_NO_THROW(matchLUTs());
    captured2.take();
    EXPECT_EQ(keys("g_idtProfileLUTs"), Strings {"ARRI Log C"});
}

TEST_F(Library, UnparsableDocumentStopsTheScanNamingIt)
{
    doc("IDT/good.d01", "ARRI Log C");
    const fs::path bad = root / "IDT" / "broken.d01";
    // In order: a root element that is never closed, an empty file, well-formed XML with the wrong
    // root, and the right root with an INTENT value that is refused.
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
        // scanError() returns an empty string when nothing is thrown, so a scan that wrongly
        // succeeds fails the two searches below.
        const std::string error = scanError();
        const std::string output = captured.take();
        EXPECT_NE(error.find(bad.string()), std::string::npos) << error;
        EXPECT_NE(error.find(reason), std::string::npos) << error;
        EXPECT_EQ(output, error + "\n");
        // The flag must stay false after a failure. Otherwise the next round of this loop would
        // return without scanning and its document would go unread.
        EXPECT_FALSE(g_matched);
    }
    // Mended, the next call scans again from the start.
    fs::remove(bad);
    matchLUTs();
    EXPECT_TRUE(g_matched);
    EXPECT_EQ(keys("g_idtProfileLUTs"), Strings {"ARRI Log C"});
}

TEST_F(Library, MissingRootFailsNamingIt)
{
    // Replaces the root chosen by SetUp with a path that was not created.
    lutlib_test::setLibraryRoot(root / "absent");
    twtest::StdoutCapture captured;
    const std::string error = scanError();
    const std::string output = captured.take();
    EXPECT_NE(error.find((root / "absent").string()), std::string::npos) << error;
    // rfind with position 0 tests for a prefix. The system's error text follows the colon and is
    // left open.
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
    // After fork the child has its own copy of memory, so the pipe is the way its error text gets
    // back to the parent.
    ASSERT_EQ(::pipe(pipeFds), 0);
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    // The child leaves through _exit on every path. Returning from here would let a second process
    // carry on with the test run, and _exit also skips exit handlers and destructors.
    if (pid == 0) {
        ::close(pipeFds[0]);
        if (::geteuid() == 0) {
            // The unprivileged user must be able to enter and list the root; otherwise the scan
            // could fail there and name the wrong folder.
            fs::permissions(root.path(), fs::perms::others_read | fs::perms::others_exec, fs::perm_options::add);
            // The group is changed first, because a process that has given up the superuser's
            // identity may no longer change its group. Exit code 3 tells the parent to skip the
            // test.
            if (::setgid(65534) != 0 || ::setuid(65534) != 0)
                ::_exit(3);
        }
        std::string error = scanError();
        const ssize_t written = ::write(pipeFds[1], error.data(), error.size());
        ::_exit(written == static_cast<ssize_t>(error.size()) ? 0 : 4);
    }
    ::close(pipeFds[1]);
    std::string error;
    char buffer[512];
    // read returns 0 only once every write end is closed, which is why the parent closes its own
    // copy first. Reading before waitpid also keeps the child from blocking on a full pipe.
    for (ssize_t n; (n = ::read(pipeFds[0], buffer, sizeof buffer)) > 0;)
        error.append(buffer, static_cast<std::size_t>(n));
    ::close(pipeFds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    // False if a signal ended the child, so a crash in the scan fails the test here.
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == 3)
        GTEST_SKIP() << "cannot drop privileges here";
    // Code 4 means that the error text was not written in full. A scan that did not throw still
    // exits with 0, but sends no text and fails the searches below.
    ASSERT_EQ(WEXITSTATUS(status), 0);
    EXPECT_NE(error.find(locked.string()), std::string::npos) << error;
    EXPECT_NE(error.find("Permission denied"), std::string::npos) << error;
}

} // namespace
