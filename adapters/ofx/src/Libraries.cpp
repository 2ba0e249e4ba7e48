#include "ofxplugin/Libraries.h"

#include <map>
#include <mutex>
#include <system_error>

namespace tintwell::ofx {

namespace {

namespace fs = std::filesystem;

struct Cache {
    std::mutex mutex;  // held for a scan, so that a folder is scanned once
    std::map<fs::path, std::shared_ptr<const Library>> byFolder;
};

fs::path folderKey(const fs::path& root)
{
    std::error_code ec;
    const fs::path resolved = fs::weakly_canonical(root, ec);
    return ec ? root.lexically_normal() : resolved;
}

} // namespace

std::shared_ptr<const Library> openLibrary(const fs::path& root, const fs::path& installedBundle)
{
    // Never destroyed: renders on the host's threads may outlast static destruction.
    static Cache* const cache = new Cache;
    const fs::path key = folderKey(root);
    const std::lock_guard lock(cache->mutex);
    std::shared_ptr<const Library>& library = cache->byFolder[key];
    if (!library) {
        try {
            library = Library::open(root, installedBundle);
        } catch (...) {
            cache->byFolder.erase(key);
            throw;
        }
    }
    return library;
}

} // namespace tintwell::ofx
