#pragma once

// Look documents (.d01) read and written through the look document library, its log kept off
// standard output (common/Capture.h).

#include "Shared/D01Doc.h"

#include <filesystem>

namespace tintwell {

namespace fs = std::filesystem;

// Reads `file`; `deferLUTs` leaves the payloads to be decoded when first asked for. Throws
// ToolError for a file that cannot be read or is not a valid document.
kst::D01Doc readLookDocument(const fs::path& file, bool deferLUTs);

// Writes `doc` to `output`. Throws ToolError.
void writeLookDocument(kst::D01Doc& doc, const fs::path& output);

} // namespace tintwell
