// Injected write failures for every writer of files (the .cube writer, look-document export, the
// archive builder and the preferences store): a failed write leaves the previous file whole and no temporary file
// behind, and reports the failure. Tests run as root, so failures come from limits root obeys:
// a file-size limit (RLIMIT_FSIZE) that stops the write half-way, a folder path through a regular
// file, and a target that is a folder.

#include <Shared/D01Doc.h>
#include <lutlib/LibraryLayout.h>
#include <desktop/Preferences.h>
#include <lutlib/FileArchive.h>
#include <lutlib/LUTLoader.h>
#include <twtest/Files.h>
#include <twtest/TempDir.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <functional>
#include <string>
#include <system_error>
#include <vector>

#include <sys/resource.h>

namespace {

namespace fs = std::filesystem;

// Files may not grow beyond `bytes` while this lives; writes past it fail with EFBIG instead of
// raising SIGXFSZ.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        m_previousHandler = std::signal(SIGXFSZ, SIG_IGN);
        EXPECT_EQ(::getrlimit(RLIMIT_FSIZE, &m_previous), 0);
        const rlimit limited{bytes, m_previous.rlim_max};
        EXPECT_EQ(::setrlimit(RLIMIT_FSIZE, &limited), 0);
    }
    ~FileSizeLimit()
    {
        ::setrlimit(RLIMIT_FSIZE, &m_previous);
        std::signal(SIGXFSZ, m_previousHandler);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
    rlimit m_previous{};
    void (*m_previousHandler)(int) = nullptr;
};

constexpr rlim_t kLimit = 4096;
// Each writer's output below is several times the limit.
const std::string kOldBytes = "the previous file, which must survive\n";

// A writer under test: writes its (large) content to `target`; true on reported success.
struct Writer {
    const char* name;
    const char* fileName;
    std::function<bool(const fs::path& target)> write;
};

bool saveCube(const fs::path& target)
{
    const unsigned n = 9;
    std::vector<float> table(3 * n * n * n);
    for (std::size_t i = 0; i < table.size(); ++i)
        table[i] = float(i % 97) / 96.0f;
    return LUTLoader::save(target.string(), table, n, ELUTType::Lut3D);
}

bool exportDocument(const fs::path& target)
{
    kst::D01Doc doc;
    doc.name = "Write failure";
    doc.note = std::string(3 * kLimit, 'n');
    try {
        doc.exportToFile(target);
        return true;
    } catch (const std::system_error& e) {
        const std::string what = e.what();
        EXPECT_TRUE(what.find("Failed to open file " + target.string()) != std::string::npos ||
                    what.find("Failed to write file " + target.string()) != std::string::npos)
            << what;
        EXPECT_NE(e.code().value(), 0);
        return false;
    }
}

bool writeArchive(const fs::path& target)
{
    FileArchive builder;
    EXPECT_TRUE(builder.addData(std::vector<char>(3 * kLimit, 'a'), "test_images/a.png"));
    EXPECT_TRUE(builder.addData(std::vector<char>(100, 'b'), "VN/b.cube"));
    return builder.writeArchive(target.string());
}

// The store's file is "<name>.prefs" in its folder.
bool setPreference(const fs::path& target)
{
    desktop::PreferencesStore store(target.stem().string(), target.parent_path());
    return store.setString("lastOpenedFolder", "/" + std::string(3 * kLimit, 'p'));
}

const Writer kWriters[] = {
    {".cube writer", "look.cube", &saveCube},
    {"look-document export", "look.d01", &exportDocument},
    {"archive builder", tw::kArchiveFileName, &writeArchive},
    {"preferences store", "tintwell.prefs", &setPreference},
};

TEST(WriteFailure, FileSizeLimitKeepsPreviousFile)
{
    for (const Writer& w : kWriters) {
        SCOPED_TRACE(w.name);
        const twtest::TempDir dir(twtest::TempDir::Storage::Memory);
        const fs::path target = dir.path() / w.fileName;
        twtest::writeFile(target, kOldBytes);
        bool written = true;
        {
            const FileSizeLimit limit(kLimit);
            written = w.write(target);
        }
        EXPECT_FALSE(written);
        EXPECT_EQ(twtest::readFile(target), kOldBytes);
        EXPECT_EQ(twtest::listFolder(dir.path()), std::vector<std::string>{w.fileName})
            << "a temporary file was left behind";

        // The same write without the limit replaces the file: the limit was the only obstacle.
        EXPECT_TRUE(w.write(target));
        EXPECT_GT(fs::file_size(target), kLimit);
        EXPECT_EQ(twtest::listFolder(dir.path()), std::vector<std::string>{w.fileName});
    }
}

TEST(WriteFailure, FolderThroughRegularFileCreatesNothing)
{
    for (const Writer& w : kWriters) {
        SCOPED_TRACE(w.name);
        const twtest::TempDir dir(twtest::TempDir::Storage::Memory);
        twtest::writeFile(dir.path() / "plain", kOldBytes);
        EXPECT_FALSE(w.write(dir.path() / "plain" / w.fileName));
        EXPECT_EQ(twtest::listFolder(dir.path()), std::vector<std::string>{"plain"});
        EXPECT_EQ(twtest::readFile(dir.path() / "plain"), kOldBytes);
    }
}

TEST(WriteFailure, FolderAsTargetIsLeftAlone)
{
    for (const Writer& w : kWriters) {
        SCOPED_TRACE(w.name);
        const twtest::TempDir dir(twtest::TempDir::Storage::Memory);
        const fs::path target = dir.path() / w.fileName;
        fs::create_directory(target);
        twtest::writeFile(target / "inside", kOldBytes);
        EXPECT_FALSE(w.write(target));
        EXPECT_TRUE(fs::is_directory(target));
        EXPECT_EQ(twtest::readFile(target / "inside"), kOldBytes);
        EXPECT_EQ(twtest::listFolder(dir.path()), std::vector<std::string>{w.fileName})
            << "a temporary file was left behind";
    }
}

} // namespace
