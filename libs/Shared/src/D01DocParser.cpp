#include "D01DocParser.h"

#include "D01DocPreScan.h"
#include "Util/Base64.h"
#include "Util/Filesystem.h"
#include "Util/Strings.h"

#include <fmt/format.h>
#include <spdlog/spdlog.h>
#include <tinyxml2.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>

#include <sys/stat.h>

namespace fs = std::filesystem;
using tinyxml2::XMLDocument;
using tinyxml2::XMLElement;
using tinyxml2::XMLError;

namespace kst::internal {
namespace {

using ReadContext = Parser::ReadContext;

// Refusal limits for hostile input. A real document is a few MiB (two 65-point payloads in
// base64) with about a hundred elements and no attributes.
constexpr std::size_t kMaxFileSize = std::size_t(256) << 20;
// Bound on '<' plus '=' characters: every element, comment or text node needs a '<' and every
// attribute a '=', so this caps the parser's node allocations well below the file size.
constexpr std::size_t kMaxMarkupCount = 200000;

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

const char* text(const XMLElement& e)
{
    const char* t = e.GetText();
    return t ? t : "";
}

XMLError read(const XMLElement& e, bool& out, const ReadContext&) { return e.QueryBoolText(&out); }
XMLError read(const XMLElement& e, double& out, const ReadContext&) { return e.QueryDoubleText(&out); }
XMLError read(const XMLElement& e, float& out, const ReadContext&) { return e.QueryFloatText(&out); }

XMLError read(const XMLElement& e, D01DocIntent& out, const ReadContext&)
{
    int v = 0;
    if (const XMLError err = e.QueryIntText(&v); err != tinyxml2::XML_SUCCESS)
        return err;
    if (v < 0 || v > 3)
        return tinyxml2::XML_ERROR_PARSING_ELEMENT;
    out = static_cast<D01DocIntent>(v);
    return tinyxml2::XML_SUCCESS;
}

XMLError read(const XMLElement& e, std::string& out, const ReadContext&)
{
    out = text(e);
    return tinyxml2::XML_SUCCESS;
}

XMLError read(const XMLElement& e, std::optional<std::string>& out, const ReadContext&)
{
    out = text(e);
    return tinyxml2::XML_SUCCESS;
}

// Split at "," only: pieces are neither trimmed nor sorted.
XMLError read(const XMLElement& e, std::vector<std::string>& out, const ReadContext&)
{
    out.clear();
    for (const std::string_view piece : SplitByAnyChar(text(e), ","))
        out.emplace_back(piece);
    return tinyxml2::XML_SUCCESS;
}

// FAV and VISTOALL never fail the read; unparsable text leaves the member unset.
XMLError read(const XMLElement& e, std::optional<bool>& out, const ReadContext&)
{
    bool v = false;
    if (e.QueryBoolText(&v) == tinyxml2::XML_SUCCESS)
        out = v;
    return tinyxml2::XML_SUCCESS;
}

// TW_BLEND likewise.
XMLError read(const XMLElement& e, std::optional<float>& out, const ReadContext&)
{
    float v = 0;
    if (e.QueryFloatText(&v) == tinyxml2::XML_SUCCESS)
        out = v;
    return tinyxml2::XML_SUCCESS;
}

XMLError read(const XMLElement& e, Bytes& out, const ReadContext&)
{
    out = base64decode(text(e));
    return tinyxml2::XML_SUCCESS;
}

// Reads the nested payload of `key` below `root` into `f`. Absent element: nothing changes.
// Missing nested element: XML_ERROR_PARSING; unparsable integer: its error. A payload that
// does not decompress is logged and left empty (not an error).
XMLError readPayload(const XMLElement& root, const char* key, Payload& f)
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

} // namespace

std::optional<std::string> Parser::readFields(D01Doc& doc, const ReadContext& ctx)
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

std::optional<D01CompressedLUT>& Parser::get_lazy_field(D01Doc& doc, const field<Payload>& f)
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

std::variant<D01Doc, std::string> Parser::fromFile(const fs::path& file, const fs::path& folder,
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

} // namespace kst::internal
