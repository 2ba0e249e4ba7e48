// library list / make: the LUT library as the scan files it (flagging documents whose LUT does not
// fit their family's stage), and the sample library.

#include "commands/Commands.h"
#include "common/Capture.h"
#include "common/Errors.h"
#include "common/Json.h"
#include "common/Locations.h"
#include "effect/Effect.h"
#include "effect/Families.h"

#include "Shared/D01Doc.h"
#include "lutlib/LUTLoader.h"
#include "lutlib/Library.h"
#include "lutlib/lut.h"
#include "mklibrary/SampleLibrary.h"

#include <tinyxml2.h>

#include <algorithm>
#include <cmath>
#include <iomanip>
#include <ostream>

namespace tintwell {

namespace {

// Why a document of a LUT family does not work in its stage, empty when it does: it holds no
// LUT, one of the other dimension, or one the effect ignores (a payload that does not decode, a
// size outside what the effect reads, fewer or more entries than the size needs); or its table
// holds NaN or infinities, which the effect's sampling passes into the picture.
std::string lutProblem(const std::string& document, const Family& family)
{
    tinyxml2::XMLDocument xml;
    const tinyxml2::XMLElement* root =
        xml.LoadFile(document.c_str()) == tinyxml2::XML_SUCCESS ? xml.FirstChildElement("d01Doc") : nullptr;
    if (root == nullptr || root->FirstChildElement("XLK3") == nullptr)
        return familyNeeds(family) + " and this document holds no LUT";

    CapturedLog quiet;  // the payload's decoder logs its failures
    auto read = kst::D01Doc::fromFile(document, {}, true);
    if (const auto* error = std::get_if<std::string>(&read))
        return "the effect cannot read it: " + oneLine(*error);
    const std::optional<kst::D01CompressedLUT>& lut = std::get<kst::D01Doc>(read).compressedLUT();
    if (!lut)
        return "its LUT does not decode, so the effect ignores it";
    if (lut->dimensions != 1 && lut->dimensions != 3)
        return "the effect reads 1D and 3D LUTs and this document holds a " + std::to_string(lut->dimensions) +
               "D LUT";
    if (lut->dimensions != family.dimensions)
        return familyNeeds(family) + " and this document holds a " + std::to_string(lut->dimensions) + "D LUT";
    const bool is3D = lut->dimensions == 3;
    const std::int64_t largest = is3D ? LUTLoader::kMaxDimension3D : LUTLoader::kMaxDimension1D;
    const std::string unit = is3D ? " points per axis" : " entries";
    if (lut->size < 2 || lut->size > largest)
        return "the effect reads " + std::to_string(lut->dimensions) + "D LUTs of 2 to " + std::to_string(largest) +
               unit + " and this document holds one of " + std::to_string(lut->size);
    const std::int64_t n = lut->size;
    const std::int64_t needed = is3D ? n * n * n : n;
    if (static_cast<std::int64_t>(lut->values.size()) != needed)
        return "its LUT holds " + std::to_string(lut->values.size()) + " entries where " + std::to_string(n) + unit +
               " need " + std::to_string(needed) + ", so the effect ignores it";
    std::size_t nonFinite = 0;
    for (const auto& v : lut->values)
        nonFinite += static_cast<std::size_t>(std::count_if(v.begin(), v.end(), [](float x) { return !std::isfinite(x); }));
    if (nonFinite > 0)
        return "its LUT holds " + std::to_string(nonFinite) + " NaN or infinite value" + (nonFinite == 1 ? "" : "s") +
               ", which the effect passes into the picture";
    return {};
}

} // namespace

void libraryListCommand(const std::optional<fs::path>& library, bool json, std::ostream& out)
{
    // The engine's scan says whether the effect can use the library, in the words every command
    // uses; the listing is lutlib's scan of the same root, which files the documents the same way.
    const fs::path root = openLibrary(library)->root();
    tw::Library scanned(root);
    {
        CapturedLog quiet;
        scanned.scan();
    }
    const auto& categories = scanned.categories();
    if (json) {
        JsonWriter w(out);
        w.beginObject().key("root").value(root.string()).key("categories").beginArray();
        for (const auto& [category, entries] : categories) {
            const std::optional<Family> family = familyOfTable(category);
            w.beginObject().key("name").value(category).key("entries").beginArray();
            for (const auto& [key, lut] : entries) {
                w.beginObject().key("name").value(key).key("file").value(lut.file).key("uid").value(lut.uid);
                const std::string problem = family ? lutProblem(lut.file, *family) : std::string();
                w.key("problem");
                if (problem.empty())
                    w.null();
                else
                    w.value(problem);
                w.endObject();
            }
            w.endArray().endObject();
        }
        w.endArray().endObject();
        return;
    }
    out << "library " << root.string() << "\n";
    for (const auto& [category, entries] : categories) {
        const std::optional<Family> family = familyOfTable(category);
        out << category << " (" << entries.size() << (entries.size() == 1 ? " entry" : " entries") << ")\n";
        for (const auto& [key, lut] : entries) {
            out << "  " << key;
            if (!lut.uid.empty())
                out << "  [" << lut.uid << "]";
            if (!lut.file.empty())
                out << "  " << lut.file;
            if (const std::string problem = family ? lutProblem(lut.file, *family) : std::string(); !problem.empty())
                out << "  ! does not fit: " << problem;
            out << "\n";
        }
    }
}

void libraryMakeCommand(const fs::path& folder, std::ostream& out)
{
    std::error_code ec;
    if (fs::exists(folder, ec) && !fs::is_directory(folder, ec))
        throw ToolError(folder.string() + " exists and is not a folder");
    const fs::path parent = fs::absolute(folder).parent_path();
    if (!fs::is_directory(parent, ec))
        throw ToolError("folder " + parent.string() + " does not exist");
    mklibrary::SampleLibraryOptions options;
    options.kernelLibrary = kernelLibraryPath();
    mklibrary::SampleLibraryContents contents;
    try {
        contents = mklibrary::makeSampleLibrary(folder, options);
    } catch (const std::exception& e) {
        throw ToolError("cannot write the sample library in " + folder.string() + ": " + oneLine(e.what()));
    }
    out << "wrote " << contents.documents.size() << " look documents and " << contents.archive.filename().string()
        << (options.kernelLibrary ? std::string(" and ") + kKernelFileName : std::string()) << " to "
        << folder.string() << "\n";
}

} // namespace tintwell
