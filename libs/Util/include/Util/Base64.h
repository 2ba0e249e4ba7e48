#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <vector>

namespace kst {

// Standard alphabet with "=" padding, in lines of 76 characters each followed by a line feed.
// A line feed also follows the last group when the length is a multiple of 3 (so an empty input
// gives "\n" and a multiple of 57 ends with two line feeds); otherwise the final padded group
// ends the text. Inputs above 0x5fffffff bytes are a hard assertion failure.
std::string base64encode(std::span<const std::byte> data);
std::string base64encode(const std::vector<std::byte>& data);

// Reads up to the end or the first NUL, skipping every character outside the alphabet ("=",
// whitespace, anything else). Leftovers at the end: 2 characters give 1 byte, 3 give 2, 1 none.
std::vector<std::byte> base64decode(const std::string& text);

} // namespace kst
