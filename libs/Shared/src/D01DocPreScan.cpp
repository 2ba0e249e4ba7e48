/*
 * Scans raw document text ahead of the XML parser, once to count markup characters and once to cut
 * out bulky payload content. The cutting scan walks from one '<' to the next, keeps a stack of
 * open element names, and hands over to a stricter helper at a payload key directly under the
 * root. Cuts are gathered as ranges and the text is copied only at the end. The names on the
 * stacks are views into the caller's buffer, which must stay unchanged during the call.
 */
#include "D01DocPreScan.h"

#include "D01DocParser.h"

#include <cctype>
#include <cstring>
#include <utility>
#include <vector>

namespace kst::internal {
namespace {

// Bytes from 0x80 up are accepted without decoding, as tinyxml2 does, so names in multi-byte UTF-8
// pass.
bool isNameStart(char c)
{
    // std::isalpha is undefined for a negative char other than EOF, hence the cast.
    const auto u = static_cast<unsigned char>(c);
    return u >= 0x80 || std::isalpha(u) || c == ':' || c == '_';
}

bool isNameChar(char c)
{
    return isNameStart(c) || std::isdigit(static_cast<unsigned char>(c)) || c == '.' || c == '-';
}

// Length of the XML name starting at `pos` (0 when there is none).
std::size_t nameLength(std::string_view t, std::size_t pos)
{
    if (pos >= t.size() || !isNameStart(t[pos]))
        return 0;
    std::size_t e = pos + 1;
    while (e < t.size() && isNameChar(t[e]))
        ++e;
    return e - pos;
}

// Compares by content with the keys of the field table, so a key renamed there is still recognised
// here.
bool isPayloadKey(std::string_view name)
{
    return name == Parser::lut_field.key || name == Parser::pplut_field.key;
}

// Position of the '<' of the end tag closing a payload element whose content starts at `pos`,
// or npos. Accepts only the plain layout (text and nested elements without attributes, comments
// or other markup, a few levels deep), which the parser would accept as well.
std::size_t endOfPlainPayload(std::string_view t, std::size_t pos, std::string_view payload)
{
    // Counts the payload element itself, so at most seven further elements can be open inside it.
    constexpr std::size_t kMaxDepth = 8;
    std::vector<std::string_view> open{payload};
    while (true) {
        const void* hit = std::memchr(t.data() + pos, '<', t.size() - pos);
        if (!hit)
            return std::string_view::npos;
        const std::size_t lt = std::size_t(static_cast<const char*>(hit) - t.data());
        const bool closing = lt + 1 < t.size() && t[lt + 1] == '/';
        const std::size_t nameAt = lt + (closing ? 2 : 1);
        const std::size_t len = nameLength(t, nameAt);
        // A length of 0 covers comments, CDATA and processing instructions alike, since '!' and
        // '?' cannot start a name.
        if (len == 0)
            return std::string_view::npos;
        const std::string_view name = t.substr(nameAt, len);
        std::size_t after = nameAt + len;
        const bool selfClosing = !closing && t.substr(after, 2) == "/>";
        if (selfClosing)
            ++after;
        // With '>' required straight after the name or the slash, a tag holding an attribute or a
        // blank is refused.
        if (after >= t.size() || t[after] != '>')
            return std::string_view::npos;
        pos = after + 1;
        if (closing) {
            if (open.back() != name)
                return std::string_view::npos;
            // The payload's own name sits at the bottom of the stack, so the stack empties exactly
            // at its matching end tag. With one nested element the stack goes from one name to two
            // and back to one, and the third '<' is the position returned.
            open.pop_back();
            if (open.empty())
                return lt;
        } else if (!selfClosing) {
            if (open.size() >= kMaxDepth)
                return std::string_view::npos;
            open.push_back(name);
        }
    }
}

} // namespace

std::size_t countMarkup(std::string_view text)
{
    // An upper bound on elements and attributes together, not an exact count: an element with one
    // attribute, the text x=y and an end tag gives 4, two of each character.
    std::size_t n = 0;
    for (const char c : {'<', '='}) {
        const char* p = text.data();
        const char* const end = p + text.size();
        // When a hit is the final byte, p equals end afterwards and memchr gets a length of 0,
        // which returns null and ends the loop.
        while ((p = static_cast<const char*>(std::memchr(p, c, std::size_t(end - p)))) != nullptr) {
            ++n;
            ++p;
        }
    }
    return n;
}

std::optional<std::string> withoutPayloadContent(std::string_view t)
{
    if (std::memchr(t.data(), '\0', t.size()))
        return std::nullopt; // the parser stops at a NUL
    // Half-open ranges of content to drop, ascending and without overlap because the scan only
    // moves forward.
    std::vector<std::pair<std::size_t, std::size_t>> cuts;
    std::vector<std::string_view> open;
    std::size_t pos = 0;
    // A missing terminator gives npos, which the check at the end of the loop turns into an empty
    // result.
    const auto skipPast = [&](std::string_view terminator, std::size_t from) {
        const std::size_t e = t.find(terminator, from);
        return e == std::string_view::npos ? e : e + terminator.size();
    };
    while (true) {
        const void* hit = std::memchr(t.data() + pos, '<', t.size() - pos);
        if (!hit)
            break;
        const std::size_t lt = std::size_t(static_cast<const char*>(hit) - t.data());
        const std::string_view rest = t.substr(lt);
        // The comment and CDATA openers are tested before the general "<!", which matches them too
        // and would stop at the first '>' inside them. Each search starts behind the opener so
        // that its own characters cannot be taken for the terminator.
        if (rest.starts_with("<?"))
            pos = skipPast("?>", lt + 2);
        else if (rest.starts_with("<!--"))
            pos = skipPast("-->", lt + 4);
        else if (rest.starts_with("<![CDATA["))
            pos = skipPast("]]>", lt + 9);
        else if (rest.starts_with("<!"))
            pos = skipPast(">", lt + 2);
        else if (rest.starts_with("</")) {
            const std::size_t len = nameLength(t, lt + 2);
            std::size_t after = lt + 2 + len;
            while (after < t.size() && std::isspace(static_cast<unsigned char>(t[after])))
                ++after;
            // An end tag has to match the innermost open element; a crossed or surplus one ends
            // the scan without a result.
            if (len == 0 || after >= t.size() || t[after] != '>' || open.empty() ||
                open.back() != t.substr(lt + 2, len))
                return std::nullopt;
            open.pop_back();
            pos = after + 1;
        } else {
            const std::size_t len = nameLength(t, lt + 1);
            if (len == 0)
                return std::nullopt;
            const std::string_view name = t.substr(lt + 1, len);
            // End of the start tag; attribute values may hold '>' inside quotes.
            std::size_t e = lt + 1 + len;
            // The quote character that opened the current attribute value, or 0 outside one. The
            // other kind of quote inside a value does not end it.
            char quote = 0;
            for (; e < t.size(); ++e) {
                const char c = t[e];
                if (quote) {
                    if (c == quote)
                        quote = 0;
                } else if (c == '"' || c == '\'') {
                    quote = c;
                } else if (c == '>') {
                    break;
                }
            }
            if (e >= t.size())
                return std::nullopt;
            pos = e + 1;
            if (t[e - 1] == '/')
                continue; // empty element
            // True when '>' follows the name at once. A payload tag with attributes or blanks is
            // walked like any other element and keeps its content.
            const bool plainTag = e == lt + 1 + len;
            if (plainTag && isPayloadKey(name) && open.size() == 1 && open[0] == kRootElement) {
                const std::size_t end = endOfPlainPayload(t, pos, name);
                if (end == std::string_view::npos)
                    return std::nullopt;
                if (end > pos)
                    cuts.emplace_back(pos, end);
                // Resuming at the end tag, not past it, lets the ordinary end-tag branch pop the
                // name pushed below.
                pos = end;
            }
            open.push_back(name);
        }
        if (pos == std::string_view::npos)
            return std::nullopt;
    }
    if (cuts.empty())
        return std::nullopt;
    // Copies the pieces between the cuts. After a root tag of 8 characters and a payload tag of 6,
    // four characters of content make the cut (14, 18): 0 to 13 are kept, 14 to 17 dropped, and
    // the rest is appended after the loop.
    std::string out;
    std::size_t from = 0;
    for (const auto& [b, e] : cuts) {
        out.append(t.substr(from, b - from));
        from = e;
    }
    out.append(t.substr(from));
    return out;
}

} // namespace kst::internal
