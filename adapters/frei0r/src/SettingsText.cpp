/*
 * Splits the settings text at the separator, trims blanks around each item, drops empty ones and
 * decodes %XX. Decoding comes last, so an encoded separator or blank stays part of its item.
 */
#include "frei0rmodule/SettingsText.h"

#include "session/Errors.h"

namespace tintwell::frei0r {

namespace {

int hexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

bool isBlank(char c)
{
    return c == ' ' || c == '\t';
}

std::string decode(std::string_view item)
{
    std::string text;
    text.reserve(item.size());
    for (std::size_t i = 0; i < item.size(); ++i) {
        if (item[i] != '%') {
            text += item[i];
            continue;
        }
        // A digit beyond the end counts as -1, so "5%" and "5%2" both throw.
        const int high = i + 1 < item.size() ? hexDigit(item[i + 1]) : -1;
        const int low = i + 2 < item.size() ? hexDigit(item[i + 2]) : -1;
        if (high < 0 || low < 0)
            throw SessionError("settings item \"" + std::string(item) +
                               "\" has a '%' without two hexadecimal digits (write %25 for '%')");
        // "%41" gives 4 * 16 + 1 = 65, 'A'; the loop's own increment steps over the third
        // character.
        text += static_cast<char>(high * 16 + low);
        i += 2;
    }
    return text;
}

} // namespace

std::vector<std::string> splitSettings(std::string_view text)
{
    std::vector<std::string> items;
    while (!text.empty()) {
        const std::size_t end = text.find(kSettingsSeparator);
        std::string_view item = text.substr(0, end);
        // After the last item the rest becomes empty, which ends the loop.
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        while (!item.empty() && isBlank(item.front()))
            item.remove_prefix(1);
        while (!item.empty() && isBlank(item.back()))
            item.remove_suffix(1);
        if (!item.empty())
            items.push_back(decode(item));
    }
    return items;
}

} // namespace tintwell::frei0r
