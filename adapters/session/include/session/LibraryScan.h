#pragma once

// Why a library's scan failed, in words a colourist can act on: the scan stops at the first
// folder or look document it cannot read, and its own text does not say how to recover.

#include <exception>
#include <filesystem>
#include <string>

namespace tintwell {

// Why the library scan of `root` failed with `failure`, in one line: the folder or the document
// that stops it (a Mac's "._" sidecar file named as such) and how to recover.
std::string libraryScanProblem(const std::filesystem::path& root, const std::exception& failure);

} // namespace tintwell
