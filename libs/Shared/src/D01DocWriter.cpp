/*
 * Prints a document as XML by visiting the field table and letting overload resolution on each
 * member's type choose how the value is written. Scalars, strings and lists end in element or
 * number, and a payload becomes an element with children. Strings pass through xmlSafeText on the
 * way, which replaces what XML cannot hold. An optional without a value leaves no element. The
 * output goes to the printer the caller supplies.
 */
#include "D01DocWriter.h"

#include "D01DocParser.h"
#include "Util/Base64.h"

#include <fmt/format.h>

#include <algorithm>
#include <iterator>
#include <string>
#include <string_view>

using tinyxml2::XMLPrinter;

namespace kst::internal {
namespace {

// Text as XML 1.0 accepts it: well-formed UTF-8 of allowed characters. Anything else (control
// characters, NUL, malformed or surrogate sequences, U+FFFE/U+FFFF) becomes U+FFFD.
std::string xmlSafeText(std::string_view s)
{
    // Plain ASCII returns after one pass without decoding. 0x7F does not count as clean here, but
    // the slower loop below keeps it.
    const auto clean = [](unsigned char c) { return c >= 0x20 && c < 0x7F; };
    if (std::all_of(s.begin(), s.end(), [&](char c) {
            const auto u = static_cast<unsigned char>(c);
            return clean(u) || u == '\t' || u == '\n' || u == '\r';
        }))
        return std::string(s);

    std::string out;
    out.reserve(s.size() + 8);
    constexpr std::string_view kReplacement = "\xEF\xBF\xBD";
    std::size_t i = 0;
    while (i < s.size()) {
        const auto c = static_cast<unsigned char>(s[i]);
        if (c < 0x80) {
            if (c >= 0x20 || c == '\t' || c == '\n' || c == '\r')
                out.push_back(char(c));
            else
                out.append(kReplacement);
            ++i;
            continue;
        }
        std::size_t len = 0;
        char32_t cp = 0;
        // The lead byte gives the length and the top bits of the code point. C0, C1, F5 to FF and
        // stray continuation bytes match no range, so len stays 0 and they are replaced.
        if (c >= 0xC2 && c <= 0xDF) {
            len = 2;
            cp = c & 0x1F;
        } else if (c >= 0xE0 && c <= 0xEF) {
            len = 3;
            cp = c & 0x0F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            len = 4;
            cp = c & 0x07;
        }
        // Checking the length first keeps the loop from reading past the end when the text stops
        // in the middle of a sequence.
        bool ok = len != 0 && i + len <= s.size();
        // Each continuation byte adds six bits: E2 82 AC goes from 0x2 to 0x82 to 0x20AC, which is
        // at least 0x800 and is copied unchanged.
        for (std::size_t k = 1; ok && k < len; ++k) {
            const auto cc = static_cast<unsigned char>(s[i + k]);
            ok = (cc & 0xC0) == 0x80;
            cp = (cp << 6) | (cc & 0x3F);
        }
        // Reject overlong forms, surrogates and values above U+10FFFF byte by byte; a well-formed
        // sequence of a non-character XML excludes (U+FFFE, U+FFFF) becomes one U+FFFD.
        if (ok) {
            const char32_t minimum = len == 2 ? 0x80 : len == 3 ? 0x800 : 0x10000;
            ok = cp >= minimum && cp <= 0x10FFFF && !(cp >= 0xD800 && cp <= 0xDFFF);
        }
        if (ok) {
            if (cp == 0xFFFE || cp == 0xFFFF)
                out.append(kReplacement);
            else
                out.append(s.substr(i, len));
            i += len;
        } else {
            out.append(kReplacement);
            // Moves on by one byte only, so a valid character right after the bad byte is still
            // found. ED A0 80 decodes to the surrogate U+D800 and ends as three replacements.
            ++i;
        }
    }
    return out;
}

void element(XMLPrinter& p, const char* key, std::string_view value)
{
    p.OpenElement(key);
    // PushText takes a NUL-terminated string. Embedded NULs have been replaced by then, so the
    // text is not cut short.
    p.PushText(xmlSafeText(value).c_str());
    p.CloseElement();
}

// Five significant digits, shortest of fixed or exponent form, trailing zeros dropped.
template <typename N>
void number(XMLPrinter& p, const char* key, N v)
{
    fmt::memory_buffer buf;
    // 1.0 becomes 1, 0.123456 becomes 0.12346 and 123456 becomes 1.2346e+05, so a value with more
    // digits does not read back exactly.
    fmt::format_to(std::back_inserter(buf), "{:.5g}", v);
    // A fmt buffer is not terminated by itself, and PushText needs a C string.
    buf.push_back('\0');
    p.OpenElement(key);
    p.PushText(buf.data());
    p.CloseElement();
}

void write(XMLPrinter& p, const char* key, bool v) { element(p, key, v ? "1" : "0"); }
void write(XMLPrinter& p, const char* key, double v) { number(p, key, v); }
void write(XMLPrinter& p, const char* key, float v) { number(p, key, v); }
void write(XMLPrinter& p, const char* key, D01DocIntent v)
{
    // The enumerator's number goes into the file, so renumbering the enum would change the meaning
    // of saved documents.
    element(p, key, fmt::format("{}", static_cast<std::int32_t>(v)));
}
void write(XMLPrinter& p, const char* key, const std::string& v) { element(p, key, v); }
void write(XMLPrinter& p, const char* key, const std::optional<std::string>& v)
{
    if (v)
        element(p, key, *v);
}
void write(XMLPrinter& p, const char* key, const std::vector<std::string>& v)
{
    element(p, key, join_string(v, ","));
}
void write(XMLPrinter& p, const char* key, const std::optional<bool>& v)
{
    if (v)
        write(p, key, *v);
}
void write(XMLPrinter& p, const char* key, const std::optional<float>& v)
{
    if (v)
        number(p, key, *v);
}
void write(XMLPrinter& p, const char* key, const Bytes& v)
{
    if (v)
        element(p, key, base64encode(*v));
}
// From the stored compressed bytes, never recompressed; a payload not loaded is not written.
void write(XMLPrinter& p, const char* key, const Payload& v)
{
    if (!v.value)
        return;
    const D01CompressedLUT& lut = *v.value;
    // The children carry no attributes and lie one level deep, a layout the pre-scan is able to
    // skip.
    p.OpenElement(key);
    element(p, "XL_ND", fmt::format("{}", lut.dimensions));
    element(p, "XL_S", fmt::format("{}", lut.size));
    element(p, "XL_C", fmt::format("{}", toFileCode(lut.algorithm)));
    element(p, "XL_TW", base64encode(lut.compressed));
    p.CloseElement();
}

} // namespace

void exportDoc(D01Doc& doc, XMLPrinter& p)
{
    // Changes host in the caller's document, not just in the output, and has to happen before the
    // table is visited for the new value to be printed.
    if (D01Doc::exportHostInfoString)
        doc.host = D01Doc::exportHostInfoString;
    p.PushDeclaration("xml version=\"1.0\" encoding=\"UTF-8\"");
    p.OpenElement(kRootElement);
    tuple_for_each(Parser::xml_fields, [&](const auto& f) {
        // Goes through the accessor and not get_lazy_field, so exporting does not load a deferred
        // payload; a caller that wants it in the output has to load it first.
        write(p, f.key, f.accessor(doc));
        return true;
    });
    p.CloseElement();
}

} // namespace kst::internal
