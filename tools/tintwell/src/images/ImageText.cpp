/*
 * Small string functions that put names and library messages into the form the image code shows or
 * compares.
 */
#include "images/ImageText.h"

namespace tintwell {

// Changes only A to Z, whatever the locale; bytes of accented or other non-ASCII letters stay as
// they are.
std::string lowerCase(std::string text)
{
    for (char& c : text)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return text;
}

std::string firstLine(std::string text)
{
    const auto end = text.find('\n');
    if (end != std::string::npos)
        text.resize(end);
    return text.empty() ? "unknown error" : text;
}

std::string inQuotes(const std::string& text)
{
    return "\"" + text + "\"";
}

std::string joinNames(const std::vector<std::string>& names, std::size_t most)
{
    std::string text;
    for (std::size_t i = 0; i < names.size() && i < most; ++i)
        text += (i == 0 ? "" : ", ") + names[i];
    // With the default limit, exactly six names are listed in full and a seventh gives "and 1
    // more".
    if (names.size() > most)
        text += " and " + std::to_string(names.size() - most) + " more";
    return text;
}

} // namespace tintwell
