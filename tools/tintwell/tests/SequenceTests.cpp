// Frame sequences, frame lists and farm chunks: names, ranges and splits against the frames
// expected.

#include "common/Errors.h"
#include "farm/Sequence.h"

#include "twtest/TempDir.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <numeric>

namespace {

using tintwell::Chunk;
using tintwell::Frame;
using tintwell::SequencePattern;
using tintwell::UsageError;

// Each row is checked both ways: path() must build the expected name and frameOf() must read the
// same frame back from it, so the two cannot disagree about padding or sign.
TEST(Sequence, PatternsNameFramesAndReadThemBack)
{
    struct Row {
        const char* pattern;
        Frame frame;
        const char* path;
    };
    const Row rows[] = {
        {"shot.####.exr", 1001, "shot.1001.exr"},
        {"shot.%04d.exr", 7, "shot.0007.exr"},
        {"shot.@@@@.exr", 42, "shot.0042.exr"},
        {"shot.#.exr", 5, "shot.0005.exr"},          // a lone # is four digits
        {"shot.@.exr", 5, "shot.5.exr"},
        {"shot.%d.exr", 12, "shot.12.exr"},
        {"shot_##.dpx", 3, "shot_03.dpx"},
        {"shot.####.exr", 12345, "shot.12345.exr"},  // wider than the padding: every digit kept
        {"shot.####.exr", 0, "shot.0000.exr"},
        {"shot.####.exr", -5, "shot.-005.exr"},      // the sign counts in the width, as printf's
        {"shot.@.exr", -12, "shot.-12.exr"},
        {"take#2/shot.%06d.exr", 1001, "take#2/shot.001001.exr"},  // folders hold no token
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.pattern);
        const auto pattern = SequencePattern::parse(row.pattern);
        // A row that parses to nothing ends the test here, because the lines below dereference the
        // result.
        ASSERT_TRUE(pattern);
        EXPECT_EQ(pattern->path(row.frame).string(), row.path);
        // frameOf() takes a bare file name, so the folder that path() puts in front, such as
        // take#2/, is removed first.
        EXPECT_EQ(pattern->frameOf(pattern->path(row.frame).filename().string()), row.frame);
    }
}

// A name counts only if the pattern would write exactly that name for the frame. 01001 has the
// value 1001, which four-digit padding writes as 1001, so it is refused; 10001 has outgrown the
// padding and is accepted.
TEST(Sequence, OnlyTheExactNameIsAFrame)
{
    struct Row {
        const char* pattern;
        const char* name;
        std::optional<Frame> frame;
    };
    const Row rows[] = {
        {"shot.####.exr", "shot.1001.exr", 1001},
        {"shot.####.exr", "shot.01001.exr", std::nullopt},  // padded wider than the pattern makes
        {"shot.####.exr", "shot.101.exr", std::nullopt},
        {"shot.####.exr", "shot.10001.exr", 10001},
        {"shot.####.exr", "shot.-001.exr", -1},
        {"shot.####.exr", "shot.1001.tif", std::nullopt},
        {"shot.####.exr", "other.1001.exr", std::nullopt},
        {"shot.####.exr", "shot..exr", std::nullopt},
        {"shot.####.exr", "shot.1a01.exr", std::nullopt},
        {"shot.####.exr", ".shot.1001.tmp-ab12.exr", std::nullopt},  // a write in progress
        {"dir/shot.@.exr", "shot.7.exr", 7},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.pattern) + " " + row.name);
        // Comparing optionals makes a refused name give nothing at all, which a default such as
        // frame 0 would not satisfy.
        EXPECT_EQ(SequencePattern::parse(row.pattern)->frameOf(row.name), row.frame);
    }
}

TEST(Sequence, NamesWithoutOneTokenAreNoPattern)
{
    // Digits alone, a bare percent sign, a width without its leading zero and a mark in a folder
    // name all give an empty result, not an error.
    for (const char* plain : {"shot.1001.exr", "100%.exr", "a%5d.exr", "dir#/shot.exr"})
        EXPECT_FALSE(SequencePattern::parse(plain)) << plain;
    // Two tokens in one file name throw, where a name with none merely gives an empty result.
    EXPECT_THROW(SequencePattern::parse("shot.####.%04d.exr"), UsageError);
}

// A minus is a sign at the start of a number and a range mark after one, so -10--8 runs from -10
// to -8. A step counts from the first frame and never passes the last: 1001-1009x3 stops at 1007,
// as 1010 would lie outside. Overlapping items merge, so 1-3, 2-4 gives 2 and 3 once.
TEST(Sequence, FrameListsExpandAscendingOnce)
{
    struct Row {
        const char* text;
        std::vector<Frame> frames;
    };
    const Row rows[] = {
        {"1001", {1001}},
        {"1001-1005", {1001, 1002, 1003, 1004, 1005}},
        {"1001-1010x3", {1001, 1004, 1007, 1010}},
        {"1001-1009x3", {1001, 1004, 1007}},
        {"5,1-3", {1, 2, 3, 5}},
        {"1-3, 2-4", {1, 2, 3, 4}},
        {"-3-1", {-3, -2, -1, 0, 1}},
        {"-10--8", {-10, -9, -8}},
        {"-4--1x2", {-4, -2}},
        {"7-7", {7}},
    };
    for (const Row& row : rows)
        EXPECT_EQ(tintwell::parseFrames(row.text), row.frames) << row.text;
}

TEST(Sequence, MalformedFrameListsNameTheirItem)
{
    struct Row {
        const char* text;
        // Part of the expected error text, matched anywhere in it, so wording around it and the
        // size of the frame limit can change without breaking a row.
        const char* message;
    };
    const Row rows[] = {
        {"", "--frames is empty"},
        {"10-1", "\"10-1\" runs backwards"},
        {"1-10x0", "\"1-10x0\" has a step below 1"},
        {"1-10x", "\"1-10x\" is not a frame"},
        {"1x2", "\"1x2\" is not a frame"},
        {"1,,2", "\"\" is not a frame"},
        {"a-b", "\"a-b\" is not a frame"},
        {"1-", "\"1-\" is not a frame"},
        {"1-100000000", "holds more than"},
    };
    for (const Row& row : rows) {
        try {
            tintwell::parseFrames(row.text);
            // Records the failure without leaving the loop, so the remaining rows are still tried.
            ADD_FAILURE() << row.text << " was accepted";
        } catch (const UsageError& e) {
            EXPECT_NE(std::string(e.what()).find(row.message), std::string::npos) << e.what();
        }
    }
}

TEST(Sequence, FramesAreDescribedAsRanges)
{
    // Neighbouring frames join into first-last, and a lone frame stands by itself. The run -2, -1,
    // 0 is written -2-0, where the first minus is a sign and the second marks the range.
    EXPECT_EQ(tintwell::describeFrames({-2, -1, 0, 4, 7, 8}), "-2-0, 4, 7-8");
    EXPECT_EQ(tintwell::describeFrames({}), "");
}

// The expected sizes follow from chunk i starting at total * i / count, rounded down. For 10
// frames in 4 chunks the bounds are 0, 2, 5, 7 and 10, which gives sizes 2, 3, 2 and 3.
TEST(Sequence, ChunksSplitContiguouslyAndBalanced)
{
    struct Row {
        std::size_t total;
        int count;
        std::vector<std::size_t> sizes;  // of each chunk, in order
    };
    const Row rows[] = {
        {48, 4, {12, 12, 12, 12}},
        {10, 4, {2, 3, 2, 3}},
        {1, 1, {1}},
        {1, 3, {0, 0, 1}},             // more chunks than frames: the others are empty
        {3, 5, {0, 1, 0, 1, 1}},
        {0, 2, {0, 0}},
        {240, 7, {34, 34, 34, 35, 34, 34, 35}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::to_string(row.total) + " in " + std::to_string(row.count));
        // Carries the end of one chunk to the next as its required begin, so a gap or an overlap
        // between neighbours fails at the chunk where it occurs.
        std::size_t expectedBegin = 0;
        for (int i = 0; i < row.count; ++i) {
            const Chunk chunk{i, row.count};
            EXPECT_EQ(chunk.begin(row.total), expectedBegin);
            EXPECT_EQ(chunk.end(row.total) - chunk.begin(row.total), row.sizes[static_cast<std::size_t>(i)]);
            expectedBegin = chunk.end(row.total);
        }
        // The last end must reach the total, otherwise the final frames would belong to no chunk.
        // With a total of 0 it stays at 0.
        EXPECT_EQ(expectedBegin, row.total);
    }
}

TEST(Sequence, ChunkArgumentsCountFromOne)
{
    // The text form counts from 1 and the index from 0, so 4/4 is index 3, and text() turns it
    // back into 4/4.
    EXPECT_EQ(tintwell::parseChunk("1/4").index, 0);
    EXPECT_EQ(tintwell::parseChunk("4/4").index, 3);
    EXPECT_EQ(tintwell::parseChunk("4/4").text(), "4/4");
    // A number outside 1 to count, a count of 0, a missing or extra part, and text that is no
    // number are all refused.
    for (const char* bad : {"0/4", "5/4", "1/0", "-1/4", "1", "a/b", "1/4/2", ""})
        EXPECT_THROW(tintwell::parseChunk(bad), UsageError) << bad;
}

// The index is (id - min) / step, with a step of 1 when the variable is absent: (20 - 10) / 5 is
// index 2 of 3. An id that lands on or past the count is refused, as is one between steps, such as
// 7 with min 0 and step 2.
TEST(Sequence, JobArrayVariablesGiveTheChunk)
{
    using Environment = std::map<std::string, std::string>;
    struct Row {
        Environment environment;
        std::optional<Chunk> chunk;  // nothing: refused
    };
    const Row rows[] = {
        {{{"SLURM_ARRAY_TASK_ID", "0"}, {"SLURM_ARRAY_TASK_MIN", "0"}, {"SLURM_ARRAY_TASK_COUNT", "4"}}, Chunk{0, 4}},
        {{{"SLURM_ARRAY_TASK_ID", "4"}, {"SLURM_ARRAY_TASK_MIN", "1"}, {"SLURM_ARRAY_TASK_COUNT", "4"}}, Chunk{3, 4}},
        {{{"SLURM_ARRAY_TASK_ID", "20"},
          {"SLURM_ARRAY_TASK_MIN", "10"},
          {"SLURM_ARRAY_TASK_COUNT", "3"},
          {"SLURM_ARRAY_TASK_STEP", "5"}},
         Chunk{2, 3}},
        {{{"SLURM_ARRAY_TASK_ID", "3"}, {"SLURM_ARRAY_TASK_MIN", "0"}, {"SLURM_ARRAY_TASK_COUNT", "3"}}, std::nullopt},
        {{{"SLURM_ARRAY_TASK_ID", "7"},
          {"SLURM_ARRAY_TASK_MIN", "0"},
          {"SLURM_ARRAY_TASK_COUNT", "4"},
          {"SLURM_ARRAY_TASK_STEP", "2"}},
         std::nullopt},  // a task of no evenly stepped array
        {{{"SLURM_ARRAY_TASK_ID", "1"}, {"SLURM_ARRAY_TASK_COUNT", "4"}}, std::nullopt},
        {{{"SLURM_ARRAY_TASK_ID", "x"}, {"SLURM_ARRAY_TASK_MIN", "0"}, {"SLURM_ARRAY_TASK_COUNT", "4"}}, std::nullopt},
        {{}, std::nullopt},
    };
    for (const Row& row : rows) {
        // Stands in for the process environment by looking names up in the row's map, so the test
        // sets no real variables. A name that is not in the map gives nothing, which is how an
        // unset variable looks.
        const auto variable = [&](const char* name) -> std::optional<std::string> {
            const auto found = row.environment.find(name);
            return found == row.environment.end() ? std::nullopt : std::optional(found->second);
        };
        if (!row.chunk) {
            EXPECT_THROW(tintwell::chunkFromEnvironment(variable), UsageError);
            continue;
        }
        const Chunk chunk = tintwell::chunkFromEnvironment(variable);
        EXPECT_EQ(chunk.index, row.chunk->index);
        EXPECT_EQ(chunk.count, row.chunk->count);
    }
}

// The folder mixes matching names with near misses: too much padding, a hidden temporary name,
// another extension and another stem. The matches must come back in ascending numeric order, with
// -1 before 1.
TEST(Sequence, FramesOnDiskAreTheExactNames)
{
    const twtest::TempDir dir;
    for (const char* name : {"shot.0001.exr", "shot.0002.exr", "shot.0010.exr", "shot.-001.exr", "shot.00003.exr",
                             ".shot.0004.tmp-ab12.exr", "shot.0005.tif", "take.0006.exr"})
        std::ofstream(dir / name) << "x";
    const auto pattern = SequencePattern::parse((dir / "shot.####.exr").string());
    EXPECT_EQ(tintwell::listFrames(*pattern), (std::vector<Frame>{-1, 1, 2, 10}));
    // A folder that does not exist gives an empty list, not an error.
    EXPECT_TRUE(tintwell::listFrames(*SequencePattern::parse((dir / "none/shot.#.exr").string())).empty());
}

} // namespace
