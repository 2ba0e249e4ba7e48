// library list / make: the LUT library as the scan files it (flagging documents whose LUT does not
// fit their family's stage), and the sample library.

#include "Capture.h"
#include "Commands.h"
#include "Errors.h"
#include "Families.h"
#include "Json.h"
#include "Locations.h"

#include "lutlib/lut.h"
#include "mklibrary/SampleLibrary.h"

#include <tinyxml2.h>

#include <cstdlib>
#include <iomanip>
#include <ostream>

namespace tintwell {

namespace {

// Why a document of a LUT family does not work in its stage (it holds no LUT, or one of the other
// dimension); empty when it fits. Read from the document's payload header, without decoding it.
std::string lutProblem(const std::string& document, const Family& family)
{
    tinyxml2::XMLDocument xml;
    // A file that does not load, or has another root element, ends up with a null lut and is
    // reported as holding no LUT.
    const tinyxml2::XMLElement* root =
        xml.LoadFile(document.c_str()) == tinyxml2::XML_SUCCESS ? xml.FirstChildElement("d01Doc") : nullptr;
    const tinyxml2::XMLElement* lut = root != nullptr ? root->FirstChildElement("XLK3") : nullptr;
    if (lut == nullptr)
        return familyNeeds(family) + " and this document holds no LUT";
    // A missing or non-numeric XL_ND leaves this at 0, so the document is then described as
    // holding a 0D LUT.
    int dimensions = 0;
    if (const tinyxml2::XMLElement* nd = lut->FirstChildElement("XL_ND"))
        nd->QueryIntText(&dimensions);
    if (dimensions != family.dimensions)
        return familyNeeds(family) + " and this document holds a " + std::to_string(dimensions) + "D LUT";
    return {};
}

} // namespace

// Resolves the root, runs the scan, then prints the global table g_lutCategories that the scan
// filled, as JSON or as text. Both forms run lutProblem() on the entries of family categories,
// which opens each document again.
void libraryListCommand(const std::optional<fs::path>& library, bool json, std::ostream& out)
{
    const fs::path root = libraryRoot(library);
    // The error_code overload makes an inaccessible path count as no folder, so the user gets the
    // ToolError below and not a filesystem exception.
    std::error_code ec;
    if (!fs::is_directory(root, ec))
        throw ToolError("library folder " + root.string() + " does not exist");
    ::setenv(kLibraryRootVariable, root.c_str(), 1);
    // matchLUTs() takes no path: the root reaches it through the environment variable set just
    // above, so that must come first. The capture ends with this block, before anything is written
    // to out, which may itself be standard output.
    try {
        CapturedStdout quiet;
        matchLUTs();
    } catch (const std::exception& e) {
        throw ToolError("cannot scan library " + root.string() + ": " + oneLine(e.what()));
    }
    if (json) {
        JsonWriter w(out);
        w.beginObject().key("root").value(root.string()).key("categories").beginArray();
        for (const auto& [category, entries] : g_lutCategories) {
            // A category that belongs to no family has no dimension to check against, so its
            // entries get a null problem.
            const std::optional<Family> family = familyOfTable(category);
            w.beginObject().key("name").value(category).key("entries").beginArray();
            for (const auto& [key, lut] : entries) {
                w.beginObject().key("name").value(key).key("file").value(lut.file).key("uid").value(lut.uid);
                const std::string problem = family ? lutProblem(lut.file, *family) : std::string();
                // The key is always written, with null for an entry that fits, so readers of the
                // JSON find the same fields in every entry.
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
    for (const auto& [category, entries] : g_lutCategories) {
        const std::optional<Family> family = familyOfTable(category);
        out << category << " (" << entries.size() << (entries.size() == 1 ? " entry" : " entries") << ")\n";
        for (const auto& [key, lut] : entries) {
            out << "  " << key;
            if (!lut.uid.empty())
                out << "  [" << lut.uid << "]";
            if (!lut.file.empty())
                out << "  " << lut.file;
            // The text form marks only the entries that do not fit; a fitting one gets no remark.
            if (const std::string problem = family ? lutProblem(lut.file, *family) : std::string(); !problem.empty())
                out << "  ! does not fit: " << problem;
            out << "\n";
        }
    }
}

void libraryMakeCommand(const fs::path& folder, std::ostream& out)
{
    std::error_code ec;
    // An existing folder is accepted here; only something else under that name is refused.
    if (fs::exists(folder, ec) && !fs::is_directory(folder, ec))
        throw ToolError(folder.string() + " exists and is not a folder");
    // Made absolute first because a bare name has an empty parent: "lib" run from /work is checked
    // against /work. The parent itself is not created here.
    const fs::path parent = fs::absolute(folder).parent_path();
    if (!fs::is_directory(parent, ec))
        throw ToolError("folder " + parent.string() + " does not exist");
    mklibrary::SampleLibraryOptions options;
    // Stays empty when no kernel library is found. The library is still made, and the closing
    // message then leaves out the kernel file's name.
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
