// Scans of a look document's text before it is parsed: the markup bound, and the cut of the
// payloads' content for reads that defer them.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace kst::internal {

// Occurrences of '<' and '='. memchr skips the long runs of base64 text quickly.
std::size_t countMarkup(std::string_view text);

// For reads that defer the payloads: the text without the content of the XLK3 and XPLK3
// children of a top-level d01Doc (the elements themselves stay, empty), so that the parser does
// not walk megabytes of base64 it will not use. Empty when nothing is cut or when the text has
// any construct this scan does not follow exactly like the parser; the text is then parsed as
// it is, so results never differ from a full parse.
std::optional<std::string> withoutPayloadContent(std::string_view t);

} // namespace kst::internal
