/*
 * Resolves where the bundle, kernel library and LUT library are, checks inputs and output folders,
 * and puts finished files in place. Lookups try an explicit setting first, then known places in a
 * fixed order. Output goes through PendingFile: its constructor makes a temporary file beside the
 * target, the caller fills it, commit() syncs and renames it, and the destructor removes it if
 * that did not happen. Names of live temporary files also sit in s_pendingFiles, which
 * removePendingFiles() walks.
 */
#include "Locations.h"

#include "Errors.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <system_error>
#include <vector>

namespace tintwell {

namespace {

// Follows the link Linux keeps to the running program, so the result does not depend on the
// current folder or on how the program was started. Empty when the link cannot be read.
fs::path executableFolder()
{
    std::error_code ec;
    const fs::path self = fs::read_symlink("/proc/self/exe", ec);
    return ec ? fs::path() : self.parent_path();
}

bool isFile(const fs::path& p)
{
    std::error_code ec;
    return fs::is_regular_file(p, ec);
}

// Temporary files being written, for the interrupt handler. Slots hold pointers to texts owned by
// live PendingFile objects; a file whose slot could not be had is only cleaned up normally.
constexpr std::size_t kPendingSlots = 256;
// Atomics because threads claim and free slots while a signal handler may be reading them; a mutex
// could not be taken there. A null slot is free.
std::atomic<const char*> s_pendingFiles[kPendingSlots];

int registerPending(const char* path)
{
    for (std::size_t i = 0; i < kPendingSlots; ++i) {
        const char* expected = nullptr;
        // The exchange succeeds only on a null slot, so two threads can never claim the same one.
        if (s_pendingFiles[i].compare_exchange_strong(expected, path))
            return static_cast<int>(i);
    }
    return -1;
}

void unregisterPending(int slot)
{
    if (slot >= 0)
        s_pendingFiles[static_cast<std::size_t>(slot)].store(nullptr);
}

mode_t currentUmask()
{
    // POSIX has no call that only reads the mask, so it is set to 0 and put straight back. The
    // mask belongs to the whole process.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return mask;
}

std::string errnoText(int error)
{
    return std::generic_category().message(error);
}

} // namespace

std::optional<std::string> environment(const char* name)
{
    const char* value = std::getenv(name);
    if (value == nullptr || *value == '\0')
        return std::nullopt;
    return std::string(value);
}

fs::path bundlePath()
{
    if (const auto path = environment(kBundleVariable)) {
        // A variable that is set is final: a wrong path is an error and does not fall through to
        // the places below.
        if (!isFile(*path))
            throw ToolError("the effect bundle " + *path + " named by " + kBundleVariable + " does not exist");
        return *path;
    }
    const fs::path beside = executableFolder() / "Tintwell.so";
    if (isFile(beside))
        return beside;
#ifdef TINTWELL_BUNDLE_PATH
    if (isFile(TINTWELL_BUNDLE_PATH))
        return TINTWELL_BUNDLE_PATH;
#endif
    throw ToolError(std::string("cannot find the effect bundle Tintwell.so (build it, or set ") + kBundleVariable +
                    ")");
}

std::optional<fs::path> kernelLibraryPath()
{
    // As with the bundle, a set variable ends the search, but a missing file here means no kernel
    // library and not an error.
    if (const auto path = environment(kKernelVariable))
        return isFile(*path) ? std::optional<fs::path>(*path) : std::nullopt;
    const fs::path beside = executableFolder() / kKernelFileName;
    if (isFile(beside))
        return beside;
#ifdef TINTWELL_KERNEL_PATH
    if (isFile(TINTWELL_KERNEL_PATH))
        return fs::path(TINTWELL_KERNEL_PATH);
#endif
    return std::nullopt;
}

std::optional<fs::path> userLibraryRoot()
{
    // The XDG base-directory rules: a relative XDG_DATA_HOME is ignored.
    if (const auto data = environment("XDG_DATA_HOME"); data && fs::path(*data).is_absolute())
        return fs::path(*data) / "tintwell" / "library";
    if (const auto home = environment("HOME"))
        return fs::path(*home) / ".local" / "share" / "tintwell" / "library";
    return std::nullopt;
}

fs::path libraryRoot(const std::optional<fs::path>& option)
{
    // The option and the variable are returned without checking that the folder exists, so the
    // caller must do that and can name the path the user gave.
    if (option && !option->empty())
        return *option;
    if (const auto root = environment(kLibraryRootVariable))
        return *root;
    const std::optional<fs::path> user = userLibraryRoot();
    std::error_code ec;
    if (user && fs::is_directory(*user, ec))
        return *user;
    // Also chosen when there is no home folder, because then no user library can be named.
    if (fs::is_directory(kFixedLibraryRoot, ec) || !user)
        return kFixedLibraryRoot;
    // Neither exists: the folder to make on this platform is the one to name.
    return *user;
}

void requireReadableFile(const fs::path& file, std::string_view what)
{
    std::error_code ec;
    const fs::file_status status = fs::status(file, ec);
    if (ec || !fs::exists(status))
        throw ToolError(std::string(what) + " " + file.string() + " does not exist");
    if (fs::is_directory(status))
        throw ToolError(std::string(what) + " " + file.string() + " is a folder, not a file");
    // Tested before the open below, because opening a FIFO for reading would block until a writer
    // appears.
    if (!fs::is_regular_file(status))
        throw ToolError(std::string(what) + " " + file.string() + " is not a regular file");
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        throw ToolError("cannot read " + std::string(what) + " " + file.string() + ": " + errnoText(errno));
    ::close(fd);
}

fs::path folderOf(const fs::path& file)
{
    const fs::path parent = file.parent_path();
    return parent.empty() ? fs::path(".") : parent;
}

void requireWritableFolder(const fs::path& folder)
{
    std::error_code ec;
    const fs::file_status status = fs::status(folder, ec);
    if (ec || !fs::exists(status))
        throw ToolError("output folder " + folder.string() + " does not exist");
    if (!fs::is_directory(status))
        throw ToolError("output folder " + folder.string() + " is not a folder");
    // Permission bits alone do not tell (root passes them, read-only mounts and pseudo file
    // systems refuse anyway): a file is made and removed again.
    std::string probe = (folder / ".tintwell-probe-XXXXXX").string();
    const int fd = ::mkstemp(probe.data());
    if (fd < 0)
        throw ToolError("cannot write to output folder " + folder.string() + ": " + errnoText(errno));
    ::close(fd);
    ::unlink(probe.c_str());
}

FileStamp stampOf(const fs::path& file)
{
    // Any failure of stat gives the zero stamp, not just a missing file.
    struct stat st{};
    if (::stat(file.c_str(), &st) != 0)
        return {};
    return {static_cast<unsigned long long>(st.st_ino), static_cast<long long>(st.st_mtim.tv_sec),
            static_cast<long long>(st.st_mtim.tv_nsec)};
}

PendingFile::PendingFile(fs::path target) : m_target(std::move(target))
{
    const fs::path folder = folderOf(m_target);
    requireWritableFolder(folder);
    const std::string extension = m_target.extension().string();
    // For out.exr the pattern is .out.tmp-XXXXXX.exr, with a suffix length of 4 passed to
    // mkstemps. It lies in the target's own folder because rename cannot cross file systems.
    std::string pattern = (folder / ("." + m_target.stem().string() + ".tmp-XXXXXX" + extension)).string();
    // mkstemps replaces the X characters in place, so it needs a writable, null-terminated copy.
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    const int fd = ::mkstemps(buffer.data(), static_cast<int>(extension.size()));
    if (fd < 0)
        throw ToolError("cannot create a file in " + folder.string() + ": " + errnoText(errno));
    // mkstemps makes the file private; outputs get the usual permissions, or keep the target's.
    struct stat existing{};
    // The mask 07777 drops the file type bits and keeps the permissions. For a new target under
    // umask 022 the result is 0644.
    const mode_t mode = ::stat(m_target.c_str(), &existing) == 0 ? (existing.st_mode & 07777)
                                                                  : (0666 & ~currentUmask());
    ::fchmod(fd, mode);
    ::close(fd);
    m_temp = buffer.data();
    m_tempText = m_temp.string();
    // The slot keeps a bare pointer into m_tempText, so that string must not change while
    // registered. Copying is deleted for the same reason.
    m_slot = registerPending(m_tempText.c_str());
}

PendingFile::~PendingFile()
{
    if (!m_done) {
        std::error_code ec;
        fs::remove(m_temp, ec);
    }
    // Freed after the removal, so an interrupt in between still finds the file, and before
    // m_tempText is destroyed. After a commit the temporary name is gone and unlinking it would do
    // nothing.
    unregisterPending(m_slot);
}

void removePendingFiles() noexcept
{
    for (auto& slot : s_pendingFiles)
        if (const char* path = slot.load())
            ::unlink(path);
}

void PendingFile::commit()
{
    // The data must be on disk before the rename, or a crash could leave the target's name on an
    // incomplete file. Writers must have flushed their own buffers by now, since this descriptor
    // cannot see them.
    const int fd = ::open(m_temp.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0 || ::fsync(fd) != 0) {
        // Saved first because close may overwrite errno.
        const int error = errno;
        if (fd >= 0)
            ::close(fd);
        throw ToolError("cannot write " + m_target.string() + ": " + errnoText(error));
    }
    ::close(fd);
    if (::rename(m_temp.c_str(), m_target.c_str()) != 0)
        throw ToolError("cannot write " + m_target.string() + ": " + errnoText(errno));
    // Set only after the rename, so that any earlier throw leaves the temporary file for the
    // destructor to remove.
    m_done = true;
}

void writeFileAtomically(const fs::path& target, std::string_view bytes)
{
    PendingFile pending(target);
    {
        // The inner block closes the stream before commit(). A throw inside it destroys pending,
        // which removes the temporary file and leaves the target as it was.
        std::ofstream out(pending.path(), std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        out.flush();
        if (!out)
            throw ToolError("cannot write " + target.string() + ": " + errnoText(errno));
    }
    pending.commit();
}

TempFolder::TempFolder(std::string_view prefix)
{
    std::string pattern = (fs::temp_directory_path() / (std::string(prefix) + "-XXXXXX")).string();
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (::mkdtemp(buffer.data()) == nullptr)
        throw ToolError("cannot create a temporary folder: " + errnoText(errno));
    m_path = buffer.data();
}

TempFolder::~TempFolder()
{
    // Errors are ignored because a destructor must not throw.
    std::error_code ec;
    fs::remove_all(m_path, ec);
}

} // namespace tintwell
