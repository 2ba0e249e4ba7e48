#pragma once

// The tool's use of the effect, through its engine interface (session/Engine.h): the library a
// command names, the values of a look with settings on top, and images graded in place.

#include "commands/Commands.h"
#include "images/ImageDepth.h"

#include "session/Engine.h"
#include "session/Settings.h"

#include <filesystem>
#include <memory>
#include <optional>

namespace tintwell {

namespace fs = std::filesystem;

// The library at `option`, else where session/Locations.h's libraryRoot finds one, opened by the
// engine of the bundle beside the executable. Throws ToolError naming a missing folder, or the
// folder or document that stops the scan and how to recover.
std::shared_ptr<const Library> openLibrary(const std::optional<fs::path>& option);

// What a command grades with: the library, its settings' names, and the values.
struct Effect {
    std::shared_ptr<const Library> library;
    Settings settings;
    Values values;
};

// The library's defaults with the look imported (when given) and the settings applied on top. The
// look document is checked before the bundle is loaded. Warns (common/Warnings.h) of stages the
// values switch on that the library's resource archive leaves without their tables.
Effect openEffect(const EffectOptions& options);

// Grades `image` in place at `depth` (roundToDepth before and after on integer depths).
void gradeImage(const PreparedLook& look, Image& image, Depth depth);

} // namespace tintwell
