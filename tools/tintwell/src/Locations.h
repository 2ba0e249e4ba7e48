#pragma once

// Where things are: the bundle, the GPU kernel library, the LUT library root; and how output files
// are put in place (a temporary file in the target's folder, flushed, renamed over the target).

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace tintwell {

namespace fs = std::filesystem;

inline constexpr const char* kLibraryRootVariable = "TINTWELL_LIBRARY_ROOT";
inline constexpr const char* kBundleVariable = "TINTWELL_BUNDLE";
inline constexpr const char* kKernelVariable = "TINTWELL_KERNEL_LIBRARY";
inline constexpr const char* kFixedLibraryRoot = "/Library/Application Support/Harrowgate";
inline constexpr const char* kKernelFileName = "default.metallib";

// The bundle: $TINTWELL_BUNDLE, else "Tintwell.so" beside the executable, else the build's bundle.
// Throws ToolError when none exists.
fs::path bundlePath();

// The kernel library to install into new libraries: $TINTWELL_KERNEL_LIBRARY, else
// "default.metallib" beside the executable, else the build's; nothing when none exists.
std::optional<fs::path> kernelLibraryPath();

// The library root: `option` (--library), else $TINTWELL_LIBRARY_ROOT, else the user's library
// (userLibraryRoot) when it exists, else the product's fixed folder when that exists. When none
// exists, the user's library, so that messages name the folder to make.
fs::path libraryRoot(const std::optional<fs::path>& option);

// The user's library in the XDG data folder: $XDG_DATA_HOME/tintwell/library, by default
// ~/.local/share/tintwell/library; nothing without a home folder.
std::optional<fs::path> userLibraryRoot();

// Value of an environment variable when set and not empty.
std::optional<std::string> environment(const char* name);

// Throws ToolError unless `file` is an existing regular file that can be opened for reading.
// `what` names it in the message ("input", "look document", ...).
void requireReadableFile(const fs::path& file, std::string_view what);

// Throws ToolError unless files can be created in `folder` (it must exist and be a folder).
void requireWritableFolder(const fs::path& folder);

// The folder an output file goes to ("." for a bare name).
fs::path folderOf(const fs::path& file);

// Identity and modification time of a file (all zero when it does not exist): a file replaced
// by a rename or rewritten has another stamp.
struct FileStamp {
    unsigned long long inode = 0;
    long long seconds = 0;
    long long nanoseconds = 0;
    friend bool operator==(const FileStamp&, const FileStamp&) = default;
};
FileStamp stampOf(const fs::path& file);

// A temporary file beside `target` that is removed unless commit() renames it over the target.
// The temporary name keeps the target's extension, so format writers that choose by name agree.
class PendingFile {
public:
    explicit PendingFile(fs::path target);
    ~PendingFile();
    PendingFile(const PendingFile&) = delete;
    PendingFile& operator=(const PendingFile&) = delete;

    const fs::path& path() const { return m_temp; }
    const fs::path& target() const { return m_target; }
    // Flushes the temporary file to disk and renames it over the target. Throws ToolError.
    void commit();

private:
    fs::path m_target;
    fs::path m_temp;
    std::string m_tempText;  // registered for removal on an interrupting signal
    int m_slot = -1;
    bool m_done = false;
};

// Removes every pending temporary file; async-signal-safe.
void removePendingFiles() noexcept;

// Writes `bytes` to `target` through a PendingFile. Throws ToolError.
void writeFileAtomically(const fs::path& target, std::string_view bytes);

// A new empty folder under the system's temporary folder, removed with its contents on
// destruction unless kept.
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
