#pragma once

// Support for the robustness tests: private temporary folders and a generated sample library.

#include <filesystem>
#include <string>

namespace robust {

// A fresh folder (in /dev/shm when writable, else the system temporary folder), removed with
// its contents.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return m_path; }

private:
    std::filesystem::path m_path;
};

// Every file in `folder` (not recursive), names only, sorted.
std::string listFolder(const std::filesystem::path& folder);

std::string readFile(const std::filesystem::path& file);
void writeFile(const std::filesystem::path& file, const std::string& bytes);

} // namespace robust
