#pragma once

// The text of the module's "settings" parameter: NAME=VALUE items, read with the tool's --set rules
// (session/Settings.h), joined by '&' as in the query of a web address. The separator needs no
// escaping in FFmpeg's filter graphs (which split at ',', ';', ':', '|' and quotes), nor in MLT or
// GStreamer properties. '%' and two hexadecimal digits stand for that byte ("%26" for '&', "%25"
// for '%'), so every name and value can be written. Blanks around items go; empty items are
// skipped.

#include <string>
#include <string_view>
#include <vector>

namespace tintwell::frei0r {

inline constexpr char kSettingsSeparator = '&';

// The items of `text`, escapes decoded. Throws SessionError for a '%' without two hexadecimal
// digits.
std::vector<std::string> splitSettings(std::string_view text);

} // namespace tintwell::frei0r
