#include "Shared/D01Doc.h"

#include "Shared/Hash.h"
#include "Util/AtomicFile.h"
#include "Util/Base64.h"
#include "Util/Filesystem.h"
#include "Util/Strings.h"
#include "Util/UUID.h"

#include <fmt/format.h>
#include <spdlog/spdlog.h>
#include <tinyxml2.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <system_error>
#include <tuple>

#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;
using tinyxml2::XMLDocument;
using tinyxml2::XMLElement;
using tinyxml2::XMLError;
using tinyxml2::XMLPrinter;

namespace kst {

std::optional<std::string> D01Doc::exportHostInfoString;

namespace {

constexpr const char* kRootElement = "d01Doc";

// Refusal limits for hostile input. A real document is a few MiB (two 65-point payloads in
// base64) with about a hundred elements and no attributes.
constexpr std::size_t kMaxFileSize = std::size_t(256) << 20;
// Bound on '<' plus '=' characters: every element, comment or text node needs a '<' and every
// attribute a '=', so this caps the parser's node allocations well below the file size.
constexpr std::size_t kMaxMarkupCount = 200000;

// Occurrences of '<' and '='. memchr skips the long runs of base64 text quickly.
std::size_t countMarkup(std::string_view text)
{
    std::size_t n = 0;
    for (const char c : {'<', '='}) {
        const char* p = text.data();
        const char* const end = p + text.size();
        while ((p = static_cast<const char*>(std::memchr(p, c, std::size_t(end - p)))) != nullptr) {
            ++n;
            ++p;
        }
    }
    return n;
}

bool isNameStart(char c)
{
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

bool isPayloadKey(std::string_view name) { return name == "XLK3" || name == "XPLK3"; }

// Position of the '<' of the end tag closing a payload element whose content starts at `pos`,
// or npos. Accepts only the plain layout (text and nested elements without attributes, comments
// or other markup, a few levels deep), which the parser would accept as well.
std::size_t endOfPlainPayload(std::string_view t, std::size_t pos, std::string_view payload)
{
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
        if (len == 0)
            return std::string_view::npos;
        const std::string_view name = t.substr(nameAt, len);
        std::size_t after = nameAt + len;
        const bool selfClosing = !closing && t.substr(after, 2) == "/>";
        if (selfClosing)
            ++after;
        if (after >= t.size() || t[after] != '>')
            return std::string_view::npos;
        pos = after + 1;
        if (closing) {
            if (open.back() != name)
                return std::string_view::npos;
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

// For reads that defer the payloads: the text without the content of the XLK3 and XPLK3
// children of a top-level d01Doc (the elements themselves stay, empty), so that the parser does
// not walk megabytes of base64 it will not use. Empty when nothing is cut or when the text has
// any construct this scan does not follow exactly like the parser; the text is then parsed as
// it is, so results never differ from a full parse.
std::optional<std::string> withoutPayloadContent(std::string_view t)
{
    if (std::memchr(t.data(), '\0', t.size()))
        return std::nullopt; // the parser stops at a NUL
    std::vector<std::pair<std::size_t, std::size_t>> cuts;
    std::vector<std::string_view> open;
    std::size_t pos = 0;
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
            const bool plainTag = e == lt + 1 + len;
            if (plainTag && isPayloadKey(name) && open.size() == 1 && open[0] == kRootElement) {
                const std::size_t end = endOfPlainPayload(t, pos, name);
                if (end == std::string_view::npos)
                    return std::nullopt;
                if (end > pos)
                    cuts.emplace_back(pos, end);
                pos = end;
            }
            open.push_back(name);
        }
        if (pos == std::string_view::npos)
            return std::nullopt;
    }
    if (cuts.empty())
        return std::nullopt;
    std::string out;
    std::size_t from = 0;
    for (const auto& [b, e] : cuts) {
        out.append(t.substr(from, b - from));
        from = e;
    }
    out.append(t.substr(from));
    return out;
}

// Reads a whole file with the size limit, then parses it with the document settings (entities
// processed, white space preserved), without the payload content when `skipPayloadContent`.
// Returns the error text on failure. `caller` names the function in the close-failure log line.
std::optional<std::string> loadXml(const fs::path& file, XMLDocument& doc, const char* caller,
                                   bool skipPayloadContent)
{
    std::FILE* f = std::fopen(file.c_str(), "rb");
    if (!f)
        return std::string("Failed to open file");
    // Uninitialised buffer: it is overwritten by the read.
    std::unique_ptr<char[]> buffer;
    std::size_t capacity = 0;
    std::size_t used = 0;
    std::optional<std::string> error;
    struct stat st{};
    if (::fstat(::fileno(f), &st) != 0 || S_ISDIR(st.st_mode)) {
        error = "Failed to open file";
    } else if (S_ISREG(st.st_mode) && std::uint64_t(st.st_size) > kMaxFileSize) {
        error = fmt::format("File is larger than the 256 MiB limit of look documents: {}",
                            to_string(file));
    } else {
        // One read of the announced size, then bounded reads for anything beyond it (files that
        // grow meanwhile, non-regular files without a size).
        capacity = S_ISREG(st.st_mode) ? std::size_t(st.st_size) + 1 : std::size_t(1) << 16;
        buffer = std::make_unique_for_overwrite<char[]>(capacity);
        while (true) {
            used += std::fread(buffer.get() + used, 1, capacity - used, f);
            if (used > kMaxFileSize) {
                error = fmt::format("File is larger than the 256 MiB limit of look documents: {}",
                                    to_string(file));
                break;
            }
            if (used < capacity) {
                if (std::ferror(f))
                    error = fmt::format("Failed to read file {}", to_string(file));
                break;
            }
            const std::size_t grown = std::min(capacity * 2, kMaxFileSize + 1);
            auto bigger = std::make_unique_for_overwrite<char[]>(grown);
            std::memcpy(bigger.get(), buffer.get(), used);
            buffer = std::move(bigger);
            capacity = grown;
        }
    }
    if (std::fclose(f) != 0)
        spdlog::error("Failed to close file in function {}, {}", caller, to_string(file));
    if (error)
        return error;

    const std::string_view text(buffer.get(), used);
    if (countMarkup(text) > kMaxMarkupCount)
        return fmt::format("Too many XML nodes (more than {}) in {}", kMaxMarkupCount, to_string(file));

    // Nesting depth is bounded by the parser (TINYXML2_MAX_ELEMENT_DEPTH); it never expands
    // entities other than the predefined and numeric ones.
    const std::optional<std::string> reduced =
        skipPayloadContent ? withoutPayloadContent(text) : std::nullopt;
    const std::string_view parsed = reduced ? std::string_view(*reduced) : text;
    if (const XMLError e = doc.Parse(parsed.data(), parsed.size()); e != tinyxml2::XML_SUCCESS)
        return std::string(XMLDocument::ErrorIDToName(e));
    return std::nullopt;
}

// Text as XML 1.0 accepts it: well-formed UTF-8 of allowed characters. Anything else (control
// characters, NUL, malformed or surrogate sequences, U+FFFE/U+FFFF) becomes U+FFFD.
std::string xmlSafeText(std::string_view s)
{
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
        bool ok = len != 0 && i + len <= s.size();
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
            ++i;
        }
    }
    return out;
}

// The XML printer, writing each carriage return of element text as the character reference
// "&#13;": XML readers turn a raw one (alone or before a line feed) into a line feed, so a note
// written raw would not read back as it was. The layout itself never holds one.
class DocPrinter final : public XMLPrinter
{
protected:
    void Write(const char* data, size_t size) override
    {
        const char* const end = data + size;
        while (data < end) {
            const auto* cr = static_cast<const char*>(std::memchr(data, '\r', std::size_t(end - data)));
            if (cr == nullptr) {
                XMLPrinter::Write(data, std::size_t(end - data));
                return;
            }
            XMLPrinter::Write(data, std::size_t(cr - data));
            XMLPrinter::Write("&#13;", 5);
            data = cr + 1;
        }
    }
    void Putc(char c) override
    {
        if (c == '\r')
            XMLPrinter::Write("&#13;", 5);
        else
            XMLPrinter::Putc(c);
    }
};

} // namespace

namespace internal {

// One entry of the field table: the element name and the member it maps to.
template <typename T>
struct field
{
    const char* key;
    T& (*accessor)(D01Doc&);
};

using Bytes = std::optional<std::vector<std::byte>>;
using Payload = lazy_field<D01CompressedLUT>;

template <typename Tuple, typename F>
bool tuple_for_each(const Tuple& t, F&& f)
{
    return std::apply([&f](const auto&... x) { return (f(x) && ...); }, t);
}

#define KST_FIELD(T, key, member) field<T>{key, [](D01Doc& d) -> T& { return d.member; }}

struct Parser
{
    static constexpr field<Bytes> album_cover_field = KST_FIELD(Bytes, "XAK2", albumCover_);
    static constexpr field<Payload> pplut_field = KST_FIELD(Payload, "XPLK3", preProcessLUT_);
    static constexpr field<Payload> lut_field = KST_FIELD(Payload, "XLK3", lut_);
    static constexpr field<std::optional<bool>> is_fav_field =
        KST_FIELD(std::optional<bool>, "FAV", favourite);
    static constexpr field<std::optional<std::string>> library_field =
        KST_FIELD(std::optional<std::string>, "LIB", library);
    static constexpr field<std::optional<float>> tw_blend_field =
        KST_FIELD(std::optional<float>, "TW_BLEND", twBlend);
    static constexpr field<std::optional<std::string>> project_owner_field =
        KST_FIELD(std::optional<std::string>, "PROJ", projectOwner);
    static constexpr field<std::optional<bool>> project_visible_to_other_field =
        KST_FIELD(std::optional<bool>, "VISTOALL", projectVisibleToOther);
    static constexpr field<std::optional<std::string>> reference_field =
        KST_FIELD(std::optional<std::string>, "XREF", refDataString_);

    // File order of the elements; reading and writing both visit it front to back.
    static constexpr auto xml_fields = std::make_tuple(
        KST_FIELD(bool, "MWTW", madeWithTintwell),
        KST_FIELD(std::string, "NAME", name),
        KST_FIELD(std::string, "UID", uid),
        KST_FIELD(std::optional<std::string>, "HOST", host),
        KST_FIELD(bool, "ARW", arw),
        KST_FIELD(std::string, "NOTE", note),
        KST_FIELD(D01DocIntent, "INTENT", intent),
        KST_FIELD(std::vector<std::string>, "TAGS", tags),
        KST_FIELD(std::vector<std::string>, "CATS", categories),
        KST_FIELD(bool, "PRPR_F", twParams_.preProcess.enabled),
        KST_FIELD(double, "PRPR_M", twParams_.preProcess.mix),
        KST_FIELD(bool, "CRNCH_F", twParams_.crunchEnabled),
        KST_FIELD(double, "CRNCH", twParams_.crunch),
        KST_FIELD(bool, "MOD_F", twParams_.lggEnabled),
        KST_FIELD(float, "OFF_R", twParams_.cdl.plo.r),
        KST_FIELD(float, "OFF_G", twParams_.cdl.plo.g),
        KST_FIELD(float, "OFF_B", twParams_.cdl.plo.b),
        KST_FIELD(float, "OFF_C", twParams_.cdl.plo.c),
        KST_FIELD(float, "OFF_M", twParams_.cdl.plo.m),
        KST_FIELD(float, "OFF_Y", twParams_.cdl.plo.y),
        KST_FIELD(double, "LIFT_MASTER", twParams_.lift.master),
        KST_FIELD(float, "LIFT_R", twParams_.lift.channels.r),
        KST_FIELD(float, "LIFT_G", twParams_.lift.channels.g),
        KST_FIELD(float, "LIFT_B", twParams_.lift.channels.b),
        KST_FIELD(float, "LIFT_C", twParams_.lift.channels.c),
        KST_FIELD(float, "LIFT_M", twParams_.lift.channels.m),
        KST_FIELD(float, "LIFT_Y", twParams_.lift.channels.y),
        KST_FIELD(double, "GAMMA_MASTER", twParams_.gamma.master),
        KST_FIELD(float, "GAMMA_R", twParams_.gamma.channels.r),
        KST_FIELD(float, "GAMMA_G", twParams_.gamma.channels.g),
        KST_FIELD(float, "GAMMA_B", twParams_.gamma.channels.b),
        KST_FIELD(float, "GAMMA_C", twParams_.gamma.channels.c),
        KST_FIELD(float, "GAMMA_M", twParams_.gamma.channels.m),
        KST_FIELD(float, "GAMMA_Y", twParams_.gamma.channels.y),
        KST_FIELD(double, "GAIN_MASTER", twParams_.gain.master),
        KST_FIELD(float, "GAIN_R", twParams_.gain.channels.r),
        KST_FIELD(float, "GAIN_G", twParams_.gain.channels.g),
        KST_FIELD(float, "GAIN_B", twParams_.gain.channels.b),
        KST_FIELD(float, "GAIN_C", twParams_.gain.channels.c),
        KST_FIELD(float, "GAIN_M", twParams_.gain.channels.m),
        KST_FIELD(float, "GAIN_Y", twParams_.gain.channels.y),
        KST_FIELD(bool, "OFF_RGB_F", twParams_.printerLightsEnabled),
        KST_FIELD(double, "OFF_RGB", twParams_.cdl.plo.l),
        KST_FIELD(bool, "CONTRAST_F", twParams_.cdlContrastEnabled),
        KST_FIELD(double, "CONTRAST", twParams_.cdl.con),
        KST_FIELD(double, "PIVOT", twParams_.cdl.piv),
        KST_FIELD(bool, "PIVOT_F", twParams_.cdlPivotEnabled),
        KST_FIELD(bool, "TMP_F", twParams_.temperatureEnabled),
        KST_FIELD(double, "TMP", twParams_.temperature),
        KST_FIELD(bool, "PP_F", twParams_.pushPullEnabled),
        KST_FIELD(double, "PP", twParams_.pushPull),
        KST_FIELD(bool, "SUB_F", twParams_.subtractiveEnabled),
        KST_FIELD(double, "SUB_C", twParams_.subtractive.cyan),
        KST_FIELD(double, "SUB_M", twParams_.subtractive.magenta),
        KST_FIELD(double, "SUB_Y", twParams_.subtractive.yellow),
        KST_FIELD(bool, "SAT_F", twParams_.saturationEnabled),
        KST_FIELD(double, "SAT", twParams_.saturation),
        KST_FIELD(bool, "N_F", twParams_.negative.enabled),
        KST_FIELD(std::optional<std::string>, "N_G_N", twParams_.negative.uid),
        KST_FIELD(double, "N_G_M", twParams_.negative.mix),
        KST_FIELD(bool, "P_C_F", twParams_.printContrast.enabled),
        KST_FIELD(std::optional<std::string>, "P_C_N", twParams_.printContrast.uid),
        KST_FIELD(double, "P_C_M", twParams_.printContrast.mix),
        KST_FIELD(bool, "P_G_F", twParams_.print.enabled),
        KST_FIELD(std::optional<std::string>, "P_G_N", twParams_.print.uid),
        KST_FIELD(double, "P_G_M", twParams_.print.mix),
        KST_FIELD(bool, "PPR_F", twParams_.postProcess.enabled),
        KST_FIELD(std::optional<std::string>, "PPR_N", twParams_.postProcess.uid),
        KST_FIELD(double, "PPR_M", twParams_.postProcess.mix),
        KST_FIELD(bool, "GLBL_F", twParams_.globalBlendEnabled),
        KST_FIELD(double, "GLBL", twParams_.globalBlend),
        album_cover_field,
        pplut_field,
        lut_field,
        is_fav_field,
        library_field,
        tw_blend_field,
        project_owner_field,
        project_visible_to_other_field,
        reference_field);

    static_assert(std::tuple_size_v<decltype(xml_fields)> == 80);

    // ---- reading -------------------------------------------------------------------------

    struct ReadContext
    {
        const XMLElement& root;
        bool deferLUTs;
    };

    static const char* text(const XMLElement& e)
    {
        const char* t = e.GetText();
        return t ? t : "";
    }

    static XMLError read(const XMLElement& e, bool& out, const ReadContext&) { return e.QueryBoolText(&out); }
    static XMLError read(const XMLElement& e, double& out, const ReadContext&) { return e.QueryDoubleText(&out); }
    static XMLError read(const XMLElement& e, float& out, const ReadContext&) { return e.QueryFloatText(&out); }

    static XMLError read(const XMLElement& e, D01DocIntent& out, const ReadContext&)
    {
        int v = 0;
        if (const XMLError err = e.QueryIntText(&v); err != tinyxml2::XML_SUCCESS)
            return err;
        if (v < 0 || v > 3)
            return tinyxml2::XML_ERROR_PARSING_ELEMENT;
        out = static_cast<D01DocIntent>(v);
        return tinyxml2::XML_SUCCESS;
    }

    static XMLError read(const XMLElement& e, std::string& out, const ReadContext&)
    {
        out = text(e);
        return tinyxml2::XML_SUCCESS;
    }

    static XMLError read(const XMLElement& e, std::optional<std::string>& out, const ReadContext&)
    {
        out = text(e);
        return tinyxml2::XML_SUCCESS;
    }

    // Split at "," only: pieces are neither trimmed nor sorted.
    static XMLError read(const XMLElement& e, std::vector<std::string>& out, const ReadContext&)
    {
        out.clear();
        for (const std::string_view piece : SplitByAnyChar(text(e), ","))
            out.emplace_back(piece);
        return tinyxml2::XML_SUCCESS;
    }

    // FAV and VISTOALL never fail the read; unparsable text leaves the member unset.
    static XMLError read(const XMLElement& e, std::optional<bool>& out, const ReadContext&)
    {
        bool v = false;
        if (e.QueryBoolText(&v) == tinyxml2::XML_SUCCESS)
            out = v;
        return tinyxml2::XML_SUCCESS;
    }

    // TW_BLEND likewise.
    static XMLError read(const XMLElement& e, std::optional<float>& out, const ReadContext&)
    {
        float v = 0;
        if (e.QueryFloatText(&v) == tinyxml2::XML_SUCCESS)
            out = v;
        return tinyxml2::XML_SUCCESS;
    }

    static XMLError read(const XMLElement& e, Bytes& out, const ReadContext&)
    {
        out = base64decode(text(e));
        return tinyxml2::XML_SUCCESS;
    }

    // Reads the nested payload of `key` below `root` into `f`. Absent element: nothing changes.
    // Missing nested element: XML_ERROR_PARSING; unparsable integer: its error. A payload that
    // does not decompress is logged and left empty (not an error).
    static XMLError readPayload(const XMLElement& root, const char* key, Payload& f)
    {
        const XMLElement* e = root.FirstChildElement(key);
        if (!e)
            return tinyxml2::XML_SUCCESS;
        f.attempted = true;
        f.value.reset();
        const XMLElement* nd = e->FirstChildElement("XL_ND");
        const XMLElement* sz = e->FirstChildElement("XL_S");
        const XMLElement* codec = e->FirstChildElement("XL_C");
        const XMLElement* data = e->FirstChildElement("XL_TW");
        if (!nd || !sz || !codec || !data)
            return tinyxml2::XML_ERROR_PARSING;
        D01CompressedLUT lut;
        int code = 0;
        if (const XMLError err = nd->QueryIntText(&lut.dimensions); err != tinyxml2::XML_SUCCESS)
            return err;
        if (const XMLError err = sz->QueryIntText(&lut.size); err != tinyxml2::XML_SUCCESS)
            return err;
        if (const XMLError err = codec->QueryIntText(&code); err != tinyxml2::XML_SUCCESS)
            return err;
        lut.algorithm = fromFileCode(code);
        lut.compressed = base64decode(text(*data));
        if (!lut.processCompressedData()) {
            spdlog::error("{}: LUT isn't ready to process", key);
            return tinyxml2::XML_SUCCESS;
        }
        f.value = std::move(lut);
        return tinyxml2::XML_SUCCESS;
    }

    // Visits the table in order; the first failing field ends the read with its error name.
    static std::optional<std::string> readFields(D01Doc& doc, const ReadContext& ctx)
    {
        XMLError failure = tinyxml2::XML_SUCCESS;
        tuple_for_each(xml_fields, [&](const auto& f) {
            using T = std::remove_reference_t<decltype(f.accessor(doc))>;
            XMLError err = tinyxml2::XML_SUCCESS;
            if constexpr (std::is_same_v<T, Payload>) {
                if (!ctx.deferLUTs)
                    err = readPayload(ctx.root, f.key, f.accessor(doc));
                else if (f.key == pplut_field.key)
                    doc.preProcessLUTInFile_ = ctx.root.FirstChildElement(f.key) != nullptr;
            } else if (const XMLElement* e = ctx.root.FirstChildElement(f.key)) {
                err = read(*e, f.accessor(doc), ctx);
            }
            failure = err;
            return err == tinyxml2::XML_SUCCESS;
        });
        if (failure != tinyxml2::XML_SUCCESS)
            return std::string(XMLDocument::ErrorIDToName(failure));
        return std::nullopt;
    }

    // ---- writing -------------------------------------------------------------------------

    static void element(XMLPrinter& p, const char* key, std::string_view value)
    {
        p.OpenElement(key);
        p.PushText(xmlSafeText(value).c_str());
        p.CloseElement();
    }

    // Five significant digits, shortest of fixed or exponent form, trailing zeros dropped.
    template <typename N>
    static void number(XMLPrinter& p, const char* key, N v)
    {
        fmt::memory_buffer buf;
        fmt::format_to(std::back_inserter(buf), "{:.5g}", v);
        buf.push_back('\0');
        p.OpenElement(key);
        p.PushText(buf.data());
        p.CloseElement();
    }

    static void write(XMLPrinter& p, const char* key, bool v) { element(p, key, v ? "1" : "0"); }
    static void write(XMLPrinter& p, const char* key, double v) { number(p, key, v); }
    static void write(XMLPrinter& p, const char* key, float v) { number(p, key, v); }
    static void write(XMLPrinter& p, const char* key, D01DocIntent v)
    {
        element(p, key, fmt::format("{}", static_cast<std::int32_t>(v)));
    }
    static void write(XMLPrinter& p, const char* key, const std::string& v) { element(p, key, v); }
    static void write(XMLPrinter& p, const char* key, const std::optional<std::string>& v)
    {
        if (v)
            element(p, key, *v);
    }
    static void write(XMLPrinter& p, const char* key, const std::vector<std::string>& v)
    {
        element(p, key, join_string(v, ","));
    }
    static void write(XMLPrinter& p, const char* key, const std::optional<bool>& v)
    {
        if (v)
            write(p, key, *v);
    }
    static void write(XMLPrinter& p, const char* key, const std::optional<float>& v)
    {
        if (v)
            number(p, key, *v);
    }
    static void write(XMLPrinter& p, const char* key, const Bytes& v)
    {
        if (v)
            element(p, key, base64encode(*v));
    }
    // From the stored compressed bytes, never recompressed; a payload not loaded is not written.
    static void write(XMLPrinter& p, const char* key, const Payload& v)
    {
        if (!v.value)
            return;
        const D01CompressedLUT& lut = *v.value;
        p.OpenElement(key);
        element(p, "XL_ND", fmt::format("{}", lut.dimensions));
        element(p, "XL_S", fmt::format("{}", lut.size));
        element(p, "XL_C", fmt::format("{}", toFileCode(lut.algorithm)));
        element(p, "XL_TW", base64encode(lut.compressed));
        p.CloseElement();
    }

    static void exportDoc(D01Doc& doc, XMLPrinter& p)
    {
        if (D01Doc::exportHostInfoString)
            doc.host = D01Doc::exportHostInfoString;
        p.PushDeclaration("xml version=\"1.0\" encoding=\"UTF-8\"");
        p.OpenElement(kRootElement);
        tuple_for_each(xml_fields, [&](const auto& f) {
            write(p, f.key, f.accessor(doc));
            return true;
        });
        p.CloseElement();
    }

    // Payload access with a re-read of the document's file on first use (see D01Doc.h).
    static std::optional<D01CompressedLUT>& get_lazy_field(D01Doc& doc, const field<Payload>& f)
    {
        Payload& lazy = f.accessor(doc);
        if (!lazy.attempted && doc.filePath) {
            XMLDocument xml(true, tinyxml2::PRESERVE_WHITESPACE);
            if (!loadXml(*doc.filePath, xml, "get_lazy_field", false)) {
                if (const XMLElement* root = xml.FirstChildElement(kRootElement))
                    readPayload(*root, f.key, lazy);
            }
        }
        return lazy.value;
    }

    static std::variant<D01Doc, std::string> fromFile(const fs::path& file, const fs::path& folder,
                                                      bool deferLUTs)
    {
        XMLDocument xml(true, tinyxml2::PRESERVE_WHITESPACE);
        if (auto error = loadXml(file, xml, "fromFile", deferLUTs))
            return std::move(*error);
        const XMLElement* root = xml.FirstChildElement(kRootElement);
        if (!root)
            return std::string("No <d01Doc> element.");

        D01Doc doc;
        doc.filePath = file;
        if (auto error = readFields(doc, ReadContext{*root, deferLUTs}))
            return std::move(*error);

        if (doc.preProcessLUT_.value)
            doc.twParams_.preProcess.uid = doc.uid;
        doc.lutIntentLoaded = doc.intent == D01DocIntent::Intent2 && doc.lut_.value.has_value();
        doc.twParams_.clampToRange();
        // No folder given: nothing to be inside of (canonical of an empty path would throw).
        doc.insideFolder = !folder.empty() && is_ancestor(fs::canonical(folder), fs::canonical(file));
        return doc;
    }
};

#undef KST_FIELD

} // namespace internal

namespace {

[[noreturn]] void throwFileError(const std::error_code& ec, const char* what, const fs::path& path)
{
    throw std::system_error(ec, std::string(what) + to_string(path));
}

} // namespace

D01Doc::D01Doc() : uid(GenerateUUID()) {}

std::variant<D01Doc, std::string> D01Doc::fromFile(const fs::path& file, const fs::path& folder,
                                                   bool deferLUTs)
{
    return internal::Parser::fromFile(file, folder, deferLUTs);
}

std::string D01Doc::exportToString()
{
    DocPrinter printer;
    internal::Parser::exportDoc(*this, printer);
    return std::string(printer.CStr(), std::size_t(printer.CStrSize() - 1));
}

void D01Doc::exportToFile(const fs::path& path)
{
    constexpr const char* kOpenError = "Failed to open file ";
    constexpr const char* kWriteError = "Failed to write file ";
    const std::string text = exportToString();

    // Refuse what opening the file for writing would refuse, before creating anything.
    struct stat st{};
    if (::stat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode) && ::access(path.c_str(), W_OK) != 0)
        throwFileError({errno, std::generic_category()}, kOpenError, path);

    std::error_code ec;
    AtomicFile file(path, ec);
    if (ec)
        throwFileError(ec, kOpenError, path);
    if ((ec = file.write(text)) || (ec = file.commit()))
        throwFileError(ec, kWriteError, path);
}

D01Doc D01Doc::copy() const
{
    D01Doc d = *this;
    // Load deferred payloads while the source file is still known, so the copy keeps them.
    d.compressedLUT();
    d.compressedPreProcessLUT();
    d.uid = GenerateUUID();
    d.filePath.reset();
    d.lutIntentLoaded = false;
    d.modified = true;
    d.arw = true;
    return d;
}

void D01Doc::setTWParams(const TWParams& p)
{
    if (p == twParams_)
        return;
    twParams_ = p;
    modified = true;
}

std::string D01Doc::tagsAsTokenString() const { return join_string(tags, ","); }
std::string D01Doc::categoriesAsTokenString() const { return join_string(categories, ","); }

void D01Doc::setTagsFromTokenString(const std::string& s)
{
    std::vector<std::string> t = split_token_string(s);
    if (t == tags)
        return;
    tags = std::move(t);
    modified = true;
}

void D01Doc::setCategoriesFromTokenString(const std::string& s)
{
    std::vector<std::string> t = split_token_string(s);
    if (t == categories)
        return;
    categories = std::move(t);
    modified = true;
}

std::optional<D01CompressedLUT>& D01Doc::compressedLUT()
{
    return internal::Parser::get_lazy_field(*this, internal::Parser::lut_field);
}

std::optional<D01CompressedLUT>& D01Doc::compressedPreProcessLUT()
{
    return internal::Parser::get_lazy_field(*this, internal::Parser::pplut_field);
}

bool D01Doc::isDefinitelyIdentity() const
{
    const bool preProcessPending = !preProcessLUT_.attempted && preProcessLUTInFile_ && filePath;
    return madeWithTintwell && !preProcessLUT_.value && !preProcessPending && twParams_.isIdentity();
}

std::string D01Doc::description() const
{
    return "<D01Doc " + uid + " (" + name + ") " + (insideFolder ? "1" : "0") + ">";
}

std::size_t D01Doc::hash() const
{
    std::size_t seed = twParams_.hash();
    hash_combine(seed, hash_value(name));
    hash_combine(seed, hash_value(note));
    for (const std::string& t : tags)
        hash_combine(seed, hash_value(t));
    for (const std::string& c : categories)
        hash_combine(seed, hash_value(c));
    hash_combine(seed, hash_value(library));
    hash_combine(seed, hash_value(projectOwner));
    hash_combine(seed, hash_value(refDataString_));
    if (albumCover_)
        for (const std::byte b : *albumCover_)
            hash_combine(seed, std::size_t(b));
    return seed;
}

std::vector<std::string> split_token_string(const std::string& s)
{
    const auto space = [](char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; };
    std::vector<std::string> tokens;
    for (std::string_view piece : SplitByAnyChar(s, ",")) {
        while (!piece.empty() && space(piece.front()))
            piece.remove_prefix(1);
        while (!piece.empty() && space(piece.back()))
            piece.remove_suffix(1);
        tokens.emplace_back(piece);
    }
    std::sort(tokens.begin(), tokens.end(), lexicographical_compare_case_insensitive);
    return tokens;
}

std::string join_string(const std::vector<std::string>& tokens, std::string_view sep)
{
    std::string out;
    for (std::size_t i = 0; i < tokens.size(); ++i) {
        if (i)
            out.append(sep);
        out.append(tokens[i]);
    }
    return out;
}

bool lexicographical_compare_case_insensitive(const std::string& a, const std::string& b)
{
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        return std::toupper(static_cast<unsigned char>(x)) < std::toupper(static_cast<unsigned char>(y));
    });
}

} // namespace kst
