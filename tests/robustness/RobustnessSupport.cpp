/*
 * Makes and removes private temporary folders for tests, and reads, writes and lists the files in
 * them. A TempDir owns its folder from construction to destruction, while the free functions keep
 * no state and take any path.
 */
#include "RobustnessSupport.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <system_error>
#include <vector>

#include <unistd.h>

namespace robust {

TempDir::TempDir()
{
    // In memory when possible: the writers flush every file to disk, which a loaded disk makes slow.
    std::error_code ec;
    std::filesystem::path base = "/dev/shm";
    if (!std::filesystem::is_directory(base, ec) || ::access(base.c_str(), W_OK) != 0)
        base = std::filesystem::temp_directory_path();
    std::string pattern = (base / "tw-robust-XXXXXX").string();
    // mkdtemp replaces the X's inside the string itself, so the pattern must be writable, and it
    // holds the real folder name afterwards.
    if (::mkdtemp(pattern.data()) == nullptr)
        throw std::runtime_error("cannot create a temporary folder");
    m_path = pattern;
}

TempDir::~TempDir()
{
    std::error_code ec;
    std::filesystem::remove_all(m_path, ec);
}

std::string listFolder(const std::filesystem::path& folder)
{
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    std::string out;
    // A space goes in front of a name only when one precedes it: b and a give "a b", and an empty
    // folder gives an empty string.
    for (const auto& n : names)
        out += (out.empty() ? "" : " ") + n;
    return out;
}

std::string readFile(const std::filesystem::path& file)
{
    std::ifstream in(file, std::ios::binary);
    if (!in)
        throw std::runtime_error("cannot read " + file.string());
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void writeFile(const std::filesystem::path& file, const std::string& bytes)
{
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out)
        throw std::runtime_error("cannot write " + file.string());
}

} // namespace robust
