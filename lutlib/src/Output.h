#pragma once

#include <string_view>

namespace lutlib_detail {

// Writes text to standard output as one piece (no newline added); shares Logger's lock so that
// partial messages and Logger lines never interleave mid-text. On a thread with a log route
// (tw::ScopedLogRoute) the text goes there instead, a line at a time.
void writeStdout(std::string_view text);

} // namespace lutlib_detail
