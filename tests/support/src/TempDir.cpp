/*
 * Gives each test a folder of its own, on disk or in memory, and clears it away afterwards. The
 * constructor picks the base folder and lets mkdtemp create a unique name below it; the destructor
 * first unlocks the tree, then deletes it.
 */
#include "twtest/TempDir.h"

#include <stdexcept>
#include <string>
#include <system_error>

#include <stdlib.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace twtest {

namespace {

fs::path baseFolder(TempDir::Storage storage)
{
    if (storage == TempDir::Storage::Memory) {
        std::error_code ec;
        const fs::path shm = "/dev/shm";
        if (fs::is_directory(shm, ec) && ::access(shm.c_str(), W_OK) == 0)
            return shm;
    }
    return fs::temp_directory_path();
}

}  // namespace

TempDir::TempDir(Storage storage)
{
    std::string pattern = (baseFolder(storage) / "tw-test-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr)
        throw std::runtime_error("cannot create a temporary folder below " + baseFolder(storage).string());
    // Resolves symbolic links in the base path, so that tests can compare this path with canonical
    // ones.
    m_path = fs::canonical(pattern);
}

TempDir::~TempDir()
{
    // Owner permissions come back on every folder before it is entered, so that remove_all can
    // empty folders a test locked.
    std::error_code ec;
    // The walk below visits only what is inside the folder, so the folder itself is unlocked
    // first.
    fs::permissions(m_path, fs::perms::owner_all, fs::perm_options::add, ec);
    std::error_code walk;
    for (fs::recursive_directory_iterator it(m_path, fs::directory_options::skip_permission_denied, walk), end;
         !walk && it != end; it.increment(walk)) {
        // is_directory follows links, so without the symlink test a link could change the
        // permissions of a folder outside this one.
        if (it->is_directory(ec) && !it->is_symlink(ec))
            fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
    }
    fs::remove_all(m_path, ec);
}

}  // namespace twtest
