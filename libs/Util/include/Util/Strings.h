#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace kst {

// The maximal runs of characters of text not in delimiters, in order; never an empty piece.
// With empty delimiters every character is a piece of its own. The pieces view into text.
std::vector<std::string_view> SplitByAnyChar(std::string_view text, std::string_view delimiters);

// Replaces every occurrence of from by to, left to right, resuming after the inserted text
// (a replacement containing from is not replaced again). An empty from leaves text unchanged.
std::string ReplaceChars(std::string text, const std::string& from, const std::string& to);

} // namespace kst
