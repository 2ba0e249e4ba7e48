/*
 * Decides which effect bundle, library folder and data folder to use, and provides a file check
 * and a self-deleting temporary folder. Each lookup tries its sources in a fixed order, explicit
 * choices first, then installed or per-user places. Bundle lookup and the file check throw
 * SessionError with a message naming the problem, while the optional lookups return nullopt.
 */
#include "session/Locations.h"

#include "session/Errors.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <system_error>
#include <vector>

// Defined only in programs run from the build tree (src/BuildTree.cpp, the object library
// tw_build_tree): the build's bundle and kernel library. Installed programs do not link it, so no
// path of the build tree travels in them.
extern "C" const char* tw_build_tree_bundle() __attribute__((weak));
// A weak function that is not linked has a null address, so callers must compare it with nullptr
// before calling it.
extern "C" const char* tw_build_tree_kernel() __attribute__((weak));

namespace tintwell {

namespace {

bool isFile(const fs::path& p)
{
    std::error_code ec;
    return fs::is_regular_file(p, ec);
}

std::string errnoText(int error)
{
    return std::generic_category().message(error);
}

} // namespace

std::optional<std::string> environment(const char* name)
{
    const char* value = std::getenv(name);
    // A variable set to the empty string counts as unset, so callers fall through to their next
    // source.
    if (value == nullptr || *value == '\0')
        return std::nullopt;
    return std::string(value);
}

fs::path bundlePath(const fs::path& installed)
{
    // A bundle named by the variable must exist: a wrong path throws here instead of quietly
    // falling back to the installed or build-tree bundle.
    if (const auto path = environment(kBundleVariable)) {
        if (!isFile(*path))
            throw SessionError("the effect bundle " + *path + " named by " + kBundleVariable + " does not exist");
        return *path;
    }
    if (!installed.empty() && isFile(installed))
        return installed;
    if (const auto build = buildTreeBundle(); build && isFile(*build))
        return *build;
    throw SessionError(std::string("cannot find the effect bundle ") + kBundleFileName + " (build it, or set " +
                       kBundleVariable + ")");
}

std::optional<fs::path> buildTreeBundle()
{
    if (tw_build_tree_bundle == nullptr)
        return std::nullopt;
    return fs::path(tw_build_tree_bundle());
}

std::optional<fs::path> buildTreeKernel()
{
    if (tw_build_tree_kernel == nullptr)
        return std::nullopt;
    return fs::path(tw_build_tree_kernel());
}

std::optional<fs::path> dataHome()
{
    // The XDG base-directory rules: a relative XDG_DATA_HOME is ignored.
    if (const auto data = environment("XDG_DATA_HOME"); data && fs::path(*data).is_absolute())
        return fs::path(*data);
    // With HOME=/home/u and no usable XDG_DATA_HOME the result is /home/u/.local/share.
    if (const auto home = environment("HOME"))
        return fs::path(*home) / ".local" / "share";
    return std::nullopt;
}

std::optional<fs::path> userLibraryRoot()
{
    if (const auto data = dataHome())
        return *data / "tintwell" / "library";
    return std::nullopt;
}

fs::path libraryRoot(const std::optional<fs::path>& option)
{
    // The option and the variable are returned without checking that the folder exists; only the
    // two default places below are probed.
    if (option && !option->empty())
        return *option;
    if (const auto root = environment(kLibraryRootVariable))
        return *root;
    const std::optional<fs::path> user = userLibraryRoot();
    std::error_code ec;
    if (user && fs::is_directory(*user, ec))
        return *user;
    // The fixed root is also the answer when no user folder can be derived, so the dereference at
    // the end is reached only with a value.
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
        throw SessionError(std::string(what) + " " + file.string() + " does not exist");
    if (fs::is_directory(status))
        throw SessionError(std::string(what) + " " + file.string() + " is a folder, not a file");
    if (!fs::is_regular_file(status))
        throw SessionError(std::string(what) + " " + file.string() + " is not a regular file");
    // Opening the file tests the real read permission, which the status does not tell. It comes
    // after the type checks because opening a FIFO for reading would block until a writer appears.
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        throw SessionError("cannot read " + std::string(what) + " " + file.string() + ": " + errnoText(errno));
    ::close(fd);
}

TempFolder::TempFolder(std::string_view prefix)
{
    std::string pattern = (fs::temp_directory_path() / (std::string(prefix) + "-XXXXXX")).string();
    // mkdtemp replaces the six X characters in place, so it needs a writable, null-terminated
    // copy; afterwards the buffer holds the real folder name.
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (::mkdtemp(buffer.data()) == nullptr)
        throw SessionError("cannot create a temporary folder: " + errnoText(errno));
    m_path = buffer.data();
}

TempFolder::~TempFolder()
{
    // The error_code overload keeps a failed removal from throwing out of the destructor; whatever
    // could not be removed stays on disk.
    std::error_code ec;
    fs::remove_all(m_path, ec);
}

} // namespace tintwell
