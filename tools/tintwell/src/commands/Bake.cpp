// bake: the .cube the effect's "Export 33" / "Export 65" buttons write.

#include "commands/Commands.h"
#include "common/Errors.h"
#include "common/Locations.h"
#include "effect/Effect.h"

#include <ostream>

namespace tintwell {

void bakeCommand(const BakeOptions& options, std::ostream& out)
{
    // The buttons' save panel appends ".cube" to a name without it; the output is taken as given.
    if (options.output.extension() != ".cube")
        throw ToolError("output " + options.output.string() + " must end in .cube");
    if (options.size != 33 && options.size != 65)
        throw UsageError("--size must be 33 or 65");
    requireWritableFolder(folderOf(options.output));
    const Effect effect = openEffect(options.effect);
    writeFileAtomically(options.output, effect.values.bake(options.size));
    out << "wrote " << options.output.string() << " (" << options.size << " points per axis)\n";
}

} // namespace tintwell
