/*
 * Opens the library, layers a look and then the command's settings over its values, and grades
 * float images in place. openEffect() is the entry point for a command and gets its library from
 * openLibrary().
 */
#include "effect/Effect.h"

#include "common/Errors.h"
#include "common/Locations.h"
#include "common/Warnings.h"
#include "effect/LookDocument.h"
#include "effect/Resources.h"

#include "session/LibraryScan.h"

namespace tintwell {

std::shared_ptr<const Library> openLibrary(const std::optional<fs::path>& option)
{
    const fs::path root = libraryRoot(option);
    std::error_code ec;
    if (!fs::is_directory(root, ec))
        throw ToolError("library folder " + root.string() +
                        " does not exist (make one with `tintwell library make DIR`, then pass --library DIR or set " +
                        kLibraryRootVariable + ")");
    // Outside the scan's failures: a bundle that cannot be loaded says so itself.
    engine(installedBundle());
    try {
        return Library::open(root, installedBundle());
    } catch (const SessionError& e) {
        throw ToolError("cannot scan library " + root.string() + ": " + libraryScanProblem(root, e));
    }
}

Effect openEffect(const EffectOptions& options)
{
    // The parsed document is dropped; reading it here only makes a bad file fail before the
    // library is opened.
    if (options.look)
        readLookDocument(*options.look, true);
    std::shared_ptr<const Library> library = openLibrary(options.library);
    Effect effect{library, Settings(library), Values(library)};
    if (options.look)
        effect.values.importLook(*options.look);
    // Applied after the import, so a setting given on the command line wins over the look's value.
    effect.settings.apply(options.settings, effect.values);
    if (const std::string warning = archiveWarning(effect.values); !warning.empty())
        warn(warning);
    return effect;
}

void gradeImage(const PreparedLook& look, Image& image, Depth depth)
{
    roundToDepth(image, depth);
    // The second argument is the row stride in bytes: four floats per pixel, so 1920 pixels make
    // 30720.
    const tw_image rows = floatImage(image.rgba.data(), std::int64_t{image.width} * 4 * sizeof(float), image.width,
                                     image.height, TW_ORDER_RGBA);
    look.render(rows, rows);
    roundToDepth(image, depth);
}

} // namespace tintwell
