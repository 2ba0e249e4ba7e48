/*
 * Turns a grade command's options into lists of work and, once grading is done, into a report.
 * listGradeWork first refuses conflicting options, then pairs each input with its output, cuts the
 * pairs down to one chunk and checks that chunk's files on disk to sort them into missing,
 * existing and still to grade. The caller grades the last group and records what happened in a
 * GradeOutcome. writeSummary reads both structures together, since skipped and missing items
 * appear only in the list, graded and failed ones only in the outcome.
 */
#include "farm/GradeList.h"

#include "common/Errors.h"
#include "common/Json.h"

#include <cstdio>
#include <ostream>

namespace tintwell {

namespace {

// The error_code overload does not throw: a path that cannot be examined counts as no file, just
// as a folder of that name does.
bool isFile(const fs::path& path)
{
    std::error_code ec;
    return fs::is_regular_file(path, ec);
}

// An INPUT names a sequence when it holds a frame token and no file of that very name exists.
std::optional<SequencePattern> sequenceOf(const fs::path& input)
{
    std::error_code ec;
    // When the path cannot be examined, exists returns false and the name is parsed like any
    // other.
    if (fs::exists(input, ec))
        return std::nullopt;
    return SequencePattern::parse(input.string());
}

} // namespace

// The items are built for the whole command before the chunk is cut, so the chunk's bounds depend
// on the full list and not on what is already graded.
GradeList listGradeWork(const GradeOptions& options,
                        const std::function<std::optional<std::string>(const char*)>& variable)
{
    if (options.inputs.empty())
        throw UsageError("no input files");
    if (options.output && options.outDir)
        throw UsageError("give either -o or --out-dir, not both");
    // Past this check exactly one of output and outDir is set, so the code below may dereference
    // outDir whenever output is empty.
    if (!options.output && !options.outDir)
        throw UsageError("give -o OUTPUT (one input) or --out-dir DIR");
    if (options.chunk && options.chunkFromEnv)
        throw UsageError("give either --chunk or --chunk-from-env, not both");

    GradeList list;
    std::vector<GradeItem> items;
    for (const fs::path& input : options.inputs)
        if (auto pattern = sequenceOf(input)) {
            // Throwing here, whatever the pattern's position among the inputs, means that
            // list.sequence is set only when it is the sole input.
            if (options.inputs.size() > 1)
                throw UsageError("give one sequence (" + input.string() + ") as the only INPUT, not " +
                                 std::to_string(options.inputs.size()) + " inputs");
            list.sequence = std::move(pattern);
        }
    // Unlike an input, an output with a frame token is a pattern even when a file of that very
    // name exists. A second token in its name throws from parse.
    const std::optional<SequencePattern> outputPattern =
        options.output ? SequencePattern::parse(options.output->string()) : std::nullopt;

    if (list.sequence) {
        const SequencePattern& input = *list.sequence;
        if (options.output && !outputPattern)
            throw UsageError("-o " + options.output->string() +
                             " names one file; give a pattern for the frames (graded.####.exr) or --out-dir");
        // Frames given with --frames are taken as asked, so those not on disk end up in
        // list.missing. Frames listed from the folder exist already, so a hole in their numbering
        // goes unnoticed.
        const std::vector<Frame> frames = options.frames ? parseFrames(*options.frames) : listFrames(input);
        // parseFrames returns at least one frame or throws, so an empty list can only come from
        // the folder.
        if (frames.empty())
            throw ToolError("no frames of " + input.text() + " on disk");
        for (const Frame frame : frames) {
            const fs::path in = input.path(frame);
            // A frame keeps its number but takes the output's padding: in.####.exr with
            // out.%06d.exr turns in.1001.exr into out.001001.exr.
            items.push_back({in, outputPattern ? outputPattern->path(frame) : *options.outDir / in.filename(), frame});
        }
    } else {
        if (options.frames)
            throw UsageError("--frames needs a sequence pattern as INPUT (shot.####.exr)");
        if (outputPattern)
            throw UsageError("-o " + options.output->string() +
                             " is a sequence pattern; give the input sequence's pattern as INPUT");
        if (options.output && options.inputs.size() > 1)
            throw UsageError("-o takes one input; use --out-dir for " + std::to_string(options.inputs.size()));
        for (const fs::path& input : options.inputs)
            items.push_back({input, options.output ? *options.output : *options.outDir / input.filename(), {}});
    }

    if (options.chunk)
        list.chunk = parseChunk(*options.chunk);
    else if (options.chunkFromEnv)
        list.chunk = chunkFromEnvironment(variable);
    // Without a chunk option the default, index 0 of 1, covers the whole list, while list.chunk
    // stays empty so that the summary mentions none.
    const Chunk chunk = list.chunk.value_or(Chunk{});
    const std::size_t begin = chunk.begin(items.size()), end = chunk.end(items.size());
    list.total = end - begin;
    for (std::size_t i = begin; i < end; ++i) {
        // Each item moves into exactly one list, so the three sizes add up to list.total. The
        // missing test comes first: a frame whose input is gone counts as missing even when its
        // output is in place.
        GradeItem& item = items[i];
        // Missing inputs of a list are the reader's failure, as always; a sequence's are gaps.
        if (list.sequence && !isFile(item.input))
            list.missing.push_back(std::move(item));
        else if (options.skipExisting && isFile(item.output))
            list.existing.push_back(std::move(item));
        else
            list.grade.push_back(std::move(item));
    }
    return list;
}

namespace {

// Keeps the items' order, which is ascending for a sequence, as describeFrames needs it to find
// runs.
std::vector<Frame> framesOf(const std::vector<GradeItem>& items)
{
    std::vector<Frame> frames;
    for (const GradeItem& item : items)
        if (item.frame)
            frames.push_back(*item.frame);
    return frames;
}

// Writes keys into an object the caller has opened and will close, so that a failed item can add
// its error beside them.
void writeItem(JsonWriter& json, const GradeItem& item)
{
    json.key("input").value(item.input.string()).key("output").value(item.output.string());
    if (item.frame)
        json.key("frame").value(static_cast<std::int64_t>(*item.frame));
}

void writeItems(JsonWriter& json, const char* name, const std::vector<GradeItem>& items)
{
    json.key(name).beginArray();
    for (const GradeItem& item : items) {
        json.beginObject();
        writeItem(json, item);
        json.endObject();
    }
    json.endArray();
}

} // namespace

void writeSummary(const GradeList& list, const GradeOutcome& outcome, bool json, std::ostream& out)
{
    // Only graded items count towards the rate: 40 graded and 8 skipped in 16 s give 2.5. A time
    // of zero gives 0 instead of a division by zero.
    const double rate = outcome.seconds > 0 ? static_cast<double>(outcome.graded.size()) / outcome.seconds : 0.0;
    if (json) {
        JsonWriter writer(out);
        writer.beginObject();
        writer.key("sequence");
        // Null keeps the key present for readers of the JSON when there is no sequence, and
        // likewise for the chunk below.
        list.sequence ? writer.value(list.sequence->text()) : writer.null();
        writer.key("chunk");
        list.chunk ? writer.value(list.chunk->text()) : writer.null();
        writer.key("total").value(static_cast<std::int64_t>(list.total));
        writer.key("graded").value(static_cast<std::int64_t>(outcome.graded.size()));
        writer.key("skipped").value(static_cast<std::int64_t>(list.existing.size()));
        writer.key("missing").value(static_cast<std::int64_t>(list.missing.size()));
        writer.key("failed").value(static_cast<std::int64_t>(outcome.failed.size()));
        writer.key("seconds").value(outcome.seconds);
        writer.key("framesPerSecond").value(rate);
        writeItems(writer, "gradedItems", outcome.graded);
        writeItems(writer, "skippedItems", list.existing);
        writeItems(writer, "missingItems", list.missing);
        writer.key("failedItems").beginArray();
        // Failed items are written here and not by writeItems because each carries its error as
        // well.
        for (const auto& [item, error] : outcome.failed) {
            writer.beginObject();
            writeItem(writer, item);
            writer.key("error").value(error);
            writer.endObject();
        }
        writer.endArray();
        writer.endObject();
        return;
    }
    char timing[64];
    std::snprintf(timing, sizeof timing, " in %.1f s, %.2f fps", outcome.seconds, rate);
    const char* noun = list.sequence ? (list.total == 1 ? " frame" : " frames") : (list.total == 1 ? " file" : " files");
    out << list.total << noun << (list.chunk ? " (chunk " + list.chunk->text() + ")" : std::string()) << ": "
        << outcome.graded.size() << " graded, " << list.existing.size() << " skipped (already there), "
        << list.missing.size() << " missing, " << outcome.failed.size() << " failed" << timing << "\n";
}

std::string missingMessage(const GradeList& list)
{
    // listGradeWork fills list.missing only for a sequence, so the fallback wording serves only
    // lists built some other way.
    return "missing frames " + describeFrames(framesOf(list.missing)) + " of " +
           (list.sequence ? list.sequence->text() : std::string("the sequence")) +
           "; the others were graded (--skip-missing grades without them)";
}

} // namespace tintwell
