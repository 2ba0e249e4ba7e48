// bake: the "Export 33" / "Export 65" button with its save panel answered by the output path.

#include "Commands.h"
#include "Errors.h"
#include "Locations.h"
#include "Session.h"

#include <ostream>

namespace tintwell {

void bakeCommand(const BakeOptions& options, std::ostream& out)
{
    // The save panel appends ".cube" to a name without it; the output is taken as given instead.
    if (options.output.extension() != ".cube")
        throw ToolError("output " + options.output.string() + " must end in .cube");
    if (options.size != 33 && options.size != 65)
        throw UsageError("--size must be 33 or 65");
    requireWritableFolder(folderOf(options.output));

    SessionOptions sessionOptions;
    sessionOptions.library = options.effect.library;
    auto session = openSession(sessionOptions, options.effect.look, options.effect.settings);
    const fs::path target = fs::absolute(options.output);
    const FileStamp before = stampOf(target);
    const PressResult result =
        session->press(options.size == 33 ? "Export 33" : "Export 65", {saveStep(target)}, folderOf(target));
    if (result.requests.empty())
        throw ToolError("this build of the effect cannot bake LUTs (its Export " + std::to_string(options.size) +
                        " button does nothing)");
    if (result.error != PF_Err_NONE)
        throw ToolError("the effect could not write " + options.output.string() + " (error " +
                        std::to_string(result.error) + ")");
    std::error_code ec;
    if (!result.scriptConsumed || !fs::is_regular_file(target, ec) || stampOf(target) == before)
        throw ToolError("the effect did not write " + options.output.string());
    out << "wrote " << options.output.string() << " (" << options.size << " points per axis)\n";
}

} // namespace tintwell
