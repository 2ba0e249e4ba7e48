/*
 * Reads and writes look documents with the library's log captured, turning its failures into
 * one-line ToolErrors that name the file.
 */
#include "effect/LookDocument.h"

#include "common/Capture.h"
#include "common/Errors.h"
#include "common/Locations.h"

#include <variant>

namespace tintwell {

kst::D01Doc readLookDocument(const fs::path& file, bool deferLUTs)
{
    requireReadableFile(file, "look document");
    // The reader can fail in two ways, by throwing or by returning a text in place of the
    // document; both are handled below.
    std::variant<kst::D01Doc, std::string> read;
    try {
        CapturedLog quiet;
        read = kst::D01Doc::fromFile(file, {}, deferLUTs);
    } catch (const std::exception& e) {
        throw ToolError("cannot read look document " + file.string() + ": " + oneLine(e.what()));
    }
    if (auto* error = std::get_if<std::string>(&read))
        throw ToolError("look document " + file.string() + " is not valid: " + oneLine(*error));
    return std::get<kst::D01Doc>(std::move(read));
}

void writeLookDocument(kst::D01Doc& doc, const fs::path& output)
{
    // Checked first so that an unusable folder is reported as such.
    requireWritableFolder(folderOf(output));
    try {
        CapturedLog quiet;
        doc.exportToFile(output);
    } catch (const std::exception& e) {
        throw ToolError("cannot write " + output.string() + ": " + oneLine(e.what()));
    }
}

} // namespace tintwell
