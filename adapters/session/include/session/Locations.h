#pragma once

// Where a host session finds things: the effect bundle, the LUT library root and its kernel
// library; and private temporary folders.

#include <lutlib/LibraryLayout.h>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace tintwell {

namespace fs = std::filesystem;

// The library's root variable, fixed root, archive and kernel library names are lutlib's.
using tw::kArchiveFileName;
using tw::kFixedLibraryRoot;
using tw::kKernelFileName;
using tw::kLibraryRootVariable;

inline constexpr const char* kBundleVariable = "TINTWELL_BUNDLE";
// Threads that grade each frame in the adapters; one per core when unset.
inline constexpr const char* kThreadsVariable = "TINTWELL_THREADS";
inline constexpr const char* kBundleFileName = "Tintwell.so";

// The bundle: $TINTWELL_BUNDLE, else `installed` (where the adapter's installed layout puts it;
// empty for none), else the build's bundle (buildTreeBundle). Throws SessionError when none
// exists.
fs::path bundlePath(const fs::path& installed);

// The build tree's bundle and kernel library, in programs that link tw_build_tree (the tests, the
// rig, the benchmarks); nothing in the installed ones.
std::optional<fs::path> buildTreeBundle();
std::optional<fs::path> buildTreeKernel();

// The library root: `option`, else $TINTWELL_LIBRARY_ROOT, else the user's library
// (userLibraryRoot) when it exists, else the product's fixed folder when that exists. When none
// exists, the user's library, so that messages name the folder to make.
fs::path libraryRoot(const std::optional<fs::path>& option);

// The user's XDG data folder: $XDG_DATA_HOME when absolute, else ~/.local/share; nothing without a
// home folder.
std::optional<fs::path> dataHome();

// The user's library in the XDG data folder: $XDG_DATA_HOME/tintwell/library, by default
// ~/.local/share/tintwell/library; nothing without a home folder.
std::optional<fs::path> userLibraryRoot();

// Value of an environment variable when set and not empty.
std::optional<std::string> environment(const char* name);

// Throws SessionError unless `file` is an existing regular file that can be opened for reading.
// `what` names it in the message ("input", "look document", ...).
void requireReadableFile(const fs::path& file, std::string_view what);

// A new empty folder under the system's temporary folder, removed with its contents on
// destruction.
class TempFolder {
public:
    explicit TempFolder(std::string_view prefix);
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    const fs::path& path() const { return m_path; }

private:
    fs::path m_path;
};

} // namespace tintwell
