#include "lutlib/FileArchive.h"
#include "lutlib/LibraryLayout.h"
#include "TestUtil.h"

#include <gtest/gtest.h>

#include <cstring>
#include <thread>

using lutlib_test::bytesOf;
using lutlib_test::TempDir;
using lutlib_test::writeBytes;

namespace {

void putLE32(std::vector<char>& v, std::size_t at, std::uint32_t x)
{
    for (int i = 0; i < 4; ++i)
        v[at + i] = static_cast<char>((x >> (8 * i)) & 0xFF);
}

// Raw archive bytes: u32 L, then the scrambled index of the given records, then raw data.
std::vector<char> rawArchive(const std::vector<char>& key, std::vector<char> index, const std::vector<char>& data,
                             std::uint32_t declaredLength)
{
    std::vector<char> out(4, 0);
    putLE32(out, 0, declaredLength);
    dobuf(index, key);
    out.insert(out.end(), index.begin(), index.end());
    out.insert(out.end(), data.begin(), data.end());
    return out;
}

std::vector<char> record(const std::string& name, std::uint32_t offset, std::uint32_t size)
{
    std::vector<char> r(FileArchive::kEntrySize, 0);
    std::memcpy(r.data(), name.data(), std::min<std::size_t>(name.size(), 256));
    putLE32(r, 256, offset);
    putLE32(r, 260, size);
    return r;
}

TEST(Archive, ScramblingIsItsOwnInverseAndRepeatsEvery144Bytes)
{
    const FileArchive archive;
    const std::vector<char>& key = archive.key();
    ASSERT_EQ(key.size(), 144u);
    // Four UUID-form texts: upper-case hex in 8-4-4-4-12 groups.
    for (std::size_t i = 0; i < 144; ++i) {
        const std::size_t pos = i % 36;
        const char c = key[i];
        if (pos == 8 || pos == 13 || pos == 18 || pos == 23)
            EXPECT_EQ(c, '-') << i;
        else
            EXPECT_TRUE((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F')) << i;
    }
    std::vector<char> bytes(300);
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<char>(i * 7);
    const std::vector<char> original = bytes;
    dobuf(bytes, key);
    EXPECT_EQ(bytes[144], static_cast<char>(original[144] ^ key[0]));
    EXPECT_EQ(bytes[0], static_cast<char>(original[0] ^ key[0]));
    dobuf(bytes, key);
    EXPECT_EQ(bytes, original);
}

TEST(Archive, BuildAndReadBack)
{
    TempDir dir;
    writeBytes(dir / "src.bin", bytesOf("abc"));
    FileArchive writer;
    ASSERT_TRUE(writer.addFile((dir / "src.bin").string(), "test_images/a.png"));
    const auto path = (dir / "one.bin").string();
    ASSERT_TRUE(writer.writeArchive(path));

    // One entry of 3 bytes: L = 264, data at 268, each block scrambled from key position 0.
    const std::vector<char> raw = lutlib_test::readBytes(path);
    ASSERT_EQ(raw.size(), 4u + 264 + 3);
    EXPECT_EQ(std::memcmp(raw.data(), "\x08\x01\x00\x00", 4), 0);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(raw[268 + i], static_cast<char>("abc"[i] ^ writer.key()[i]));

    FileArchive reader;
    ASSERT_TRUE(reader.openArchive(path));
    EXPECT_TRUE(reader.isOpened());
    EXPECT_EQ(reader.files(), std::vector<std::string> {"test_images/a.png"});
    std::vector<char> out;
    ASSERT_TRUE(reader.readFile("test_images/a.png", out));
    EXPECT_EQ(out, (std::vector<char> {'a', 'b', 'c', '\0'}));
    // No temporary file is left beside the archive.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 2);
}

TEST(Archive, ManyEntriesLongNamesAndReplacement)
{
    TempDir dir;
    FileArchive writer;
    EXPECT_FALSE(writer.addData({}, "empty"));
    ASSERT_TRUE(writer.addData(bytesOf("first"), "b"));
    ASSERT_TRUE(writer.addData(bytesOf("second"), "b"));  // replaces
    ASSERT_TRUE(writer.addData(bytesOf("zz"), "a/x"));
    const std::string longName(300, 'n');
    ASSERT_TRUE(writer.addData(bytesOf("long"), longName));
    EXPECT_FALSE(writer.addFile((dir / "missing").string(), "m"));
    writeBytes(dir / "zero", {});
    EXPECT_FALSE(writer.addFile((dir / "zero").string(), "z"));
    const auto path = (dir / tw::kArchiveFileName).string();
    ASSERT_TRUE(writer.writeArchive(path));

    FileArchive reader;
    ASSERT_TRUE(reader.openArchive(path));
    EXPECT_EQ(reader.files(), (std::vector<std::string> {"a/x", "b", std::string(255, 'n')}));
    std::vector<char> out;
    ASSERT_TRUE(reader.readFile("b", out));
    EXPECT_STREQ(out.data(), "second");
    ASSERT_TRUE(reader.readFile(std::string(255, 'n'), out));
    EXPECT_STREQ(out.data(), "long");
}

TEST(Archive, OpenStatesAndMessages)
{
    TempDir dir;
    FileArchive archive;
    std::vector<char> out;
    twtest::StdoutCapture captured;
    EXPECT_FALSE(archive.readFile("x", out));
    EXPECT_FALSE(archive.openArchive((dir / "nope.bin").string()));
    EXPECT_EQ(captured.take(),
              "Archive is not opened yet\nCannot open archive - " + (dir / "nope.bin").string() + ", error: 2\n");
    EXPECT_FALSE(archive.isOpened());

    FileArchive writer;
    EXPECT_FALSE(writer.writeArchive((dir / "none.bin").string()));  // nothing queued
    EXPECT_FALSE(std::filesystem::exists(dir / "none.bin"));
    ASSERT_TRUE(writer.addData(bytesOf("v1"), "e"));
    const auto path = (dir / "a.bin").string();
    ASSERT_TRUE(writer.writeArchive(path));

    ASSERT_TRUE(archive.openArchive(path));
    // Opening the same path again keeps the index read the first time.
    std::filesystem::remove(path);
    EXPECT_TRUE(archive.openArchive(path));
    EXPECT_EQ(archive.files(), std::vector<std::string> {"e"});
    twtest::StdoutCapture captured2;
    EXPECT_FALSE(archive.readFile("E", out));  // names are case-sensitive
    EXPECT_EQ(captured2.take(), "fileName not found E\n");
    archive.closeArchive();
    EXPECT_FALSE(archive.isOpened());
}

TEST(Archive, ShortIndexLengthsOpenEmpty)
{
    TempDir dir;
    const FileArchive keyHolder;
    for (std::uint32_t length : {0u, 263u}) {
        const auto path = dir / ("short" + std::to_string(length));
        lutlib_test::writeBytes(path, rawArchive(keyHolder.key(), std::vector<char>(length, 'x'), {}, length));
        FileArchive archive;
        EXPECT_TRUE(archive.openArchive(path.string())) << length;
        EXPECT_TRUE(archive.files().empty());
    }
}

TEST(Archive, HostileFilesFailCleanly)
{
    TempDir dir;
    const FileArchive keyHolder;
    const auto& key = keyHolder.key();
    const std::vector<char> data = bytesOf("0123456789");
    const std::uint32_t dataAt = 4 + 264;

    struct Case {
        const char* what;
        std::vector<char> bytes;
    };
    std::vector<char> noNul(264, 'A');
    putLE32(noNul, 256, 0x41414141);  // NUL nowhere in the first 257 bytes
    std::vector<char> good = rawArchive(key, record("e", dataAt, 10), data, 264);
    const Case cases[] = {
        {"file shorter than the length field", {'\x08', '\x01'}},
        {"index length past end of file", rawArchive(key, record("e", dataAt, 10), data, 0xFFFFFFF0u)},
        {"index cut short", std::vector<char>(good.begin(), good.begin() + 200)},
        {"entry offset past end", rawArchive(key, record("e", 0xFFFFFFF0u, 10), data, 264)},
        {"entry size past end", rawArchive(key, record("e", dataAt, 0xFFFFFFFFu), data, 264)},
        {"entry data truncated", std::vector<char>(good.begin(), good.end() - 1)},
        {"name without NUL", rawArchive(key, noNul, data, 264)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto path = dir / "hostile.bin";
        lutlib_test::writeBytes(path, c.bytes);
        FileArchive archive;
        twtest::StdoutCapture captured;
        EXPECT_FALSE(archive.openArchive(path.string()));
        const std::string output = captured.take();
        EXPECT_EQ(output.rfind("Archive is corrupted (" + path.string() + ": ", 0), 0u) << output;
        EXPECT_FALSE(archive.isOpened());
    }
    // The intact file opens and reads.
    lutlib_test::writeBytes(dir / "good.bin", good);
    FileArchive archive;
    ASSERT_TRUE(archive.openArchive((dir / "good.bin").string()));
    std::vector<char> out;
    ASSERT_TRUE(archive.readFile("e", out));
    std::vector<char> expected = data;
    dobuf(expected, key);  // stored unscrambled, so reading scrambles it
    expected.push_back(0);
    EXPECT_EQ(out, expected);
}

TEST(Archive, FileShrunkAfterOpenReadsAsFailure)
{
    TempDir dir;
    FileArchive writer;
    ASSERT_TRUE(writer.addData(std::vector<char>(1000, 'q'), "big"));
    const auto path = (dir / tw::kArchiveFileName).string();
    ASSERT_TRUE(writer.writeArchive(path));
    FileArchive archive;
    ASSERT_TRUE(archive.openArchive(path));
    std::filesystem::resize_file(path, 600);
    std::vector<char> out;
    twtest::StdoutCapture captured;
    EXPECT_FALSE(archive.readFile("big", out));
    EXPECT_EQ(captured.take(), "Cannot read archive entry big from " + path + "\n");
}

TEST(Archive, SingletonIsSharedAcrossThreads)
{
    std::vector<FileArchive*> seen(8);
    std::vector<std::thread> threads;
    for (int i = 0; i < 8; ++i)
        threads.emplace_back([&seen, i] { seen[i] = FileArchive::getInstance(); });
    for (auto& t : threads)
        t.join();
    for (FileArchive* p : seen)
        EXPECT_EQ(p, seen[0]);
}

} // namespace
