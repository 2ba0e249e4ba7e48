/*
 * Passes image I/O through to files while recording what went wrong. WatchedInput counts short
 * reads once watching is on; CheckedOutput keeps the first error and still reports full writes, so
 * finish() is where a caller learns the outcome. The sequential read() and write() go through
 * pread() and pwrite() at m_pos.
 */
#include "farm/CheckedFiles.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace tintwell {

WatchedInput::WatchedInput(const fs::path& path) : IOFile(path.string(), Read) {}

void WatchedInput::count(std::size_t got, std::size_t asked)
{
    if (got < asked && m_watching)
        ++m_shortReads;
}

std::size_t WatchedInput::read(void* buffer, std::size_t size)
{
    const std::size_t got = IOFile::read(buffer, size);
    count(got, size);
    return got;
}

std::size_t WatchedInput::pread(void* buffer, std::size_t size, std::int64_t offset)
{
    const std::size_t got = IOFile::pread(buffer, size, offset);
    count(got, size);
    return got;
}

CheckedOutput::CheckedOutput(const fs::path& path) : IOProxy(path.string(), Write)
{
    // There is no O_CREAT, so a missing file is a failure, kept like any other.
    m_fd = ::open(path.c_str(), O_RDWR | O_TRUNC | O_CLOEXEC);
    if (m_fd < 0)
        fail(errno);
}

CheckedOutput::~CheckedOutput()
{
    close();
}

void CheckedOutput::fail(int error)
{
    const std::lock_guard lock(m_mutex);
    // Later errors are often consequences of the first, so they do not replace it.
    if (!m_failure)
        m_failure = std::error_code(error, std::generic_category());
}

void CheckedOutput::close()
{
    if (m_fd >= 0 && ::close(m_fd) != 0)
        fail(errno);
    // Makes a second close() do nothing, as when the destructor runs after finish().
    m_fd = -1;
}

std::error_code CheckedOutput::finish()
{
    // Must come before the lock: close() may call fail(), which takes the same non-recursive
    // mutex.
    close();
    const std::lock_guard lock(m_mutex);
    return m_failure;
}

bool CheckedOutput::seek(std::int64_t offset)
{
    m_pos = offset;
    return offset >= 0;
}

std::size_t CheckedOutput::read(void* buffer, std::size_t size)
{
    const std::size_t got = pread(buffer, size, m_pos);
    m_pos += static_cast<std::int64_t>(got);
    return got;
}

std::size_t CheckedOutput::write(const void* buffer, std::size_t size)
{
    const std::size_t written = pwrite(buffer, size, m_pos);
    m_pos += static_cast<std::int64_t>(written);
    return written;
}

std::size_t CheckedOutput::pread(void* buffer, std::size_t size, std::int64_t offset)
{
    std::size_t got = 0;
    while (m_fd >= 0 && got < size) {
        const ssize_t n = ::pread(m_fd, static_cast<char*>(buffer) + got, size - got,
                                  static_cast<off_t>(offset + static_cast<std::int64_t>(got)));
        if (n < 0 && errno == EINTR)
            continue;
        // Zero means end of file; it and an error both end the loop with the bytes read so far.
        if (n <= 0)
            break;
        got += static_cast<std::size_t>(n);
    }
    return got;
}

std::size_t CheckedOutput::pwrite(const void* buffer, std::size_t size, std::int64_t offset)
{
    {
        const std::lock_guard lock(m_mutex);
        // The size is the furthest end seen: 10 bytes at offset 100 make it at least 110, and a
        // later write at offset 0 does not shrink it.
        m_size = std::max<std::uint64_t>(m_size, static_cast<std::uint64_t>(offset) + size);
        // Also covers a failed open, so the loop below is not entered with a descriptor of -1.
        if (m_failure)
            return size;
    }
    std::size_t written = 0;
    while (written < size) {
        const ssize_t n = ::pwrite(m_fd, static_cast<const char*>(buffer) + written, size - written,
                                   static_cast<off_t>(offset + static_cast<std::int64_t>(written)));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            // A write that returns zero sets no errno, so EIO stands in for it.
            fail(n < 0 ? errno : EIO);
            break;
        }
        written += static_cast<std::size_t>(n);
    }
    return size;
}

std::size_t CheckedOutput::size() const
{
    const std::lock_guard lock(m_mutex);
    return static_cast<std::size_t>(m_size);
}

} // namespace tintwell
