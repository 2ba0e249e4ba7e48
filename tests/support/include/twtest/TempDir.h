#pragma once

// A private temporary folder for one test, removed with everything in it.

#include <filesystem>

namespace twtest {

class TempDir {
public:
    enum class Storage {
        Disk,    // below the system temporary folder
        Memory,  // in /dev/shm when it is writable (files written with fsync stay fast), else on disk
    };

    // A fresh folder of its own (mode 0700), named by its canonical path. Throws
    // std::runtime_error when none can be made.
    explicit TempDir(Storage storage = Storage::Disk);
    // Removes the folder and its contents, folders a test made unreadable included; errors are
    // ignored.
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return m_path; }
    std::filesystem::path operator/(const std::filesystem::path& name) const { return m_path / name; }

private:
    std::filesystem::path m_path;
};

}  // namespace twtest
