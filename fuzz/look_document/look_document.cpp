// Whole .d01 texts through the look-document reader (eager payload decoding, and deferred with the
// lazy accessors), the LUT loader's document path, and the writer.
//
// Properties:
// - a text the XML parser refuses is refused by both reads with the parser's error name;
// - when the eager read succeeds, the deferred read succeeds with the same fields, and its lazy
//   payloads equal the eager ones;
// - the written text reads back, and writing that again gives the same text;
// - LUTLoader::loadD01 either refuses or yields exactly 3*N^3 (3D) or 3*N (1D) floats.

#include "FuzzSupport.h"

#include <Shared/D01Doc.h>
#include <lutlib/LUTLoader.h>

#include <tinyxml2.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <stdexcept>
#include <string>
#include <variant>

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::initialize();
    return 0;
}

namespace {

std::variant<kst::D01Doc, std::string> read(const std::filesystem::path& file, bool defer)
{
    return kst::D01Doc::fromFile(file, std::filesystem::path(), defer);
}

// Equal payloads, the decoded floats compared by their bits: payload bytes may decode to NaN,
// which compares unequal to itself.
bool samePayload(const std::optional<kst::D01CompressedLUT>& a, const std::optional<kst::D01CompressedLUT>& b)
{
    if (!a || !b)
        return !a && !b;
    return a->dimensions == b->dimensions && a->size == b->size && a->algorithm == b->algorithm &&
           a->compressed == b->compressed && a->values.size() == b->values.size() &&
           (a->values.empty() ||
            std::memcmp(a->values.data(), b->values.data(), a->values.size() * sizeof a->values[0]) == 0);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const auto file = fuzz::scratchDir() / "look.d01";
    fuzz::writeFile(file, data, size);

    // The parser's own verdict, with the reader's settings (entities, white space kept).
    tinyxml2::XMLDocument xml(true, tinyxml2::PRESERVE_WHITESPACE);
    const tinyxml2::XMLError parsed = xml.Parse(reinterpret_cast<const char*>(data), size);

    auto eager = read(file, false);
    auto deferred = read(file, true);
    if (parsed != tinyxml2::XML_SUCCESS) {
        const std::string name = tinyxml2::XMLDocument::ErrorIDToName(parsed);
        FUZZ_CHECK(std::holds_alternative<std::string>(eager));
        FUZZ_CHECK(std::get<std::string>(eager) == name);
        FUZZ_CHECK(std::holds_alternative<std::string>(deferred));
        FUZZ_CHECK(std::get<std::string>(deferred) == name);
    }

    try {
        LUTLoader loader;
        if (loader.loadD01(file)) {
            const std::size_t n = loader.getDimensions();
            if (loader.getLUTType() == ELUTType::Lut3D) {
                FUZZ_CHECK(n >= 2 && n <= LUTLoader::kMaxDimension3D);
                FUZZ_CHECK(loader.getDataSize() == 3 * n * n * n);
            } else {
                FUZZ_CHECK(n >= 2 && n <= LUTLoader::kMaxDimension1D);
                FUZZ_CHECK(loader.getDataSize() == 3 * n);
            }
        }
    } catch (const std::runtime_error&) {
        // An unreadable document is reported to the caller by an exception naming the path.
    }

    if (!std::holds_alternative<kst::D01Doc>(eager))
        return 0;
    kst::D01Doc& doc = std::get<kst::D01Doc>(eager);
    FUZZ_CHECK(std::holds_alternative<kst::D01Doc>(deferred));
    kst::D01Doc& lazy = std::get<kst::D01Doc>(deferred);
    // Without a UID element each read draws a new one.
    lazy.uid = doc.uid;
    FUZZ_CHECK(samePayload(lazy.compressedLUT(), doc.compressedLUT()));
    FUZZ_CHECK(samePayload(lazy.compressedPreProcessLUT(), doc.compressedPreProcessLUT()));
    lazy.twParams(); // read-only access must not touch the file
    (void)doc.hash();
    (void)doc.description();
    (void)doc.isDefinitelyIdentity();
    (void)doc.copy();

    const std::string written = doc.exportToString();
    FUZZ_CHECK(lazy.exportToString() == written);

    const auto again = fuzz::scratchDir() / "again.d01";
    fuzz::writeFile(again, written);
    auto reread = read(again, false);
    if (!std::holds_alternative<kst::D01Doc>(reread))
        fuzz::fail("the written document does not read back: " + std::get<std::string>(reread));
    FUZZ_CHECK(std::get<kst::D01Doc>(reread).exportToString() == written);
    return 0;
}
