#pragma once

// The LUT libraries of the process: each folder is scanned the first time the catalog or an
// instance names it, and its handle is shared by every instance naming it from then on, several
// folders open at once. Libraries stay open for the process, as frames keep being graded with
// them (a folder that fails to open is tried again the next time it is named).

#include "session/Engine.h"

#include <filesystem>
#include <memory>

namespace tintwell::ofx {

// The library at `root` (folders that name the same one, through links or a trailing separator,
// share it); `installedBundle` as session::engine takes it. Throws SessionError naming the folder
// or the document that stops the scan. Thread-safe.
std::shared_ptr<const Library> openLibrary(const std::filesystem::path& root,
                                           const std::filesystem::path& installedBundle);

} // namespace tintwell::ofx
