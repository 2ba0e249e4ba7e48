/*
 * Text helpers for messages: one flattens a string to a single line, the other prints a double in
 * short form.
 */
#include "session/Errors.h"

#include <cmath>
#include <cstdio>

namespace tintwell {

std::string oneLine(std::string text)
{
    for (char& c : text)
        if (c == '\n' || c == '\r' || c == '\t')
            c = ' ';
    while (!text.empty() && text.back() == ' ')
        text.pop_back();
    return text;
}

std::string formatNumber(double value)
{
    if (std::isnan(value))
        return "nan";
    if (std::isinf(value))
        return value > 0 ? "inf" : "-inf";
    char text[32];
    // Negative zero compares equal to 0, so it prints as "0", not "-0".
    std::snprintf(text, sizeof text, "%.6g", value == 0 ? 0.0 : value);
    return text;
}

} // namespace tintwell
