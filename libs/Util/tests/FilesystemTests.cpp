/*
 * Exercises the path helpers on real files and folders, most of them built inside a TempDir. Touch
 * creates the files, and Names and Sorted turn a listing into text that can be compared whatever
 * the temporary folder is called. Kind checks, listings and removals answer a missing path with
 * false or an empty list, but create_folder and is_file can still throw filesystem_error. The
 * noexcept helpers report such cases as false or an empty optional instead.
 */
#include "TestSupport.h"

#include "Util/Filesystem.h"

#include <algorithm>
#include <csignal>
#include <fstream>

namespace fs = std::filesystem;

namespace {

using kst::test::TempDir;

// The temporary stream is closed at the end of the statement, so the one-byte file is on disk when
// this returns. The parent folder must already exist, because a failed open is not reported.
void Touch(const fs::path& p)
{
    std::ofstream(p) << "x";
}

// Works on the path text alone, so links are not resolved, and the order of the listing is kept
// for tests that depend on it.
std::vector<std::string> Names(const std::vector<fs::path>& paths, const fs::path& base)
{
    std::vector<std::string> names;
    for (const auto& p : paths)
        names.push_back(p.lexically_relative(base).generic_string());
    return names;
}

// Directory iteration has no specified order, so listings with several files in one folder are
// sorted before comparing.
std::vector<std::string> Sorted(std::vector<std::string> v)
{
    std::sort(v.begin(), v.end());
    return v;
}

TEST(UtilFilesystem, IsAncestorTable)
{
    TempDir scratch;
    const fs::path d = scratch.path() / "a";
    fs::create_directories(d / "sub" / "deep");
    // The name starts with that of its sibling "a", which would fool a plain string prefix test.
    fs::create_directories(scratch.path() / "ab");
    Touch(d / "sub" / "f.txt");
    Touch(scratch.path() / "ab" / "g.txt");
    fs::create_directory_symlink(d, scratch.path() / "link");

    const struct
    {
        fs::path ancestor;
        fs::path p;
        bool expected;
    } rows[] = {
        {d, d, false},                              // not its own ancestor
        {d, d / "", false},                         // trailing separator is the same folder
        {d, d / "sub", true},
        {d, d / "sub" / "f.txt", true},
        {d, d / "sub" / "deep", true},
        {d / "sub", d, false},
        {d, scratch.path() / "ab" / "g.txt", false}, // name prefix is not ancestry
        {d, d / "sub" / ".." / "sub" / "f.txt", true},
        {d, d / "sub" / "not-yet.txt", true},        // p need not exist
        {scratch.path() / "link", d / "sub", true},  // both sides are made canonical
        {d, scratch.path() / "link" / "sub", true},
        {d / "sub" / "f.txt", d / "sub" / "f.txt", false}, // a file is no ancestor
        {scratch.path() / "missing", d, false},
        {"/", d, true},
        {"/", "/", false},
    };
    for (const auto& row : rows)
        EXPECT_EQ(kst::is_ancestor(row.ancestor, row.p), row.expected)
            << row.ancestor << " of " << row.p;
}

TEST(UtilFilesystem, ListFilesInDirectoryIsFlatAndFiltered)
{
    TempDir scratch;
    const fs::path& d = scratch.path();
    Touch(d / "a.cube");
    Touch(d / "b.d01");
    fs::create_directories(d / "sub");
    Touch(d / "sub" / "c.d01");
    fs::create_directory_symlink(d / "sub", d / "sub-link"); // a directory through a link

    // The missing "c.d01" shows that neither the subfolder nor the link to it is entered, and
    // neither is listed as an entry itself.
    EXPECT_EQ(Sorted(Names(kst::list_files_in_directory(d, {}), d)),
              (std::vector<std::string>{"a.cube", "b.d01"}));
    EXPECT_EQ(Names(kst::list_files_in_directory(
                        d, [](const fs::path& p) { return p.extension() == ".d01"; }),
                    d),
              (std::vector<std::string>{"b.d01"}));
    // A regular file or a missing path gives an empty list, not an exception.
    EXPECT_TRUE(kst::list_files_in_directory(d / "a.cube", {}).empty());
    EXPECT_TRUE(kst::list_files_in_directory(d / "missing", {}).empty());
}

TEST(UtilFilesystem, RecursiveListingPutsFilesBeforeSubfoldersAndSurvivesLinkLoops)
{
    TempDir scratch;
    const fs::path& d = scratch.path();
    fs::create_directories(d / "x" / "y");
    fs::create_directories(d / "z");
    Touch(d / "top1.d01");
    Touch(d / "top2.d01");
    Touch(d / "x" / "mid.d01");
    Touch(d / "x" / "y" / "leaf.d01");
    Touch(d / "z" / "other.txt");
    // Following this link would list the same files again under "x/loop" without end; the count of
    // five below shows each file is listed once.
    fs::create_directory_symlink(d, d / "x" / "loop"); // back to the root

    const auto all = Names(kst::list_files_in_directory_recurisve(d, {}), d);
    // Must stop the test on a wrong count, since the next check indexes the first two entries.
    ASSERT_EQ(all.size(), 5u) << testing::PrintToString(all);
    // The root's own files come first, then each subfolder's listing as a whole.
    EXPECT_EQ(Sorted({all[0], all[1]}), (std::vector<std::string>{"top1.d01", "top2.d01"}));
    // Whether "x" or "z" is listed first is left open, so the position is looked up. "mid.d01" is
    // the sole file directly in "x", so the file from "x/y" has to come right after it.
    const auto mid = std::find(all.begin(), all.end(), "x/mid.d01");
    ASSERT_NE(mid, all.end());
    EXPECT_EQ(*(mid + 1), "x/y/leaf.d01");

    const auto filtered = Names(kst::list_files_in_directory_recurisve(
                                    d, [](const fs::path& p) { return p.extension() == ".txt"; }),
                                d);
    EXPECT_EQ(filtered, (std::vector<std::string>{"z/other.txt"}));
    EXPECT_TRUE(kst::list_files_in_directory_recurisve(d / "top1.d01", {}).empty());
}

TEST(UtilFilesystem, CreateFolderAnswersAndLogs)
{
    TempDir scratch;
    const fs::path& d = scratch.path();
    Touch(d / "file");
    kst::test::LogCapture capture;

    // The three outcomes differ: an occupied name gives false, an existing folder counts as
    // success, and a missing parent throws because just one level is created.
    EXPECT_FALSE(kst::create_folder(d / "file"));
    EXPECT_TRUE(kst::create_folder(d));
    EXPECT_TRUE(kst::create_folder(d / "new"));
    EXPECT_TRUE(fs::is_directory(d / "new"));
    EXPECT_THROW(kst::create_folder(d / "no-parent" / "child"), fs::filesystem_error);
    EXPECT_NE(capture.text().find("[info] Creating folder " + (d / "new").string() + "\n"),
              std::string::npos)
        << capture.text();
}

TEST(UtilFilesystem, KindsAndRemoval)
{
    TempDir scratch;
    const fs::path& d = scratch.path();
    Touch(d / "file");
    fs::create_directories(d / "folder" / "inner");
    // A file two levels down makes the folder non-empty, so removing it below has to be recursive.
    Touch(d / "folder" / "inner" / "f");

    EXPECT_TRUE(kst::is_file(d / "file"));
    EXPECT_FALSE(kst::is_file(d / "folder"));
    EXPECT_FALSE(kst::is_file(d / "missing"));
    EXPECT_TRUE(kst::is_folder(d / "folder"));
    EXPECT_FALSE(kst::is_folder(d / "file"));
    EXPECT_FALSE(kst::is_folder(d / "missing"));

    EXPECT_FALSE(kst::remove_file(d / "folder"));
    EXPECT_FALSE(kst::remove_file(d / "missing"));
    EXPECT_FALSE(kst::remove_folder(d / "file"));
    EXPECT_FALSE(kst::remove_folder(d / "missing"));
    // Confirms that the refused remove_folder call did not delete the file before answering false.
    EXPECT_TRUE(fs::exists(d / "file"));
    EXPECT_TRUE(kst::remove_file(d / "file"));
    EXPECT_FALSE(fs::exists(d / "file"));
    EXPECT_TRUE(kst::remove_folder(d / "folder"));
    EXPECT_FALSE(fs::exists(d / "folder"));
}

TEST(UtilFilesystem, CreateUniqueFileNameAppendsSuffixToStem)
{
    TempDir scratch;
    const fs::path& d = scratch.path();
    // A free name comes back unchanged; the suffix is used only once the name is taken.
    EXPECT_EQ(kst::create_unique_file_name(d / "a.txt", "_1"), d / "a.txt");
    Touch(d / "a.txt");
    EXPECT_EQ(kst::create_unique_file_name(d / "a.txt", "_1"), d / "a_1.txt");
    Touch(d / "a_1.txt");
    // Suffixes pile up while names are taken: "a.txt" and "a_1.txt" both exist, so "_1" is added
    // to the stem twice.
    EXPECT_EQ(kst::create_unique_file_name(d / "a.txt", "_1"), d / "a_1_1.txt");
    Touch(d / "b");
    EXPECT_EQ(kst::create_unique_file_name(d / "b", " copy"), d / "b copy");
    Touch(d / "c.tar.gz");
    // Only the last extension is split off: the stem "c.tar" gets "-2" and ".gz" follows.
    EXPECT_EQ(kst::create_unique_file_name(d / "c.tar.gz", "-2"), d / "c.tar-2.gz");
}

TEST(UtilFilesystemDeathTest, CreateUniqueFileNameRejectsEmptySuffix)
{
    // In this style the child process runs the test binary afresh, so threads in the parent cannot
    // disturb it.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The logger is redirected inside the statement because gtest matches the pattern against the
    // child's stderr. The pattern accepts any line number, so edits to the source do not break the
    // test.
    EXPECT_EXIT(
        {
            kst::test::LogToStderr();
            (void)kst::create_unique_file_name("/tmp/x.txt", "");
        },
        ::testing::KilledBySignal(SIGABRT),
        "\\[critical\\] Assertion failed: !suffix\\.empty\\(\\) in libs/Util/src/Filesystem:[0-9]+");
}

TEST(UtilFilesystem, NoexceptPathPartsTable)
{
    // An empty optional stands for a part the path lacks: "/a/" ends in a separator and has no
    // file name, while "b.txt" has no parent. The root is its own parent.
    const struct
    {
        fs::path p;
        std::optional<fs::path> parent;
        std::optional<fs::path> name;
    } rows[] = {
        {"/a/b.txt", fs::path("/a"), fs::path("b.txt")},
        {"b.txt", std::nullopt, fs::path("b.txt")},
        {"/a/", fs::path("/a"), std::nullopt},
        {"", std::nullopt, std::nullopt},
        {"/", fs::path("/"), std::nullopt},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(kst::parent_path_noexcept(row.p), row.parent) << row.p;
        EXPECT_EQ(kst::filename_noexcept(row.p), row.name) << row.p;
    }
}

TEST(UtilFilesystem, ExistsNoexceptReadsErrorsAsFalse)
{
    TempDir scratch;
    const fs::path& d = scratch.path();
    Touch(d / "file");
    const fs::path tooLong = d / std::string(5000, 'n'); // ENAMETOOLONG, a real error

    EXPECT_TRUE(kst::exists_noexcept(d));
    EXPECT_TRUE(kst::exists_noexcept(d / "file"));
    EXPECT_FALSE(kst::exists_noexcept(d / "missing"));
    EXPECT_FALSE(kst::exists_noexcept(d / "file" / "below")); // ENOTDIR
    EXPECT_FALSE(kst::exists_noexcept(tooLong));
    // A missing path merely gives false, but an error other than absence reaches the caller.
    EXPECT_THROW((void)kst::is_file(tooLong), fs::filesystem_error); // the throwing kind

    // The text has no quotes, unlike a path written to a stream.
    EXPECT_EQ(kst::to_string(d / "file"), d.native() + "/file");
}

} // namespace
