#pragma once

// What a grade command works through: the input and output of each file or frame, narrowed to a
// chunk, less the outputs already complete (--skip-existing) and the inputs missing. An output in
// place is complete: every write goes through a temporary file renamed over the target.

#include "commands/Commands.h"
#include "farm/Sequence.h"

#include <functional>
#include <iosfwd>
#include <utility>
#include <optional>
#include <string>
#include <vector>

namespace tintwell {

struct GradeItem {
    fs::path input;
    fs::path output;
    std::optional<Frame> frame;  // when graded as a sequence
};

struct GradeList {
    std::optional<SequencePattern> sequence;  // the INPUT pattern, when one was given
    std::optional<Chunk> chunk;
    std::size_t total = 0;           // items of the chunk (all items without one)
    std::vector<GradeItem> grade;    // to grade, in order
    std::vector<GradeItem> existing; // outputs left as they are
    std::vector<GradeItem> missing;  // inputs that do not exist
};

// Reads the environment through `variable` for --chunk-from-env. Throws UsageError for
// conflicting or malformed options and ToolError when a sequence has no frames on disk.
GradeList listGradeWork(const GradeOptions& options,
                        const std::function<std::optional<std::string>(const char*)>& variable);

// What became of the items graded.
struct GradeOutcome {
    std::vector<GradeItem> graded;
    std::vector<std::pair<GradeItem, std::string>> failed;  // with the failure's one line
    double seconds = 0;                                     // the command's wall time
};

// One summary line ("48 frames: 40 graded, 8 skipped ... in 12.1 s, 3.30 fps"), or with
// `json` the whole account as one JSON object: counts, the items of each kind, the chunk.
void writeSummary(const GradeList& list, const GradeOutcome& outcome, bool json, std::ostream& out);

// "missing frames 1005-1007 of shot.####.exr ...": one line naming the missing frames.
std::string missingMessage(const GradeList& list);

} // namespace tintwell
