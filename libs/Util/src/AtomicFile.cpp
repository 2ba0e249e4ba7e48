/*
 * Replaces a file's contents by writing a temporary file beside it and renaming that over the
 * target. The constructor settles the target and opens the temporary, write appends bytes, and
 * commit flushes, closes and renames. Until that rename succeeds the target keeps its old
 * contents, and destroying an uncommitted object removes the temporary. After a failed
 * construction, write and commit return bad_file_descriptor.
 */
#include "Util/AtomicFile.h"

#include "Util/UUID.h"

#include <cerrno>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace kst {
namespace {

std::error_code lastError()
{
    return {errno, std::generic_category()};
}

// Cut so that the temporary name stays within the file-name length limit.
constexpr std::size_t kMaxNameStem = 128;

} // namespace

AtomicFile::AtomicFile(const fs::path& requested, std::error_code& ec, Naming naming)
    : m_target(requested)
{
    ec.clear();
    std::error_code linkError;
    // Resolving a symlink lets the rename replace the file it points to, not the link. When
    // resolving fails, as for a dangling link, the link itself stays the target.
    if (fs::is_symlink(fs::symlink_status(requested, linkError))) {
        fs::path resolved = fs::canonical(requested, linkError);
        if (!linkError)
            m_target = std::move(resolved);
    }
    if (!m_target.has_filename()) {
        ec = std::make_error_code(std::errc::is_a_directory);
        return;
    }

    // Refuse a folder before anything is created; the rename would fail on it anyway.
    struct stat existing{};
    const bool replacing = ::stat(m_target.c_str(), &existing) == 0;
    if (replacing && S_ISDIR(existing.st_mode)) {
        ec = std::make_error_code(std::errc::is_a_directory);
        return;
    }

    // The temporary shares the target's folder because rename cannot cross file systems. With salt
    // 1A2B3C4D, report.txt gives .report.tmp-1A2B3C4D.txt under KeepExtension, otherwise
    // .report.txt.tmp-1A2B3C4D.
    const fs::path folder = m_target.has_parent_path() ? m_target.parent_path() : fs::path(".");
    const bool keepExtension = naming == Naming::KeepExtension;
    const std::string stem =
        (keepExtension ? m_target.stem() : m_target.filename()).string().substr(0, kMaxNameStem);
    const std::string extension = keepExtension ? m_target.extension().string() : std::string();

    // O_EXCL makes open fail with EEXIST on a name already taken; only that error leads to another
    // salt, for at most 16 tries.
    for (int attempt = 0; attempt < 16 && m_fd < 0; ++attempt) {
        std::string salt;
        try {
            salt = GenerateUUID().substr(0, 8);
        } catch (const std::system_error& e) {
            ec = e.code();
            return;
        }
        const fs::path candidate = folder / ("." + stem + ".tmp-" + salt + extension);
        // 0666 before the umask, as a newly created target would get.
        m_fd = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (m_fd >= 0)
            m_temporary = candidate;
        else if (errno != EEXIST)
            break;
    }
    if (m_fd < 0) {
        ec = lastError();
        return;
    }
    // fchmod ignores the umask, so the replacement can take over the old permission bits; 07777
    // masks off the file type.
    if (replacing)
        (void)::fchmod(m_fd, existing.st_mode & 07777);
}

AtomicFile::~AtomicFile()
{
    if (!m_committed)
        abandon();
}

void AtomicFile::abandon() noexcept
{
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
    if (!m_temporary.empty())
        ::unlink(m_temporary.c_str());
    m_temporary.clear();
}

std::error_code AtomicFile::write(std::string_view bytes)
{
    if (m_fd < 0)
        return std::make_error_code(std::errc::bad_file_descriptor);
    const char* p = bytes.data();
    std::size_t left = bytes.size();
    while (left > 0) {
        const ssize_t n = ::write(m_fd, p, left);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return lastError();
        }
        p += n;
        left -= std::size_t(n);
    }
    return {};
}

std::error_code AtomicFile::commit()
{
    if (m_fd < 0)
        return std::make_error_code(std::errc::bad_file_descriptor);
    // The data must reach the disk before the rename, or a crash could leave the target name on
    // incomplete contents. The error is saved before abandon, whose calls may change errno.
    if (::fsync(m_fd) != 0) {
        const std::error_code ec = lastError();
        abandon();
        return ec;
    }
    const int closed = ::close(m_fd);
    // Cleared even if close failed, so that abandon does not close a descriptor number that may
    // since have been reused.
    m_fd = -1;
    if (closed != 0 || ::rename(m_temporary.c_str(), m_target.c_str()) != 0) {
        const std::error_code ec = lastError();
        abandon();
        return ec;
    }
    m_committed = true;

    // Make the rename itself durable; a failure here does not undo the replacement.
    const fs::path folder = m_target.has_parent_path() ? m_target.parent_path() : fs::path(".");
    const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        (void)::fsync(dir);
        ::close(dir);
    }
    return {};
}

std::error_code write_file_atomically(const fs::path& target, std::string_view bytes)
{
    std::error_code ec;
    AtomicFile file(target, ec);
    if (!ec)
        ec = file.write(bytes);
    if (!ec)
        ec = file.commit();
    return ec;
}

} // namespace kst
