#pragma once

// Filesystem helpers that answer "no" through their results. "Exists" means the status is known
// and is not "not found". Unless a name ends in _noexcept, errors other than a missing path
// propagate as std::filesystem::filesystem_error.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace kst {

using PathFilter = std::function<bool(const std::filesystem::path&)>;

// True when a strict ancestor of p (after both are made canonical) equals ancestor, which must be
// a directory. A path is not its own ancestor.
bool is_ancestor(const std::filesystem::path& ancestor, const std::filesystem::path& p);

// Entries of dir itself (no recursion) that are not directories and pass filter (an empty filter
// passes all), in directory iteration order; empty unless dir is a directory.
std::vector<std::filesystem::path> list_files_in_directory(const std::filesystem::path& dir,
                                                           const PathFilter& filter);

// The regular files of dir passing filter, in iteration order, followed by the same listing of
// each subdirectory in iteration order; empty unless dir is a directory. (The name's spelling is
// the established one.)
std::vector<std::filesystem::path>
list_files_in_directory_recurisve(const std::filesystem::path& dir, const PathFilter& filter);

// Logs "Creating folder {}" at info level. False when path is a regular file, true when it is a
// directory, otherwise whether the single directory was created (its parent must exist).
bool create_folder(const std::filesystem::path& path);

bool is_file(const std::filesystem::path& path);
bool is_folder(const std::filesystem::path& path);

// Removes a directory with all its contents; true when anything was removed.
bool remove_folder(const std::filesystem::path& path);

// Removes a regular file; false for anything else.
bool remove_file(const std::filesystem::path& path);

// p if it does not exist; otherwise appends suffix to the stem until the name is free:
// a.txt, a_1.txt, a_1_1.txt ... for suffix "_1". Hard assertion "!suffix.empty()".
std::filesystem::path create_unique_file_name(const std::filesystem::path& p,
                                              const std::string& suffix);

// The parent path / file name when it is not empty; empty when it is empty or cannot be computed.
std::optional<std::filesystem::path> parent_path_noexcept(const std::filesystem::path& path) noexcept;
std::optional<std::filesystem::path> filename_noexcept(const std::filesystem::path& path) noexcept;

// Existence; errors read as false.
bool exists_noexcept(const std::filesystem::path& path) noexcept;

// The path's native string.
std::string to_string(const std::filesystem::path& path);

} // namespace kst
