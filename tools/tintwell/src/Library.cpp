// library list / make: the LUT library as the scan files it, and the sample library.

#include "Capture.h"
#include "Commands.h"
#include "Errors.h"
#include "Json.h"
#include "Locations.h"

#include "lutlib/lut.h"
#include "mklibrary/SampleLibrary.h"

#include <cstdlib>
#include <iomanip>
#include <ostream>

namespace tintwell {

void libraryListCommand(const std::optional<fs::path>& library, bool json, std::ostream& out)
{
    const fs::path root = libraryRoot(library);
    std::error_code ec;
    if (!fs::is_directory(root, ec))
        throw ToolError("library folder " + root.string() + " does not exist");
    ::setenv(kLibraryRootVariable, root.c_str(), 1);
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
            w.beginObject().key("name").value(category).key("entries").beginArray();
            for (const auto& [key, lut] : entries)
                w.beginObject().key("name").value(key).key("file").value(lut.file).key("uid").value(lut.uid).endObject();
            w.endArray().endObject();
        }
        w.endArray().endObject();
        return;
    }
    out << "library " << root.string() << "\n";
    for (const auto& [category, entries] : g_lutCategories) {
        out << category << " (" << entries.size() << (entries.size() == 1 ? " entry" : " entries") << ")\n";
        for (const auto& [key, lut] : entries) {
            out << "  " << key;
            if (!lut.uid.empty())
                out << "  [" << lut.uid << "]";
            if (!lut.file.empty())
                out << "  " << lut.file;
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
