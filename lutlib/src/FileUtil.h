#pragma once

#include <functional>
#include <ostream>
#include <string>

namespace lutlib_detail {

// Replaces path atomically (kst::AtomicFile) with what writer puts into the stream. False, with
// "Could not open file <path> for writing (<reason>)" or "Could not write file <path> (<reason>)"
// on standard output, when the file cannot be created or written; the target is then untouched.
bool writeFileFromStream(const std::string& path, const std::function<void(std::ostream&)>& writer);

} // namespace lutlib_detail
