#pragma once

#include <functional>
#include <ostream>
#include <string>

namespace lutlib_detail {

// Writes a file through a temporary file in the same folder, flushed to disk and renamed over
// path, so readers never see a partial file. False (with a message on standard output) when the
// temporary file cannot be created or written; the target is then untouched.
bool writeFileAtomically(const std::string& path, const std::function<void(std::ostream&)>& writer);

} // namespace lutlib_detail
