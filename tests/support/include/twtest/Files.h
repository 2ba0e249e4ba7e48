#pragma once

// Whole-file reads and writes, and folder listings, for checking what the product wrote.

#include <filesystem>
#include <string>
#include <vector>

namespace twtest {

// The file's bytes; empty when it cannot be opened (a missing file reads as empty).
std::string readFile(const std::filesystem::path& file);

// Replaces the file's contents with `bytes`. Throws std::runtime_error when it cannot be written.
void writeFile(const std::filesystem::path& file, const std::string& bytes);

// The names of the entries of `folder` (not recursive, temporary files included), sorted.
std::vector<std::string> listFolder(const std::filesystem::path& folder);

}  // namespace twtest
