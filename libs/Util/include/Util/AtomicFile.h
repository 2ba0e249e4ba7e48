#pragma once

// Atomic file replacement, the one way files are written: the new content goes to a temporary
// file in the target's folder, is flushed to disk and renamed over the target, so that the target
// holds all of its previous content or all of the new, whatever fails or stops the process.
//
// - A target that is a symbolic link is written through: the link stays and the file it points to
//   is replaced (a link whose file cannot be resolved is replaced itself).
// - A replaced file keeps its permission bits; a new one gets 0666 less the umask, as open() gives.
// - Errors are std::error_code values of the generic category (errno values); a target that is a
//   folder gives is_a_directory before anything is created.

#include <filesystem>
#include <string_view>
#include <system_error>

namespace kst {

// A temporary file beside its target, renamed over the target by commit(). Destroyed uncommitted
// (or after a failed commit) it is removed and the target is untouched.
class AtomicFile
{
public:
    // The temporary name: ".<name>.tmp-<8 hex digits>", which no reader that picks files by
    // extension takes for a finished file; or ".<stem>.tmp-<8 hex digits><extension>" for writers
    // that choose a file format by the name they write to.
    enum class Naming
    {
        Hidden,
        KeepExtension,
    };

    // Creates the temporary file, open for writing. On failure `ec` is set and nothing exists.
    AtomicFile(const std::filesystem::path& target, std::error_code& ec, Naming naming = Naming::Hidden);
    ~AtomicFile();
    AtomicFile(const AtomicFile&) = delete;
    AtomicFile& operator=(const AtomicFile&) = delete;

    // The temporary file. A writer that opens it by path must truncate it, not replace it, so that
    // commit() flushes what was written.
    const std::filesystem::path& path() const { return m_temporary; }
    // The file commit() replaces: the target, resolved through a symbolic link.
    const std::filesystem::path& target() const { return m_target; }

    // Appends all of `bytes` to the temporary file.
    std::error_code write(std::string_view bytes);

    // Flushes the temporary file to disk and renames it over the target. On failure the
    // temporary file is removed and the target is as it was. Call at most once.
    std::error_code commit();

private:
    void abandon() noexcept;

    std::filesystem::path m_target;
    std::filesystem::path m_temporary; // empty until created
    int m_fd = -1;
    bool m_committed = false;
};

// Replaces `target` with `bytes` through an AtomicFile.
std::error_code write_file_atomically(const std::filesystem::path& target, std::string_view bytes);

} // namespace kst
