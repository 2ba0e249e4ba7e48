/*
 * Wraps std::filesystem with helpers for listing, creating, removing and naming files. Path
 * comparison and the recursive listing work on canonical paths, so symbolic links and dot segments
 * do not mislead them. Expected misses such as a wrong file type come back as false or an empty
 * result, while other file system errors mostly surface as exceptions. The helpers marked noexcept
 * turn errors into an empty optional or false instead.
 */
#include "Util/Filesystem.h"

#include "Util/Assert.h"

#include <spdlog/spdlog.h>

#include <set>
#include <system_error>

namespace fs = std::filesystem;

namespace kst {
namespace {

// Canonical form without a trailing separator, so that "d/" is not read as a child of "d".
fs::path normalizedCanonical(const fs::path& p, bool mustExist)
{
    fs::path c = mustExist ? fs::canonical(p) : fs::weakly_canonical(p);
    // The has_relative_path test spares a bare root such as "/", which has no filename either.
    if (!c.has_filename() && c.has_relative_path())
        c = c.parent_path();
    return c;
}

// `visited` holds the canonical directories already listed, so that a symbolic link back to an
// enclosing directory does not recurse forever.
void listRecursive(const fs::path& dir, const PathFilter& filter, std::set<fs::path>& visited,
                   std::vector<fs::path>& out)
{
    if (!fs::is_directory(dir) || !visited.insert(fs::canonical(dir)).second)
        return;
    // Subdirectories are collected first and visited after the loop, so the files of a directory
    // precede those below it and its iterator is closed before the recursion.
    std::vector<fs::path> subdirectories;
    for (const auto& entry : fs::directory_iterator(dir)) {
        if (entry.is_regular_file()) {
            if (!filter || filter(entry.path()))
                out.push_back(entry.path());
        } else if (entry.is_directory()) {
            subdirectories.push_back(entry.path());
        }
    }
    for (const auto& sub : subdirectories)
        listRecursive(sub, filter, visited, out);
}

} // namespace

// Walks up from p and compares each parent with the ancestor. For "/a" and "/a/b/c" it tries
// "/a/b", then "/a", and succeeds. The walk starts at the parent, so a directory is not its own
// ancestor.
bool is_ancestor(const fs::path& ancestor, const fs::path& p)
{
    if (!fs::is_directory(ancestor))
        return false;
    const fs::path a = normalizedCanonical(ancestor, true);
    // p may name something not yet created (a file about to be written).
    fs::path current = normalizedCanonical(p, false);
    for (;;) {
        fs::path parent = current.parent_path();
        if (parent.empty() || parent == current)
            return false;
        // This comes before the root test so that "/" can itself be found as an ancestor.
        if (parent == a)
            return true;
        if (parent == parent.root_path())
            return false;
        current = std::move(parent);
    }
}

std::vector<fs::path> list_files_in_directory(const fs::path& dir, const PathFilter& filter)
{
    std::vector<fs::path> files;
    if (!fs::is_directory(dir))
        return files;
    for (const auto& entry : fs::directory_iterator(dir)) {
        // Anything but a directory passes here, including devices and dangling links, whereas the
        // recursive listing takes regular files only.
        if (!entry.is_directory() && (!filter || filter(entry.path())))
            files.push_back(entry.path());
    }
    return files;
}

std::vector<fs::path> list_files_in_directory_recurisve(const fs::path& dir,
                                                        const PathFilter& filter)
{
    std::vector<fs::path> files;
    std::set<fs::path> visited;
    listRecursive(dir, filter, visited, files);
    return files;
}

bool create_folder(const fs::path& path)
{
    spdlog::info("Creating folder {}", to_string(path));
    const auto status = fs::status(path);
    if (fs::is_regular_file(status))
        return false;
    if (fs::is_directory(status))
        return true;
    // Creates the last component only; a missing parent makes this throw.
    return fs::create_directory(path);
}

bool is_file(const fs::path& path)
{
    return fs::is_regular_file(fs::status(path));
}

bool is_folder(const fs::path& path)
{
    return fs::is_directory(fs::status(path));
}

bool remove_folder(const fs::path& path)
{
    if (!is_folder(path))
        return false;
    // is_folder follows links, so a link to a directory gets this far, but remove_all then deletes
    // the link and not its target.
    return fs::remove_all(path) > 0;
}

bool remove_file(const fs::path& path)
{
    if (!is_file(path))
        return false;
    return fs::remove(path);
}

fs::path create_unique_file_name(const fs::path& p, const std::string& suffix)
{
    // An empty suffix would leave the candidate unchanged and the loop below would never end on an
    // existing file.
    KST_ASSERT_AT(!suffix.empty(), "libs/Util/src/Filesystem");
    fs::path candidate = p;
    fs::path stem = p.stem();
    const fs::path extension = p.extension();
    while (fs::exists(candidate)) {
        // Suffixes accumulate: with "_1", "a.exr" is followed by "a_1.exr" and then "a_1_1.exr".
        stem += suffix;
        candidate = p;
        candidate.replace_filename(stem);
        candidate += extension;
    }
    return candidate;
}

std::optional<fs::path> parent_path_noexcept(const fs::path& path) noexcept
{
    try {
        fs::path parent = path.parent_path();
        if (parent.empty())
            return std::nullopt;
        return parent;
    } catch (...) {
        return std::nullopt;
    }
}

std::optional<fs::path> filename_noexcept(const fs::path& path) noexcept
{
    try {
        fs::path name = path.filename();
        if (name.empty())
            return std::nullopt;
        return name;
    } catch (...) {
        return std::nullopt;
    }
}

bool exists_noexcept(const fs::path& path) noexcept
{
    std::error_code ec;
    // A failed query, for example for lack of permission, counts as not existing.
    const bool found = fs::exists(path, ec);
    return !ec && found;
}

std::string to_string(const fs::path& path)
{
    return path.native();
}

} // namespace kst
