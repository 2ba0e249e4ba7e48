#pragma once

// Text helpers of the image files' messages.

#include <cstddef>
#include <string>
#include <vector>

namespace tintwell {

std::string lowerCase(std::string text);
// The first line of a library's message, "unknown error" when it says nothing.
std::string firstLine(std::string text);
std::string inQuotes(const std::string& text);
// "a, b, c and 4 more" for names beyond `most`.
std::string joinNames(const std::vector<std::string>& names, std::size_t most = 6);

} // namespace tintwell
