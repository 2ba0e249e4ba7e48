// archive build / list / extract.

#include "ToolTestSupport.h"
#include <lutlib/LibraryLayout.h>

#include <fstream>

namespace tooltest {
namespace {

// Reads in binary mode so that the comparison covers the exact bytes. A file that cannot be opened
// reads as empty text.
std::string readText(const fs::path& file)
{
    std::ifstream in(file, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

TEST(ToolArchive, BuildListAndExtractRoundTrip)
{
    TempDir dir;
    // Since 7 and 256 share no factor, the first 256 bytes take every byte value once, zero and
    // line ends included, so any text handling on the way would show.
    std::string binary(300, '\0');
    for (std::size_t i = 0; i < binary.size(); ++i)
        binary[i] = static_cast<char>(i * 7);
    // Each unnamed stream closes at the end of its statement, so the files are complete before the
    // tool runs.
    std::ofstream(dir / "a.bin", std::ios::binary) << binary;
    std::ofstream(dir / "b.txt") << "LUT_3D_SIZE 2\n";
    const ProcessResult built = runTool({"archive", "build", (dir / tw::kArchiveFileName).string(),
                                     "luts/b.cube=" + (dir / "b.txt").string(), "blob=" + (dir / "a.bin").string()},
                                    dir.path());
    ASSERT_EQ(built.status, 0) << built.err;

    const ProcessResult listed = runTool({"archive", "list", (dir / tw::kArchiveFileName).string()}, dir.path());
    ASSERT_EQ(listed.status, 0) << listed.err;
    // "blob" is expected first although it was given second, so the listing does not follow the
    // order of the arguments.
    EXPECT_EQ(lines(listed.out), (std::vector<std::string>{"blob", "luts/b.cube"}));

    // Into a folder: the entry's own folders are made below it.
    fs::create_directories(dir / "x");
    ASSERT_EQ(runTool({"archive", "extract", (dir / tw::kArchiveFileName).string(), "luts/b.cube", "-o", (dir / "x").string()},
                      dir.path())
                  .status,
              0);
    EXPECT_EQ(readText(dir / "x" / "luts" / "b.cube"), "LUT_3D_SIZE 2\n");
    // Here the target does not exist, so it is the name of the file itself rather than a folder.
    ASSERT_EQ(runTool({"archive", "extract", (dir / tw::kArchiveFileName).string(), "blob", "-o", (dir / "blob.out").string()},
                      dir.path())
                  .status,
              0);
    EXPECT_EQ(readText(dir / "blob.out"), binary);

    const ProcessResult missing = runTool({"archive", "extract", (dir / tw::kArchiveFileName).string(), "nope"}, dir.path());
    EXPECT_EQ(missing.status, 1);
    EXPECT_NE(missing.err.find("has no entry \"nope\""), std::string::npos) << missing.err;
}

TEST(ToolArchive, BuildRefusesNamesThatCannotBeExtractedSafely)
{
    TempDir dir;
    std::ofstream(dir / "a.txt") << "x";
    // A climb at the start, an absolute path, and a climb hidden in the middle: "a/../../b" comes
    // down to "../b".
    for (const std::string& name : {std::string("../a"), std::string("/abs"), std::string("a/../../b")}) {
        const ProcessResult result =
            runTool({"archive", "build", (dir / tw::kArchiveFileName).string(), name + "=" + (dir / "a.txt").string()}, dir.path());
        // The source file exists, so the entry name is the only thing that differs from a valid
        // call.
        EXPECT_EQ(result.status, 1) << name;
        EXPECT_NE(result.err.find("refusing"), std::string::npos) << result.err;
        // A refusal must leave no archive behind; the folder is shared by all three names, so a
        // leftover would also fail the later rounds.
        EXPECT_FALSE(fs::exists(dir / tw::kArchiveFileName));
    }
}

} // namespace
} // namespace tooltest
