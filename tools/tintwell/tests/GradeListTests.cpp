// grade on frame sequences through the built tool: ranges, gaps, chunks, resume and the summary.

#include "ToolTestSupport.h"

#include <sys/stat.h>

#include <set>

namespace tooltest {
namespace {

// Runs the built tool's grade command on a small shot with a gap and checks exit status, messages,
// output file names and the JSON and text summaries. Each test writes the same shot into a
// temporary folder of its own, runs the tool as a separate process and then looks at what it left
// on disk and printed. Pixel values are not compared here. The resume test depends on the order of
// its runs, since each one starts from the outputs of the runs before it.
constexpr int kWidth = 16;
constexpr int kHeight = 8;

// Frames 1-5 on disk but for 3, and frame -1.
void writeShot(const fs::path& folder)
{
    fs::create_directories(folder);
    // The sign counts towards the four places of ####, so frame -1 is written -001. The frames
    // share one picture, as the tests tell them apart by name alone.
    for (const char* name : {"shot.-001.exr", "shot.0001.exr", "shot.0002.exr", "shot.0004.exr", "shot.0005.exr"})
        writePicture(folder / name, kWidth, kHeight, pattern(kWidth, kHeight), 4, OIIO::TypeDesc::HALF);
}

// A set compares equal whatever order the folder is listed in, and a folder that does not exist
// counts as empty.
std::set<std::string> outputsIn(const fs::path& folder)
{
    std::set<std::string> names;
    if (fs::exists(folder))
        for (const std::string& name : listFolder(folder))
            names.insert(name);
    return names;
}

TEST(GradeSequence, RangesChunksAndGaps)
{
    struct Row {
        const char* name;
        std::vector<std::string> args;  // after INPUT -o OUTPUT
        std::map<std::string, std::string> environment;
        // 0 for success, 1 when frames of the range are missing, 2 when the command line is
        // refused.
        int status;
        // The complete content of the output folder: an unexpected extra file fails the row as
        // much as an absent one.
        std::set<std::string> outputs;
        const char* message;  // in standard error ("" for none)
    };
    // Without --frames the files on disk make the list, so the gap at 3 is no error. With a range,
    // the frames present are still graded although the status is 1. Chunks divide the requested
    // range, gaps included: 1-5 in two parts gives 1-2 and 3-5, so chunk 2/2 reports frame 3. One
    // frame in two parts leaves the first part empty, which succeeds. In the job array, task 7 of
    // an array starting at 6 is the second of two, and gets 4 and 5 of 1, 2, 4, 5.
    const Row rows[] = {
        {"frames on disk", {}, {}, 0, {"g.-001.exr", "g.0001.exr", "g.0002.exr", "g.0004.exr", "g.0005.exr"}, ""},
        {"a range with a gap", {"--frames", "1-5"}, {}, 1, {"g.0001.exr", "g.0002.exr", "g.0004.exr", "g.0005.exr"},
         "missing frames 3 of"},
        {"the gap allowed", {"--frames", "1-5", "--skip-missing"}, {}, 0,
         {"g.0001.exr", "g.0002.exr", "g.0004.exr", "g.0005.exr"}, ""},
        {"a step", {"--frames", "1-5x2", "--skip-missing"}, {}, 0, {"g.0001.exr", "g.0005.exr"}, ""},
        {"a chunk", {"--frames", "1-5", "--chunk", "2/2"}, {}, 1, {"g.0004.exr", "g.0005.exr"}, "missing frames 3 of"},
        {"an empty chunk", {"--frames", "1", "--chunk", "1/2"}, {}, 0, {}, ""},
        {"the chunk of a job array", {"--frames", "1-2,4-5", "--chunk-from-env"},
         {{"SLURM_ARRAY_TASK_ID", "7"}, {"SLURM_ARRAY_TASK_MIN", "6"}, {"SLURM_ARRAY_TASK_COUNT", "2"}}, 0,
         {"g.0004.exr", "g.0005.exr"}, ""},
        {"no job array", {"--chunk-from-env"}, {{"SLURM_ARRAY_TASK_ID", ""}}, 2, {},
         "SLURM_ARRAY_TASK_ID is not set"},
        {"both chunks", {"--chunk", "1/2", "--chunk-from-env"}, {}, 2, {}, "either --chunk or --chunk-from-env"},
        {"a bad range", {"--frames", "5-1"}, {}, 2, {}, "runs backwards"},
        {"a range of nothing on disk", {"--frames", "10-12"}, {}, 1, {}, "missing frames 10-12 of"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // A new folder for each row, so that outputs of one row cannot be counted in the next.
        const TempDir dir;
        writeShot(dir / "in");
        fs::create_directories(dir / "out");
        std::vector<std::string> args = {"grade", (dir / "in/shot.####.exr").string(), "-o",
                                         (dir / "out/g.####.exr").string()};
        args.insert(args.end(), row.args.begin(), row.args.end());
        const ProcessResult result = runTool(args, dir.path(), row.environment);
        EXPECT_EQ(result.status, row.status) << result.err;
        EXPECT_EQ(outputsIn(dir / "out"), row.outputs);
        if (*row.message != '\0') {
            EXPECT_NE(result.err.find(row.message), std::string::npos) << result.err;
        }
        // Besides a line per frame graded (standard error is no terminal here), one message or none.
        std::size_t messages = 0;
        // Only a line that begins with the prefix counts; rfind from position 0 does not match it
        // further along.
        for (const std::string& line : lines(result.err))
            messages += line.rfind("tintwell: ", 0) == 0 ? 1 : 0;
        EXPECT_EQ(messages, result.status == 0 ? 0u : 1u) << result.err;
    }
}

TEST(GradeSequence, PatternsMeetOnlyPatterns)
{
    const TempDir dir;
    writeShot(dir / "in");
    const std::string sequence = (dir / "in/shot.####.exr").string();
    const std::string file = (dir / "in/shot.0001.exr").string();
    struct Row {
        std::vector<std::string> args;
        const char* message;
    };
    // Each row breaks one rule of pairing inputs, outputs and options; the last has a valid
    // pattern that matches no file in the folder.
    const Row rows[] = {
        {{sequence, "-o", (dir / "g.exr").string()}, "names one file; give a pattern"},
        {{file, "-o", (dir / "g.####.exr").string()}, "is a sequence pattern"},
        {{file, "-o", (dir / "g.exr").string(), "--frames", "1-2"}, "--frames needs a sequence pattern"},
        {{sequence, file, "--out-dir", (dir / "o").string()}, "as the only INPUT"},
        {{(dir / "in/shot.##.#.exr").string(), "--out-dir", (dir / "o").string()}, "more than one frame number"},
        {{(dir / "in/take.####.exr").string(), "--out-dir", (dir / "o").string()}, "no frames of"},
    };
    for (const Row& row : rows) {
        std::vector<std::string> args = {"grade"};
        args.insert(args.end(), row.args.begin(), row.args.end());
        const ProcessResult result = runTool(args, dir.path());
        // The rows pin down the message, and of the status only that it is a failure.
        EXPECT_NE(result.status, 0) << row.message;
        EXPECT_NE(result.err.find(row.message), std::string::npos) << result.err;
    }
}

TEST(GradeSequence, SkipExistingGradesOnlyWhatIsMissing)
{
    const TempDir dir;
    writeShot(dir / "in");
    fs::create_directories(dir / "out");
    // Shared by the first two runs, so that they differ only in the option each one adds.
    const std::vector<std::string> grade = {"grade", (dir / "in/shot.####.exr").string(), "-o",
                                            (dir / "out/g.####.exr").string(), "--frames", "1-5", "--skip-missing",
                                            "--json"};
    // Collects the frame numbers of one of the summary's lists; kind selects graded, skipped or
    // missing items.
    const auto graded = [](const Json& summary, const char* kind) {
        std::set<int> frames;
        for (const Json& item : summary[kind].array())
            frames.insert(static_cast<int>(item["frame"].number()));
        return frames;
    };

    std::vector<std::string> first = grade;
    // Stands for an interrupted job: the first half of 1-5 is frames 1 and 2, leaving 3 to 5
    // undone.
    first.insert(first.end(), {"--chunk", "1/2"});
    const ProcessResult started = runTool(first, dir.path());
    ASSERT_EQ(started.status, 0) << started.err;
    const Json chunk = parseJson(started.out);
    EXPECT_EQ(chunk["chunk"].string(), "1/2");
    EXPECT_EQ(graded(chunk, "gradedItems"), (std::set<int>{1, 2}));
    struct stat before {};
    // Must be taken before the second run, which is the one that has to leave this file alone.
    ASSERT_EQ(::stat((dir / "out/g.0001.exr").c_str(), &before), 0);

    std::vector<std::string> resumed = grade;
    // The whole range again, without a chunk: 1 and 2 exist already, 3 has no input, and 4 and 5
    // remain to be graded.
    resumed.push_back("--skip-existing");
    const ProcessResult finished = runTool(resumed, dir.path());
    ASSERT_EQ(finished.status, 0) << finished.err;
    const Json summary = parseJson(finished.out);
    EXPECT_EQ(graded(summary, "gradedItems"), (std::set<int>{4, 5}));
    EXPECT_EQ(graded(summary, "skippedItems"), (std::set<int>{1, 2}));
    EXPECT_EQ(graded(summary, "missingItems"), (std::set<int>{3}));
    EXPECT_EQ(summary["graded"].number(), 2);
    EXPECT_EQ(summary["skipped"].number(), 2);
    EXPECT_EQ(summary["missing"].number(), 1);
    EXPECT_EQ(summary["failed"].number(), 0);
    // Every requested frame is accounted for: 2 graded, 2 skipped, 1 missing and 0 failed.
    EXPECT_EQ(summary["total"].number(), 5);
    EXPECT_EQ(summary["sequence"].string(), (dir / "in/shot.####.exr").string());
    struct stat after {};
    ASSERT_EQ(::stat((dir / "out/g.0001.exr").c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino);  // left as it was: not replaced by a rename
    // A rewrite in place would keep the inode, so the modification time is compared as well.
    EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);

    // The text summary: one line of counts.
    const ProcessResult again = runTool({"grade", (dir / "in/shot.####.exr").string(), "-o",
                                         (dir / "out/g.####.exr").string(), "--skip-existing"},
                                        dir.path());
    ASSERT_EQ(again.status, 0) << again.err;
    EXPECT_EQ(lines(again.out).size(), 2u) << again.out;  // frame -1, then the summary
    // With no --frames the list is the five files on disk. Frame -1 lay outside 1-5 and is graded
    // only now, the other four have outputs, and 3 is not missing because nothing asked for it.
    EXPECT_NE(again.out.find("5 frames: 1 graded, 4 skipped (already there), 0 missing, 0 failed"), std::string::npos)
        << again.out;
}

} // namespace
} // namespace tooltest
