/*
 * Tests that a file is replaced completely or not at all, both through write_file_atomically and
 * through the AtomicFile class beneath a commit. Each scenario works in its own temporary folder
 * and afterwards compares the target's content and the folder's listing, so a leftover temporary
 * file shows up as a failure. A table covers modes, links and error codes, a child process with a
 * file size limit provokes a write that fails midway, and the last test follows the temporary file
 * from creation to drop or commit.
 */
#include "TestSupport.h"

#include "Util/AtomicFile.h"

#include "twtest/Files.h"
#include "twtest/Process.h"

#include <fstream>
#include <regex>

#include <sys/stat.h>

namespace fs = std::filesystem;

namespace {

using kst::test::TempDir;
using twtest::listFolder;
using twtest::readFile;
using twtest::writeFile;

// The mask drops the file type bits of st_mode and keeps the permissions with setuid, setgid and
// sticky.
unsigned Mode(const fs::path& p)
{
    struct stat st{};
    EXPECT_EQ(::stat(p.c_str(), &st), 0) << p;
    return st.st_mode & 07777;
}

// New files get 0666 less the umask; a fixed umask makes that 0644.
class ScopedUmask
{
public:
    // umask can only be read by setting it, and it applies to the whole process, so the old value
    // is kept and restored on destruction.
    explicit ScopedUmask(mode_t mask) : m_previous(::umask(mask)) {}
    ~ScopedUmask() { ::umask(m_previous); }
    ScopedUmask(const ScopedUmask&) = delete;
    ScopedUmask& operator=(const ScopedUmask&) = delete;

private:
    mode_t m_previous;
};

// One scenario: before prepares the folder, written is then the target of the write, and the
// remaining fields describe the expected outcome.
struct WriteRow
{
    const char* what;
    void (*before)(const fs::path& dir);
    const char* written;            // the path written, relative to the folder
    std::errc error;                // std::errc() for success
    const char* lookAfter;          // content of the file "look" afterwards; nullptr: it is a folder
    unsigned modeAfter;             // of "look", when it is a file
    std::vector<std::string> listing;
};

// Mode 0640 differs from the 0644 a new file would get under the test's umask, so a replacement
// that loses the old mode is noticed.
void OldLook(const fs::path& dir)
{
    writeFile(dir / "look", "old");
    ::chmod((dir / "look").c_str(), 0640);
}

// In the link row the mode and content are read from "look", which shows that the link's target
// was updated. The error rows expect "old" or the folder's content to survive.
const WriteRow kWriteRows[] = {
    {"new file", [](const fs::path&) {}, "look", std::errc(), "new", 0644, {"look"}},
    {"existing file keeps its mode", OldLook, "look", std::errc(), "new", 0640, {"look"}},
    {"symbolic link is written through",
     [](const fs::path& dir) {
         OldLook(dir);
         fs::create_symlink(dir / "look", dir / "link");
     },
     "link", std::errc(), "new", 0640, {"link", "look"}},
    {"folder in the way is left alone",
     [](const fs::path& dir) {
         fs::create_directory(dir / "look");
         writeFile(dir / "look" / "inside", "keep");
     },
     "look", std::errc::is_a_directory, nullptr, 0, {"look"}},
    {"missing folder", OldLook, "no/such/look", std::errc::no_such_file_or_directory, "old", 0640, {"look"}},
    {"folder path through a file", OldLook, "look/look", std::errc::not_a_directory, "old", 0640, {"look"}},
};

TEST(UtilAtomicFile, WriteTable)
{
    const ScopedUmask umask(022);
    for (const WriteRow& row : kWriteRows) {
        SCOPED_TRACE(row.what);
        TempDir dir;
        row.before(dir.path());
        const std::error_code ec = kst::write_file_atomically(dir.path() / row.written, "new");
        // The error is compared with a portable condition, so the test does not depend on the
        // category of the returned code.
        EXPECT_EQ(ec, std::make_error_condition(row.error)) << ec.message();
        if (row.lookAfter) {
            EXPECT_EQ(readFile(dir.path() / "look"), row.lookAfter);
            EXPECT_EQ(Mode(dir.path() / "look"), row.modeAfter);
        } else {
            EXPECT_EQ(readFile(dir.path() / "look" / "inside"), "keep");
        }
        // symlink_status looks at the link itself, so a link replaced by a regular file is caught;
        // rows without a link pass.
        const fs::path link = dir.path() / "link";
        EXPECT_TRUE(!fs::exists(fs::symlink_status(link)) || fs::is_symlink(link)) << "the link was replaced";
        EXPECT_EQ(listFolder(dir.path()), row.listing) << "a temporary file was left behind";
    }
}

TEST(UtilAtomicFile, FailedWriteLeavesTheOldFileWhole)
{
    TempDir dir;
    const fs::path file = dir.path() / "keep.d01";
    writeFile(file, "old content");
    // The limit binds root too; it lives in a child process so that it cannot leak into others.
    const int status = twtest::runInChild(
        [&] {
            // The child reports through its exit code: 0 means the write failed with the expected
            // error, 1 covers success and other errors.
            const std::error_code ec = kst::write_file_atomically(file, std::string(100000, 'n'));
            return ec == std::errc::file_too_large ? 0 : 1;
        },
        /*fileSizeLimit=*/4);
    EXPECT_EQ(status, 0) << "the write should have failed with EFBIG";
    EXPECT_EQ(readFile(file), "old content");
    EXPECT_EQ(listFolder(dir.path()), std::vector<std::string>{"keep.d01"});
}

// Runs each naming scheme twice, first dropping the file and then committing it. With
// KeepExtension the temporary name still ends in ".exr", which suits writers that choose a format
// by extension.
TEST(UtilAtomicFile, TemporaryFileBesideTheTargetUntilCommitted)
{
    struct Row
    {
        kst::AtomicFile::Naming naming;
        const char* pattern; // of the temporary name
    };
    const Row rows[] = {
        {kst::AtomicFile::Naming::Hidden, R"(\.look\.exr\.tmp-[0-9A-F]{8})"},
        {kst::AtomicFile::Naming::KeepExtension, R"(\.look\.tmp-[0-9A-F]{8}\.exr)"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.pattern);
        TempDir dir;
        const fs::path target = dir.path() / "look.exr";
        writeFile(target, "old");
        {
            // The inner scope ends the object's life before the checks that follow, since its
            // destructor is what removes the temporary file.
            std::error_code ec;
            kst::AtomicFile file(target, ec, row.naming);
            ASSERT_FALSE(ec) << ec.message();
            EXPECT_EQ(file.path().parent_path(), dir.path());
            EXPECT_TRUE(std::regex_match(file.path().filename().string(), std::regex(row.pattern)))
                << file.path();
            // write and commit return an error that converts to false on success, hence
            // EXPECT_FALSE.
            EXPECT_FALSE(file.write("partial"));
            // Dropped without commit: the target stays and the temporary file goes.
        }
        EXPECT_EQ(readFile(target), "old");
        EXPECT_EQ(listFolder(dir.path()), std::vector<std::string>{"look.exr"});

        // A writer that opens the temporary file by its name, as image libraries do.
        std::error_code ec;
        kst::AtomicFile file(target, ec, row.naming);
        ASSERT_FALSE(ec) << ec.message();
        // The stream is a temporary object, so it is flushed and closed at the end of this
        // statement, before commit moves the content into place.
        std::ofstream(file.path(), std::ios::binary | std::ios::trunc) << "by name";
        EXPECT_EQ(readFile(target), "old") << "replaced before commit";
        EXPECT_FALSE(file.commit());
        EXPECT_EQ(readFile(target), "by name");
        EXPECT_EQ(listFolder(dir.path()), std::vector<std::string>{"look.exr"});
    }
}

} // namespace
