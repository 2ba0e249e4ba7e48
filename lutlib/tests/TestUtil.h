#pragma once

// Helpers of the lutlib tests: byte files written with their folders, and the library root;
// temporary folders and standard-output capture are the shared ones.

#include "twtest/LogCapture.h"
#include <lutlib/LibraryLayout.h>
#include "twtest/TempDir.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace lutlib_test {

using twtest::TempDir;

inline void writeBytes(const std::filesystem::path& file, const std::vector<char>& bytes)
{
    std::filesystem::create_directories(file.parent_path());
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

inline void writeText(const std::filesystem::path& file, const std::string& text)
{
    writeBytes(file, std::vector<char>(text.begin(), text.end()));
}

inline std::vector<char> readBytes(const std::filesystem::path& file)
{
    std::ifstream in(file, std::ios::binary);
    return std::vector<char>(std::istreambuf_iterator<char>(in), {});
}

inline std::vector<char> bytesOf(const std::string& text)
{
    return std::vector<char>(text.begin(), text.end());
}

// Points the library root at folder for the rest of the process.
inline void setLibraryRoot(const std::filesystem::path& folder)
{
    ::setenv(tw::kLibraryRootVariable, folder.c_str(), 1);
}

} // namespace lutlib_test
