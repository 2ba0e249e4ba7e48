#pragma once

// The files OpenImageIO's readers and writers go through (as I/O proxies), watched for what not
// every format reports: a read that finds the file ending before its header says it does, and a
// write the disk refuses.

#include <OpenImageIO/filesystem.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <system_error>

namespace tintwell {

namespace fs = std::filesystem;

// An image file being read. Counts the reads that got fewer bytes than they asked for once
// watch() is called: readers of some formats (DPX) fill the missing end of a cut file with what
// the buffer held and report success. Format detection may read past the end of small files, so
// only reads of pixels are watched.
class WatchedInput final : public OIIO::Filesystem::IOFile {
public:
    explicit WatchedInput(const fs::path& path);
    void watch() { m_watching = true; }
    bool endedEarly() const { return m_shortReads > 0; }

    std::size_t read(void* buffer, std::size_t size) override;
    std::size_t pread(void* buffer, std::size_t size, std::int64_t offset) override;

private:
    void count(std::size_t got, std::size_t asked);

    std::atomic<bool> m_watching{false};
    std::atomic<std::size_t> m_shortReads{0};
};

// An image file being written: `path` (which must exist; it is truncated) opened for reading and
// writing, every write going to the disk at once. The first failure is kept for finish() and the
// writer is told each write succeeded: not every format's failure path is safe (libjpeg's ends
// the process), and the file is abandoned anyway. Later writes of a failed file are dropped.
class CheckedOutput final : public OIIO::Filesystem::IOProxy {
public:
    // A failure to open is kept for finish() too; the writer then writes nothing.
    explicit CheckedOutput(const fs::path& path);
    ~CheckedOutput() override;
    CheckedOutput(const CheckedOutput&) = delete;
    CheckedOutput& operator=(const CheckedOutput&) = delete;

    const char* proxytype() const override { return "checked"; }
    void close() override;
    bool seek(std::int64_t offset) override;
    std::size_t read(void* buffer, std::size_t size) override;
    std::size_t write(const void* buffer, std::size_t size) override;
    std::size_t pread(void* buffer, std::size_t size, std::int64_t offset) override;
    std::size_t pwrite(const void* buffer, std::size_t size, std::int64_t offset) override;
    std::size_t size() const override;

    // Closes the file and returns the first failure of opening, writing or closing it.
    std::error_code finish();

private:
    void fail(int error);

    int m_fd = -1;
    mutable std::mutex m_mutex;  // m_failure and m_size, which pwrite may change from several threads
    std::error_code m_failure;
    std::uint64_t m_size = 0;  // as the writer sees it, dropped writes included
};

} // namespace tintwell
