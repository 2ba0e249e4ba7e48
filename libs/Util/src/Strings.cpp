/*
 * Plain string helpers that work byte by byte and ignore the locale.
 */
#include "Util/Strings.h"

#include <algorithm>

namespace kst {

std::vector<std::string_view> SplitByAnyChar(std::string_view text, std::string_view delimiters)
{
    std::vector<std::string_view> pieces;
    if (delimiters.empty()) {
        pieces.reserve(text.size());
        for (std::size_t i = 0; i < text.size(); ++i)
            pieces.push_back(text.substr(i, 1));
        return pieces;
    }
    std::size_t pos = 0;
    while (pos < text.size()) {
        const auto begin = text.find_first_not_of(delimiters, pos);
        if (begin == std::string_view::npos)
            break;
        // With no further delimiter, end is npos: substr then takes the rest and the loop
        // condition fails. "a,,b" split at "," gives "a", then begins again at 3 and gives "b".
        const auto end = text.find_first_of(delimiters, begin);
        pieces.push_back(text.substr(begin, end == std::string_view::npos ? end : end - begin));
        pos = end;
    }
    return pieces;
}

std::string ReplaceChars(std::string text, const std::string& from, const std::string& to)
{
    if (from.empty())
        return text;
    // Resuming after the inserted text keeps the loop finite when to contains from. Text joined by
    // a removal is not rescanned either: "aabb" without "ab" leaves "ab".
    for (auto pos = text.find(from); pos != std::string::npos;
         pos = text.find(from, pos + to.size()))
        text.replace(pos, from.size(), to);
    return text;
}

bool EqualsIgnoringAsciiCase(std::string_view a, std::string_view b)
{
    const auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; };
    // The sizes must be compared first, since this std::equal reads as many characters of b as a
    // has.
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [&](char x, char y) { return lower(x) == lower(y); });
}

std::string_view TrimBlanks(std::string_view text)
{
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t'))
        text.remove_suffix(1);
    return text;
}

} // namespace kst
