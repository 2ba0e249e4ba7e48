#pragma once

// Where the tool finds things (the bundle and the GPU kernel library in ../lib/tintwell from the
// executable, the installed layout, which the build tree mirrors; the
// library root and the rest are the session's, session/Locations.h) and how output files are
// put in place (a temporary file in the target's folder, flushed, renamed over the target).

#include "session/Locations.h"

#include <Util/AtomicFile.h>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace tintwell {

namespace fs = std::filesystem;

inline constexpr const char* kKernelVariable = "TINTWELL_KERNEL_LIBRARY";

// The folder of the running executable; empty when it cannot be told.
fs::path executableFolder();

// The installed layout's folder of the bundle and kernel library: ../lib/tintwell from the
// executable's folder; empty when that cannot be told.
fs::path installedFolder();

// Where the tool's installed layout puts the bundle (session/Locations.h's bundlePath takes it):
// "Tintwell.so" in installedFolder().
fs::path installedBundle();

// The kernel library to install into new libraries: $TINTWELL_KERNEL_LIBRARY, else
// "default.metallib" in installedFolder(), else the build's (buildTreeKernel); nothing when none
// exists.
std::optional<fs::path> kernelLibraryPath();

// Throws ToolError unless files can be created in `folder` (it must exist and be a folder).
void requireWritableFolder(const fs::path& folder);

// The folder an output file goes to ("." for a bare name).
fs::path folderOf(const fs::path& file);

// A kst::AtomicFile for `target`, known to the interrupt handler while it exists. The temporary
// name keeps the target's extension, so format writers that choose by name agree.
class PendingFile {
public:
    explicit PendingFile(fs::path target);
    ~PendingFile();
    PendingFile(const PendingFile&) = delete;
    PendingFile& operator=(const PendingFile&) = delete;

    const fs::path& path() const { return m_file->path(); }
    const fs::path& target() const { return m_target; }
    // Flushes the temporary file to disk and renames it over the target. Throws ToolError.
    void commit();

private:
    fs::path m_target;
    std::optional<kst::AtomicFile> m_file;
    std::string m_tempText;  // registered for removal on an interrupting signal
    int m_slot = -1;
};

// Removes every pending temporary file; async-signal-safe.
void removePendingFiles() noexcept;

// Writes `bytes` to `target` through a PendingFile, checked as written (farm/CheckedFiles.h).
// Throws ToolError naming what the disk refused.
void writeFileAtomically(const fs::path& target, std::string_view bytes);

} // namespace tintwell
