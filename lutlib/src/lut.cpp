/*
 * Scans a library folder for .d01 look documents, files each under a table by name or category,
 * and answers lookups by index, name and UID from the result. A scan seeds the match map from the
 * built-in catalog, lists the files, files each document, then builds the categories and families
 * that the lookups read. Loaded LUTs and pictures are cached separately and do not depend on a
 * scan. The work is done by tw::Library over a State of references, bound to the globals here for
 * the process library or to members of Owned otherwise. Category lookups take no lock, so they
 * belong after scan() has returned.
 */
#include "lutlib/lut.h"
#include "lutlib/LibraryLayout.h"
#include "lutlib/Library.h"
#include "lutlib/ImageContainer.h"

#include "lutlib/LUTLoader.h"
#include "lutlib/FileArchive.h"
#include "lutlib/Logger.h"
#include "lutlib/ParamLayout.h"
#include "lutlib/Testing.h"
#include "Counters.h"
#include "DocAccess.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <set>
#include <sys/stat.h>
#include <utility>

namespace fs = std::filesystem;

// Normalized look name, then table name, to the document found. An entry with empty fields is a
// catalog row that no document has filled yet.
std::map<std::string, std::map<std::string, LutMatch>, ci_less> g_lutMatches;
std::map<std::string, LUTCategory> g_lutCategories;
std::map<std::string, PaletteAOptions, LUTKeyLess> g_paletteAOptionsArray;
// Set only when a scan has run to its end, so a scan that throws leaves it false and the next call
// starts over. Guarded by g_lutMatchMutex.
bool g_matched = false;
std::mutex g_lutMatchMutex;

// Owns the loaders whose raw pointers cachedLUT hands out. Adding entries does not move a loader;
// clearing the map ends the life of all of them.
std::map<fs::path, std::unique_ptr<LUTLoader>> g_cachedLUTs;
std::mutex g_cacheMutex;

using LUTMatches = std::map<std::string, std::map<std::string, LutMatch>, ci_less>;
using LUTCategories = std::map<std::string, LUTCategory>;
using NegativeFamilies = std::map<std::string, PaletteAOptions, LUTKeyLess>;
using LUTCache = std::map<fs::path, std::unique_ptr<LUTLoader>>;

namespace tw {

// What one library's operations read and write: the globals for the process library, the
// members of Owned for a library of its own.
struct Library::State {
    LUTMatches& matches;
    LUTCategories& categories;
    NegativeFamilies& families;
    bool& matched;
    std::mutex& matchMutex;
    LUTCache& cache;
    std::mutex& cacheMutex;
    FileArchive& archive;
    ImageContainer& images;
};

struct Library::Owned {
    explicit Owned(const Library& library) : images(library) {}
    LUTMatches matches;
    LUTCategories categories;
    NegativeFamilies families;
    bool matched = false;
    std::mutex matchMutex;
    LUTCache cache;
    std::mutex cacheMutex;
    FileArchive archive;
    ImageContainer images;
    // The order must follow the fields of State. The two mutexes have the same type, so swapping
    // them would still compile. Being declared last, state is destroyed before the members it
    // refers to.
    State state{matches, categories, families, matched, matchMutex, cache, cacheMutex, archive, images};
};

}  // namespace tw

namespace {

// ASCII only and independent of the locale: 'Q' becomes 'q', while bytes outside A-Z, such as
// those of UTF-8 sequences, pass unchanged.
unsigned char lowerAscii(unsigned char c)
{
    return (c >= 'A' && c <= 'Z') ? static_cast<unsigned char>(c - 'A' + 'a') : c;
}

// Names never searched, at any depth, folders and files alike (exact, case-sensitive).
bool isSkipped(const std::string& name)
{
    static const char* const skip[] = {".", "..", "lut_import_ODT", "Show_Looks", "lut_import_IDT",
                                       "tintwell_negative_gamut-raw", "UtilityD01s", "gamut_limit"};
    return std::any_of(std::begin(skip), std::end(skip), [&](const char* s) { return name == s; });
}

using FolderId = std::pair<dev_t, ino_t>;

// Device and inode identify a folder whatever path leads to it, since stat follows links. On
// failure id is left untouched.
bool folderId(const fs::path& dir, FolderId& id)
{
    struct stat st {};
    if (::stat(dir.c_str(), &st) != 0)
        return false;
    id = {st.st_dev, st.st_ino};
    return true;
}

// Depth first, appending to out. Files come in the order of the directory iterator, which the
// standard leaves unspecified; fileDocument has first-wins and last-wins rules, so this order
// decides between duplicates.
void listDocuments(const fs::path& dir, std::list<fs::path>& out, std::set<FolderId>& visited)
{
    // Iterator construction and increment throw filesystem_error naming dir on failure.
    for (fs::directory_iterator it(dir), end; it != end; ++it) {
        const fs::directory_entry& entry = *it;
        const fs::path& path = entry.path();
        if (isSkipped(path.filename().string()))
            continue;
        std::error_code ec;
        // Follows links; a dangling or looping link reads as "not a folder".
        if (entry.is_directory(ec)) {
            FolderId id;
            if (folderId(path, id) && !visited.insert(id).second) {
                Logger().logstream() << "Skipping folder " << path.string()
                                     << ": already scanned (a link leads back into the library)";
                continue;
            }
            listDocuments(path, out, visited);
        } else if (path.extension().string() == ".d01") {
            // The extension is compared exactly, so "look.D01" is not listed.
            out.push_back(path);
        }
    }
}

std::string tableName(const LUTTableRef& ref)
{
    // The length is bounded by the field, so a name that fills the array without a terminating NUL
    // is still read correctly.
    return std::string(ref.name, strnlen(ref.name, sizeof ref.name));
}

// Second half of a scan, run with the match mutex held. It turns matches into what the lookups
// read.
void buildLibrary(const LUTMatches& matches, LUTCategories& categories, NegativeFamilies& families)
{
    for (const auto& [nameKey, tables] : matches) {
        for (const auto& [table, match] : tables) {
            // Seeds without a document have an empty name and path and are dropped below. The map
            // key is the name as the document spells it, while the LUT holds the normalized form
            // that indexByName compares.
            const std::string normalized = normalize(match.name);
            if (!normalized.empty() && !match.path.empty())
                categories[table][match.name] = LUT {normalized, match.path, match.uid};
        }
    }

    auto& options = categories[tw::kNegativeOptionsCategory];
    options.clear();
    families.clear();
    for (const tw::NegativeFamily& family : tw::kNegativeFamilies) {
        options[family.name] = LUT {normalize(family.name), "", ""};
        // dropdownOffset: the first host's popups count from 1.
        families[family.name] =
            PaletteAOptions {tw::kAfterEffectsNumbering.firstChoice, family.categoryName};
    }
}

// Tables holding a catalog row of each normalized name (filled by the seeding step).
using SeededTables = std::map<std::string, std::set<std::string>, ci_less>;

// Files a document under one table at most: first by catalog name plus category, then by category
// alone. If neither fits, the document is left out.
void fileDocument(const fs::path& path, const lutlib_detail::DocInfo& doc, const std::string& root,
                  const SeededTables& seeded, LUTMatches& matches)
{
    // With root "/lib", "/lib/A/x.d01" becomes "A/x.d01" and folder becomes "A". The test for '/'
    // after the prefix keeps "/lib2/A" from being taken as inside "/lib". A file directly in the
    // root has no separator, so its whole file name serves as folder.
    std::string relative = path.string();
    if (relative.size() > root.size() && relative.compare(0, root.size(), root) == 0 &&
        relative[root.size()] == '/')
        relative.erase(0, root.size() + 1);
    std::size_t cut = relative.find('/');
    if (cut == std::string::npos)
        cut = relative.find('\\');
    const std::string folder = relative.substr(0, cut);

    const std::string nameKey = normalize(doc.name);
    const std::string category = doc.categories.empty() ? std::string() : doc.categories.front();

    // Catalog match: the catalog names decide between families sharing a key; the first document
    // listed wins. Only tables with a catalog row of this name take part, so that documents filed
    // by category alone below keep their last-wins rule.
    if (const auto it = seeded.find(nameKey); it != seeded.end()) {
        for (const auto& [table, key] : g_knownCategoriesMatch) {
            const std::string tableName(table);
            if (it->second.count(tableName) == 0)
                continue;
            if (categoryKeyFits(key, folder, category)) {
                LutMatch& match = matches[nameKey][tableName];
                // A seeded slot has an empty category until a document fills it.
                if (match.category.empty())
                    match = LutMatch {path.string(), std::string(key), doc.uid, doc.name};
                // Returns even if the slot was already taken, so a later duplicate is dropped and
                // not filed again by category alone.
                return;
            }
        }
    }

    // Family by category alone: last one wins.
    if (const auto* pair = categoryMatch(folder, category))
        matches[nameKey][std::string(pair->first)] = LutMatch {path.string(), folder, doc.uid, doc.name};
}

} // namespace

// ---------------------------------------------------------------------------------------------

bool alphanumeric_predicate(char c)
{
    // True for the characters to remove, not for those to keep, because normalize passes this to
    // remove_if.
    const bool letter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
    const bool digit = c >= '0' && c <= '9';
    return !letter && !digit;
}

// Keeps ASCII letters and digits with their case: "Look 12-B" becomes "Look12B". A name without
// any of them becomes empty.
std::string normalize(std::string s)
{
    s.erase(std::remove_if(s.begin(), s.end(), alphanumeric_predicate), s.end());
    return s;
}

// The sizes are compared first because this form of std::equal reads as many characters from b as
// a has.
bool iequals(const std::string& a, const std::string& b)
{
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return lowerAscii(static_cast<unsigned char>(x)) == lowerAscii(static_cast<unsigned char>(y));
           });
}

// Sorts the first negative family ahead of every other name and the rest by plain comparison. Two
// equal first names give true && false, so neither is less, as std::map requires.
bool LUTKeyLess::operator()(const std::string& a, const std::string& b) const
{
    static const std::string first = tw::kNegativeFamilies[0].name;
    const bool aFirst = a == first, bFirst = b == first;
    if (aFirst || bFirst)
        return aFirst && !bFirst;
    return a < b;
}

// Keys differing only in ASCII case are one key, and the map keeps the spelling inserted first.
bool ci_less::operator()(const std::string& a, const std::string& b) const
{
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        return lowerAscii(static_cast<unsigned char>(x)) < lowerAscii(static_cast<unsigned char>(y));
    });
}

// An empty variable counts as unset. Trailing slashes go, so "/looks//" gives "/looks", because
// fileDocument expects the separator right after the root; a lone "/" stays.
std::string getResPath()
{
    const char* env = std::getenv(tw::kLibraryRootVariable);
    std::string root = (env != nullptr && *env != '\0') ? env : tw::kFixedLibraryRoot;
    while (root.size() > 1 && root.back() == '/')
        root.pop_back();
    return root;
}

void getFileList(const fs::path& dir, std::list<fs::path>& out)
{
    std::set<FolderId> visited;
    // The starting folder is recorded too, so a link back to it is recognised.
    FolderId id;
    if (folderId(dir, id))
        visited.insert(id);
    listDocuments(dir, out, visited);
}

namespace tw {

Library::Library()
    : m_state(new State{g_lutMatches, g_lutCategories, g_paletteAOptionsArray, g_matched, g_lutMatchMutex,
                        g_cachedLUTs, g_cacheMutex, *FileArchive::getInstance(), *ImageContainer::getInstance()})
{
}

// m_state points into m_owned, so m_owned has to be initialised first.
Library::Library(fs::path root) : m_owned(std::make_unique<Owned>(*this)), m_state(&m_owned->state)
{
    m_root = root.string();
    while (m_root.size() > 1 && m_root.back() == '/')
        m_root.pop_back();
}

Library::~Library()
{
    // Only the process form allocated its State separately; otherwise it is a member of Owned and
    // goes with it.
    if (!m_owned)
        delete m_state;
}

Library& Library::process()
{
    // Never deleted, so its destructor does not run at exit. The static makes the first call
    // thread-safe.
    static Library* const library = new Library();
    return *library;
}

std::string Library::root() const
{
    // A library of its own keeps the root it was given; the process library reads the environment
    // anew on each call.
    return m_owned ? m_root : getResPath();
}

bool Library::scanned() const
{
    const std::lock_guard lock(m_state->matchMutex);
    return m_state->matched;
}

const LUTCategories& Library::categories() const
{
    // A live reference returned without locking: a later scan or reset changes what the caller
    // sees.
    return m_state->categories;
}

const NegativeFamilies& Library::negativeFamilies() const
{
    return m_state->families;
}

// The lock is held for the whole scan, so concurrent callers wait and then return at the matched
// test. An exception leaves matched false.
void Library::scan()
{
    State& state = *m_state;
    const std::lock_guard lock(state.matchMutex);
    if (state.matched)
        return;

    // A retried scan starts from the catalog seeds alone.
    state.matches.clear();
    SeededTables seeded;
    for (const LUTTableRef& ref : g_allLUTs) {
        if (ref.count <= 0)
            continue;
        const std::string table = tableName(ref);
        for (std::int32_t row = 0; row < ref.count; ++row) {
            const std::string key = normalize(ref.table[row].name);
            // Case-sensitive test. Such a row gets no seed, so a document of that name can be
            // filed by category alone only.
            if (key.find("Select") != std::string::npos)
                continue;
            state.matches[key][table] = LutMatch {};
            // Kept apart from matches, which also gains tables filed by category alone during the
            // scan.
            seeded[key].insert(table);
        }
    }

    const std::string folder = root();
    std::list<fs::path> files;
    try {
        getFileList(folder, files);
    } catch (const fs::filesystem_error& e) {
        Logger().logstream() << "Cannot scan LUT library folder " << e.path1().string() << ": "
                             << e.code().message();
        throw;
    }
    for (const fs::path& file : files) {
        lutlib_detail::DocInfo doc;
        // One unreadable document ends the scan before buildLibrary, so the categories are not
        // rebuilt from a partial list.
        try {
            doc = lutlib_detail::readDocInfo(file);
        } catch (const std::exception& e) {
            Logger().logstream() << e.what();
            throw;
        }
        fileDocument(file, doc, folder, seeded, state.matches);
    }

    buildLibrary(state.matches, state.categories, state.families);
    state.matched = true;
}

}  // namespace tw

void matchLUTs()
{
    tw::Library::process().scan();
}

// ---------------------------------------------------------------------------------------------

namespace {

// An empty category counts as absent, which lets byIndex step back from end() without a further
// test.
const LUTCategory* findCategory(const LUTCategories& categories, const std::string& category)
{
    const auto it = categories.find(category);
    if (it == categories.end() || it->second.empty())
        return nullptr;
    return &it->second;
}

} // namespace

namespace tw {

// The index is the position in the map's order, the same one byIndex counts, so it can shift when
// the library's contents change. The first match wins; -1 means none.
int Library::indexByName(const std::string& category, std::string name) const
{
    const auto* entries = findCategory(m_state->categories, category);
    if (entries == nullptr)
        return -1;
    const std::string wanted = normalize(std::move(name));
    int index = 0;
    for (const auto& [key, lut] : *entries) {
        if (iequals(lut.name, wanted))
            return index;
        ++index;
    }
    return -1;
}

// An index out of range selects the last entry: with 5 entries, both 7 and -1 give entry 4. For an
// unknown or empty category the LUT is empty and key is not changed.
LUT Library::byIndex(const std::string& category, int index, std::string& key) const
{
    const auto* entries = findCategory(m_state->categories, category);
    if (entries == nullptr)
        return LUT {};
    const int size = static_cast<int>(entries->size());
    auto it = entries->begin();
    if (index >= 0 && index < size)
        std::advance(it, index);
    else
        it = std::prev(entries->end());
    key = it->first;
    return it->second;
}

int Library::indexByUID(const std::string& category, const std::string& uid) const
{
    const auto* entries = findCategory(m_state->categories, category);
    if (entries == nullptr)
        return -1;
    int index = 0;
    for (const auto& [key, lut] : *entries) {
        if (lut.uid == uid)
            return index;
        ++index;
    }
    return -1;
}

// Families are tried in LUTKeyLess order, so the first negative family wins if several hold the
// UID. Empty when none does.
std::string Library::negativeFamilyByUID(const std::string& uid) const
{
    for (const auto& [family, options] : m_state->families)
        if (indexByUID(options.categoryName, uid) >= 0)
            return family;
    return {};
}

// Opens the archive on first use and tries again on later calls while it is not open. The library
// keeps ownership.
FileArchive* Library::openArchive() const
{
    FileArchive& archive = m_state->archive;
    if (!archive.isOpened() && !archive.openArchive(root() + "/" + kArchiveFileName))
        return nullptr;
    return &archive;
}

const Image* Library::picture(const std::string& name, int width, int height) const
{
    // The last argument asks for rows flipped top to bottom. The container keeps ownership of the
    // picture.
    return m_state->images.getImage(name, width, height, true);
}

// Loading happens under the lock, so threads asking for the same path load it once. The cache owns
// the result, and a failed load is not stored, so the next call tries again.
const LUTLoader* Library::cachedLUT(fs::path file) const
{
    const std::lock_guard lock(m_state->cacheMutex);

    // Without the archive no LUT is served, look documents included.
    FileArchive* archive = openArchive();
    if (archive == nullptr)
        return nullptr;

    LUTCache& cache = m_state->cache;
    if (const auto it = cache.find(file); it != cache.end())
        return it->second.get();

    auto loader = std::make_unique<LUTLoader>();
    std::string extension = file.extension().string();
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](char c) { return static_cast<char>(lowerAscii(static_cast<unsigned char>(c))); });
    const bool isDocument = extension == ".d01";
    if (isDocument) {
        std::error_code ec;
        // Tested up front because loadD01 throws for a file it cannot read; a missing one gives
        // null here and is not counted as a load.
        if (!fs::exists(file, ec)) {
            Logger().logstream() << "Look document not found: " << file.string();
            return nullptr;
        }
    }
    lutlib_detail::countLUTLoad();
    // Anything but a look document is read from the archive, with the path as its entry name.
    const bool loaded = isDocument ? loader->loadD01(file) : loader->load(archive, file.string());
    if (!loaded)
        return nullptr;
    // Taken before the move below, which leaves loader null.
    const LUTLoader* result = loader.get();
    cache.emplace(std::move(file), std::move(loader));
    return result;
}

}  // namespace tw

// Like the lookups after it, this does not scan: before matchLUTs() has succeeded there is no
// category to find and the result is -1.
int getLUTIndexByName(std::string category, std::string name)
{
    return tw::Library::process().indexByName(category, std::move(name));
}

LUT getLUTByIndex(std::string category, int index, std::string& key)
{
    return tw::Library::process().byIndex(category, index, key);
}

int getLUTIndexByUID(const std::string& category, const std::string& uid)
{
    return tw::Library::process().indexByUID(category, uid);
}

std::string getNegativeCategoryByUID(const std::string& uid)
{
    return tw::Library::process().negativeFamilyByUID(uid);
}

// ---------------------------------------------------------------------------------------------

const LUTLoader* getCachedLUT(fs::path file)
{
    return tw::Library::process().cachedLUT(std::move(file));
}

namespace lutlib_testing {

// The flag is cleared together with the maps, so the next matchLUTs() walks the folder again.
// Libraries with a root of their own are not affected.
void resetLibraryScan()
{
    const std::lock_guard lock(g_lutMatchMutex);
    g_lutMatches.clear();
    g_lutCategories.clear();
    g_paletteAOptionsArray.clear();
    g_matched = false;
}

// Destroys the loaders, so pointers obtained earlier from getCachedLUT must no longer be used.
void resetLUTCache()
{
    const std::lock_guard lock(g_cacheMutex);
    g_cachedLUTs.clear();
}

} // namespace lutlib_testing
