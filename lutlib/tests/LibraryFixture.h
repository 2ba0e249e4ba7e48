#pragma once

// The library fixtures of the lutlib tests, shared with the tests of the layers that read the
// discovered library: a fresh library root per test (Library) and a small library filled in
// memory for the index lookups (Lookups).

#include "lutlib/FileArchive.h"
#include "lutlib/LibraryLayout.h"
#include "lutlib/Testing.h"
#include "lutlib/lut.h"
#include "mklibrary/SampleLibrary.h"
#include "TestUtil.h"

#include <gtest/gtest.h>

#include <exception>
#include <filesystem>
#include <string>
#include <vector>

namespace lutlib_test {

namespace fs = std::filesystem;

// A fresh library root for each test; the process-wide scan, caches and archive start empty.
class Library : public testing::Test {
protected:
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
        spec.uid = uid.empty() ? mklibrary::sampleUID(rel) : uid;
        spec.categories = std::move(categories);
        spec.size = 2;
        const fs::path file = root / rel;
        mklibrary::writeLookDocument(file, spec);
        return file;
    }

    void archive() { mklibrary::writeResourceArchive(root / tw::kArchiveFileName, 3); }

    static std::vector<std::string> keys(const std::string& category)
    {
        std::vector<std::string> out;
        if (const auto it = g_lutCategories.find(category); it != g_lutCategories.end())
            for (const auto& [key, lut] : it->second)
                out.push_back(key);
        return out;
    }

    static std::string scanError()
    {
        try {
            matchLUTs();
        } catch (const std::exception& e) {
            return e.what();
        }
        return {};
    }

    TempDir root;
};

class Lookups : public Library {
protected:
    void SetUp() override
    {
        Library::SetUp();
        // Five IDT entries; byte order of the keys decides positions.
        g_lutCategories["g_idtProfileLUTs"] = {
            {"ARRI Log C", {"ARRILogC", "/l/arri.d01", "U-ARRI"}},
            {"BMD Gen 4", {"BMDGen4", "/l/bmd.d01", "U-BMD"}},
            {"Canon Log 709", {"CanonLog709", "/l/canon.d01", "U-CANON"}},
            {"REC709", {"REC709", "/l/rec.d01", "U-REC"}},
            {"sRGB", {"sRGB", "/l/srgb.d01", "U-SRGB"}},
        };
        g_lutCategories["g_outProfileLUTs"] = {{"REC709", {"REC709", "/l/o709.d01", "U-O709"}}};
        g_lutCategories["g_contrastLUTs"] = {{"F1", {"F1", "/l/f1.d01", "U-F1"}}};
        g_lutCategories["g_printLutNames"] = {};  // exists but empty
        g_lutCategories["g_postProcessLUT"] = {{"ENR", {"ENR", "/l/enr.d01", "U-ENR"}},
                                               {"FPE", {"FPE", "/l/fpe.d01", "U-FPE"}}};
        g_lutCategories["g_zoruvaviNames"] = {{"Zed", {"Zed", "/l/zed.d01", "U-ZED"}}};
        g_lutCategories["g_majorLutNames"] = {{"Major A", {"MajorA", "/l/ma.d01", "U-MA"}},
                                              {"Major B", {"MajorB", "/l/mb.d01", "U-MB"}}};
        g_lutCategories["g_negativeOptions"] = {{"Major", {}}, {"Minor", {}}, {"Negative Stock", {}},
                                                {"Negative Stock GEN 2", {}}, {"Photo Stock", {}}, {"Zoruvavi", {}}};
        g_paletteAOptionsArray = {{"Zoruvavi", {1, "g_zoruvaviNames"}}, {"Negative Stock", {1, "g_negativeLutNames"}},
                                  {"Negative Stock GEN 2", {1, "g_negativeGEN2LutNames"}},
                                  {"Major", {1, "g_majorLutNames"}}, {"Minor", {1, "g_minorLutNames"}},
                                  {"Photo Stock", {1, "g_photoStockLutNames"}}};
    }
};

} // namespace lutlib_test
