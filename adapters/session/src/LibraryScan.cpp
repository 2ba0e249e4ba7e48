/*
 * Turns a failed library scan into one message a user can act on. A filesystem error already names
 * its folder and is reported at once. For any other failure the documents are listed and read
 * again until one fails, and that document is named. If none fails, the original failure's own
 * text is returned.
 */
#include "session/LibraryScan.h"

#include "session/Errors.h"

#include "Shared/D01Doc.h"
#include "lutlib/lut.h"

#include <list>
#include <variant>

namespace tintwell {

namespace fs = std::filesystem;

std::string libraryScanProblem(const fs::path& root, const std::exception& failure)
{
    const auto unreadableFolder = [](const fs::filesystem_error& e) {
        return "cannot read folder " + e.path1().string() + " of the library (" + e.code().message() + ")";
    };
    if (const auto* folder = dynamic_cast<const fs::filesystem_error*>(&failure))
        return unreadableFolder(*folder);
    // The scan stops at the first document it cannot read; so does this walk, in the same order.
    std::list<fs::path> documents;
    try {
        getFileList(root, documents);
    } catch (const fs::filesystem_error& e) {
        return unreadableFolder(e);
    }
    // A read can fail in two ways, by returning a string in the variant or by throwing; both end
    // up in problem, and an empty problem moves on to the next document.
    for (const fs::path& document : documents) {
        std::string problem;
        try {
            const auto read = kst::D01Doc::fromFile(document, {}, true);
            if (const auto* error = std::get_if<std::string>(&read))
                problem = *error;
        } catch (const std::exception& e) {
            problem = e.what();
        }
        if (problem.empty())
            continue;
        // rfind with start position 0 can match only at the beginning, so this is a prefix test:
        // "._a.d01" matches, "a._b.d01" does not.
        if (document.filename().string().rfind("._", 0) == 0)
            return document.string() +
                   " is not a look document but the sidecar file a Mac leaves beside a file on a shared drive "
                   "(\"._\" AppleDouble data); the effect reads every .d01 file in the library, so delete it or "
                   "move it out of the library";
        return "look document " + document.string() + " cannot be read (" + oneLine(problem) +
               "); the effect reads every .d01 file in the library, so move it out of the library";
    }
    return oneLine(failure.what());
}

} // namespace tintwell
