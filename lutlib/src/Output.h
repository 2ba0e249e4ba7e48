#pragma once

#include <string_view>

namespace lutlib_detail {

// Writes text to standard output as one piece (no newline added); shares Logger's lock so that
// partial messages and Logger lines never interleave mid-text.
void writeStdout(std::string_view text);

} // namespace lutlib_detail
