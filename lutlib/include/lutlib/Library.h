#pragma once

// One LUT library: the scan of its root, the index lookups over what the scan found, its LUT
// cache, its resource archive and its cache of test pictures.
//
// The entry points of the bundle use the process library (Library::process()), whose state is
// the process-wide globals of lut.h and the singletons FileArchive::getInstance() and
// ImageContainer::getInstance(), with the root getResPath() names. The engine interface opens
// libraries of its own from roots it is given; several may be open at once, each with state of
// its own and the same rules.
//
// Thread model (each library alike): scan() runs once under the library's scan mutex; lookups
// take no lock and rely on the scan having finished; cachedLUT() and picture() serialise their
// own loading, and what they hand out never changes while the library lives.

#include <filesystem>
#include <map>
#include <memory>
#include <string>

#include "lutlib/lut.h"

class FileArchive;
class Image;
class ImageContainer;

namespace tw {

class Library {
public:
    // A library of its own at `root` (trailing "/" removed); nothing is read before scan().
    explicit Library(std::filesystem::path root);
    ~Library();
    Library(const Library&) = delete;
    Library& operator=(const Library&) = delete;

    // The library of the entry points; created on first use, never destroyed.
    static Library& process();

    // The root folder: fixed for a library of its own, getResPath() for the process library.
    std::string root() const;

    // matchLUTs' rules for this library: once; a failed scan throws as matchLUTs does and can be
    // retried.
    void scan();
    bool scanned() const;

    // category -> stored document name -> entry; the negative families under
    // kNegativeOptionsCategory.
    const std::map<std::string, LUTCategory>& categories() const;
    const std::map<std::string, PaletteAOptions, LUTKeyLess>& negativeFamilies() const;

    // The index lookups of lut.h (getLUTIndexByName, getLUTByIndex, getLUTIndexByUID,
    // getNegativeCategoryByUID) over this library.
    int indexByName(const std::string& category, std::string name) const;
    LUT byIndex(const std::string& category, int index, std::string& key) const;
    int indexByUID(const std::string& category, const std::string& uid) const;
    std::string negativeFamilyByUID(const std::string& uid) const;

    // getCachedLUT's rules over this library's cache and archive.
    const LUTLoader* cachedLUT(std::filesystem::path file) const;
    // ImageContainer::getImage (flipped rows) over this library's archive.
    const Image* picture(const std::string& name, int width, int height) const;
    // The resource archive, opened from the root on first use; nullptr when it cannot be opened.
    FileArchive* openArchive() const;

private:
    struct State;
    struct Owned;
    Library();  // the process library

    std::unique_ptr<Owned> m_owned;  // null for the process library
    State* m_state;
    std::string m_root;  // empty for the process library
};

}  // namespace tw
