/*
 * Finds the tool's installed files from the running executable's location and puts output files in
 * place through registered temporaries. Each path lookup builds on the one before it, and an empty
 * path passes through when the executable cannot be told. A PendingFile checks the target's
 * folder, opens its temporary and publishes that name in a fixed table of atomic pointers, which
 * removePendingFiles() walks without a lock. Callers fill path() and then call commit();
 * writeFileAtomically() runs that whole sequence for bytes in memory.
 */
#include "common/Locations.h"

#include "common/Errors.h"
#include "farm/CheckedFiles.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <system_error>
#include <vector>

namespace tintwell {

namespace {

bool isFile(const fs::path& p)
{
    std::error_code ec;
    return fs::is_regular_file(p, ec);
}

// Temporary files being written, for the interrupt handler. Slots hold pointers to texts owned by
// live PendingFile objects; a file whose slot could not be had is only cleaned up normally.
constexpr std::size_t kPendingSlots = 256;
std::atomic<const char*> s_pendingFiles[kPendingSlots];

int registerPending(const char* path)
{
    for (std::size_t i = 0; i < kPendingSlots; ++i) {
        const char* expected = nullptr;
        // The exchange succeeds only while the slot is still null, so two threads cannot claim the
        // same one.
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

std::string errnoText(int error)
{
    return std::generic_category().message(error);
}

} // namespace

fs::path executableFolder()
{
    std::error_code ec;
    const fs::path self = fs::read_symlink("/proc/self/exe", ec);
    return ec ? fs::path() : self.parent_path();
}

fs::path installedFolder()
{
    const fs::path folder = executableFolder();
    // An executable at /opt/x/bin/tool gives /opt/x/lib/tintwell.
    return folder.empty() ? fs::path() : folder.parent_path() / "lib" / "tintwell";
}

fs::path installedBundle()
{
    const fs::path folder = installedFolder();
    return folder.empty() ? fs::path() : folder / kBundleFileName;
}

std::optional<fs::path> kernelLibraryPath()
{
    // A set variable decides alone: if it names no regular file the result is nothing, without
    // trying the installed or build library.
    if (const auto path = environment(kKernelVariable))
        return isFile(*path) ? std::optional<fs::path>(*path) : std::nullopt;
    if (const fs::path folder = installedFolder(); !folder.empty() && isFile(folder / kKernelFileName))
        return folder / kKernelFileName;
    if (const auto build = buildTreeKernel(); build && isFile(*build))
        return build;
    return std::nullopt;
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
    // mkstemp replaces the X's inside the string itself, so the unlink below gets the name
    // actually created.
    const int fd = ::mkstemp(probe.data());
    if (fd < 0)
        throw ToolError("cannot write to output folder " + folder.string() + ": " + errnoText(errno));
    ::close(fd);
    ::unlink(probe.c_str());
}

PendingFile::PendingFile(fs::path target) : m_target(std::move(target))
{
    requireWritableFolder(folderOf(m_target));
    std::error_code ec;
    m_file.emplace(m_target, ec, kst::AtomicFile::Naming::KeepExtension);
    if (ec)
        throw ToolError("cannot write " + m_target.string() + ": " + ec.message());
    // The slot keeps a raw pointer into this string, so the string must stay unchanged while
    // registered.
    m_tempText = m_file->path().string();
    m_slot = registerPending(m_tempText.c_str());
}

PendingFile::~PendingFile()
{
    // The file is let go before its slot is cleared, so an interrupt in between still finds the
    // name. m_tempText outlives both, as members are destroyed after this body.
    m_file.reset();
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
    if (const std::error_code ec = m_file->commit())
        throw ToolError("cannot write " + m_target.string() + ": " + ec.message());
}

void writeFileAtomically(const fs::path& target, std::string_view bytes)
{
    PendingFile pending(target);
    {
        // write() reports success even after a disk error, so finish() must be asked before
        // commit() replaces the target.
        CheckedOutput file(pending.path());
        file.write(bytes.data(), bytes.size());
        if (const std::error_code ec = file.finish())
            throw ToolError("cannot write " + target.string() + ": " + ec.message());
    }
    pending.commit();
}

} // namespace tintwell
