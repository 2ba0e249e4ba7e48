#pragma once

// Frame sequences as compositing and grading tools name them, frame lists (--frames) and the
// contiguous chunks a farm splits them into (--chunk, --chunk-from-env). Pure: nothing here reads
// the disk except listFrames.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tintwell {

namespace fs = std::filesystem;

using Frame = std::int64_t;

// One frame token in a file name: "####" or "@@@@" (one digit each), a lone "#" (four digits, as
// oiiotool reads it) or "%04d" / "%d" (printf). The padding is the smallest width, sign included
// as printf counts it: frame -5 of "####" is "-005"; frames wider than the padding keep every
// digit (12345 of "####" is "12345").
class SequencePattern {
public:
    // The pattern `text` names, or nothing when it holds no frame token. Throws UsageError for more
    // than one token.
    static std::optional<SequencePattern> parse(const std::string& text);

    fs::path path(Frame frame) const;
    // The frame whose file name is exactly `name` (a name without folders).
    std::optional<Frame> frameOf(std::string_view name) const;
    const std::string& text() const { return m_text; }
    int padding() const { return m_padding; }

private:
    std::string m_text;
    std::string m_prefix;  // everything before the token, folders included
    std::string m_suffix;
    int m_padding = 1;
};

// Frames in ascending order, each once. "1001-1240", "1001-1240x2" (every second frame),
// "1,5,9-12", "-10--1". Throws UsageError naming the offending text.
std::vector<Frame> parseFrames(std::string_view text);

// "1001-1010, 1012, 1015-1020x5": the frames as ranges, for messages.
std::string describeFrames(const std::vector<Frame>& frames);

// The frames of `pattern` on disk, ascending (files whose names are exactly the pattern's).
std::vector<Frame> listFrames(const SequencePattern& pattern);

// The index-th (from 0) of `count` contiguous chunks of `total` items, balanced: sizes differ by
// at most one, and the same (index, count, total) always covers the same items. With more chunks
// than items some chunks are empty.
struct Chunk {
    int index = 0;
    int count = 1;
    std::size_t begin(std::size_t total) const;
    std::size_t end(std::size_t total) const;
    // "2/4" (from 1, as people count).
    std::string text() const;
};

// "I/N" with 1 <= I <= N. Throws UsageError.
Chunk parseChunk(std::string_view text);

// The chunk a scheduler's job array gives this task: SLURM_ARRAY_TASK_ID less
// SLURM_ARRAY_TASK_MIN, over SLURM_ARRAY_TASK_STEP (1 when unset), of SLURM_ARRAY_TASK_COUNT.
// `variable` reads one variable (nothing when unset). Throws UsageError when one is missing or
// malformed, or the task is not one of an evenly stepped array.
Chunk chunkFromEnvironment(const std::function<std::optional<std::string>(const char*)>& variable);

} // namespace tintwell
