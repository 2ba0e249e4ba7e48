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

// True when a and b have the same length and equal bytes after ASCII upper case is lowered.
bool EqualsIgnoringAsciiCase(std::string_view a, std::string_view b);

// text without its leading and trailing blanks (spaces and tabs).
std::string_view TrimBlanks(std::string_view text);

} // namespace kst
