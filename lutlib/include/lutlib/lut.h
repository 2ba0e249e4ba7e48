#pragma once

// LUT catalog, library scan, LUT cache and index lookups.
//
// Thread model: matchLUTs() fills the library once per process under g_lutMatchMutex; readers of
// g_lutCategories and g_paletteAOptionsArray (the index lookups, and pipeline's lutIndex2lutInfo
// through them) take no lock and rely on the scan having finished at global setup. getCachedLUT() holds g_cacheMutex for the
// whole call, loading included; the loaders it returns never change and are read without a lock.

#include <array>
#include <cstdint>
#include <filesystem>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>

#include "lutlib/Categories.h"

class LUTLoader;

// ---------------------------------------------------------------------------------------------
// Catalog

// A catalog row (display name, archive entry name, empty uid) or a discovered library entry
// (normalized document name, document path, document UID). An empty LUT means "no entry".
struct LUT {
    std::string name;
    std::string file;
    std::string uid;

    bool empty() const { return name.empty() && file.empty() && uid.empty(); }
    friend bool operator==(const LUT&, const LUT&) = default;
};

// One catalog table taking part in matching; `name` (NUL-padded) is also its category key in
// g_lutCategories.
struct LUTTableRef {
    const LUT* table;
    std::int32_t count;
    char name[36];
};

extern const LUT g_postProcessLUT[2];
extern const LUT g_idtProfileLUTs[39];
extern const LUT g_outProfileLUTs[21];
extern const LUT g_contrastLUTs[13];
extern const LUT g_negativeLutNames[14];
extern const LUT g_negativeGEN2LutNames[9];
extern const LUT g_majorLutNames[11];
extern const LUT g_minorLutNames[10];
extern const LUT g_photoStockLutNames[10];
extern const LUT g_printLutNames[14];

// The ten matched tables, in matching order.
extern const std::array<LUTTableRef, 10> g_allLUTs;

// Rows served straight from the resource archive ("GAMUT LIMIT/" + file, "VN/" + file).
extern const LUT g_gamutRLUT;
extern const LUT g_gamutGLUT;
extern const LUT g_gamutBLUT;
extern const LUT g_paletteVNTestLUT;

// Test picture entry names, below "test_images/" in the archive.
inline constexpr const char testLightRampFile[] = "LightnesRamp.png";
inline constexpr const char testSatRampFile[] = "SaturationRamp.png";
inline constexpr const char testToneMapFile[] = "tonemap.png";
inline constexpr const char vnOverlayFile[] = "vnzones.png";

// (table name, category key) pairs; the scan takes the first pair that fits.
extern const std::array<std::pair<std::string_view, std::string_view>, 11> g_knownCategoriesMatch;

// The scan's filing rule for a document found below the library's top-level folder `folder` whose
// first category is `category` (empty: it has none): a pair fits when its key is the folder or
// "folder.category". categoryMatch gives the first pair that fits (nullptr when none does).
bool categoryKeyFits(std::string_view key, std::string_view folder, std::string_view category);
const std::pair<std::string_view, std::string_view>* categoryMatch(std::string_view folder,
                                                                   std::string_view category);
// True when `folder` is the folder part of a category key: a family folder of the library.
bool isFamilyFolder(std::string_view folder);

// ---------------------------------------------------------------------------------------------
// Name helpers

// True when c is neither an ASCII letter nor an ASCII digit (the characters normalize removes).
bool alphanumeric_predicate(char c);
// s with every non-ASCII-alphanumeric byte removed; letter case kept.
std::string normalize(std::string s);
// Same length and equal after tolower in the C locale.
bool iequals(const std::string& a, const std::string& b);
// Case-insensitive (ASCII tolower) lexicographic order; a proper prefix comes first.
struct ci_less {
    bool operator()(const std::string& a, const std::string& b) const;
};

// ---------------------------------------------------------------------------------------------
// Library scan

// The library root: tw::kFixedLibraryRoot, or the folder named by the environment variable
// tw::kLibraryRootVariable when it is set and not empty (trailing "/" removed). The archive and
// the kernel library live in the same root (lutlib/LibraryLayout.h).
std::string getResPath();

struct LutMatch {
    std::string path;      // full path of the document
    std::string category;  // category key under which it matched
    std::string uid;       // document UID
    std::string name;      // document name as stored
    friend bool operator==(const LutMatch&, const LutMatch&) = default;
};

// One negative-stock family (tw::kNegativeFamilies). Its stock popup's value for an entry is the
// entry's position in categoryName + dropdownOffset + tw::kLibraryPopupLeadingRows.
struct PaletteAOptions {
    std::int32_t dropdownOffset = 1;
    std::string categoryName;
};

// Key order within a category of the library and of g_paletteAOptionsArray: plain byte order,
// except that the key "Zoruvavi" comes before every other key. The negative-family popup lists
// "g_negativeOptions" in this order and stored popup positions rely on "Zoruvavi" being position 0
// (then "Major", "Minor", "Negative Stock", "Negative Stock GEN 2", "Photo Stock").
struct LUTKeyLess {
    bool operator()(const std::string& a, const std::string& b) const;
};
using LUTCategory = std::map<std::string, LUT, LUTKeyLess>;

// normalized name (case-insensitive key) -> table name -> match.
extern std::map<std::string, std::map<std::string, LutMatch>, ci_less> g_lutMatches;
// category (table name, "g_zoruvaviNames" or "g_negativeOptions") -> stored document name -> LUT.
extern std::map<std::string, LUTCategory> g_lutCategories;
// family name -> descriptor; six families after a scan.
extern std::map<std::string, PaletteAOptions, LUTKeyLess> g_paletteAOptionsArray;
// Set when a scan has completed; written only under g_lutMatchMutex.
extern bool g_matched;
extern std::mutex g_lutMatchMutex;

// Appends every ".d01" (case-sensitive) file below dir, recursively, skipping the fixed skip-list
// names at any depth. Follows links to folders but enters each real folder once, so a cycle
// through links ends. Throws std::filesystem::filesystem_error (naming the path) when a folder
// cannot be opened or iterated.
void getFileList(const std::filesystem::path& dir, std::list<std::filesystem::path>& out);

// Scans the library once per process; later calls return at once. Throws on an unreadable folder
// (std::filesystem::filesystem_error) or an unreadable/unparsable document (std::runtime_error
// whose text names the path and the reason); the scan can then be retried.
void matchLUTs();

// ---------------------------------------------------------------------------------------------
// Index lookups (no lock; read the library filled by matchLUTs). Positions are zero-based ranks
// in the category's key order (LUTKeyLess); -1 means not found. None creates a category.

int getLUTIndexByName(std::string category, std::string name);
// Entry at index (out of range, negative included: the last entry). Sets key to the stored
// document name. Missing or empty category: empty LUT, key untouched.
LUT getLUTByIndex(std::string category, int index, std::string& key);
int getLUTIndexByUID(const std::string& category, const std::string& uid);
// Negative family (key of g_paletteAOptionsArray) whose category holds uid; empty when none.
std::string getNegativeCategoryByUID(const std::string& uid);

// ---------------------------------------------------------------------------------------------
// LUT cache

// path -> loader; only grows; guarded by g_cacheMutex.
extern std::map<std::filesystem::path, std::unique_ptr<LUTLoader>> g_cachedLUTs;
extern std::mutex g_cacheMutex;

// The loaded LUT for a look-document path (extension ".d01", any case) or an archive entry name
// ("GAMUT LIMIT/<entry>.cube", "VN/<entry>.cube"); nullptr when the archive cannot be opened, the
// document or entry does not exist, or the load fails (a message names it; failures are not
// cached). Each file is loaded once per process, under g_cacheMutex. Throws std::runtime_error
// (naming the path) when an existing look document cannot be read or parsed.
const LUTLoader* getCachedLUT(std::filesystem::path file);
