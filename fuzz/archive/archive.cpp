// The resource archive reader: open, list, read every entry (and parse .cube entries), then build
// a new archive from what was read and check it reads back the same.
//
// The input is an archive in plain form: the target scrambles it the way the archive stores it
// (the index as one block, then each entry's data region as its own block, as far as the plain
// index names them), so that the fuzzer mutates names, offsets and sizes directly. Scrambling is
// a byte-wise bijection, so every stored file is reachable this way.

#include "FuzzSupport.h"
#include <lutlib/LibraryLayout.h>

#include <lutlib/FileArchive.h>
#include <lutlib/LUTLoader.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::initialize();
    return 0;
}

namespace {

std::uint32_t le32(const char* p)
{
    const auto* b = reinterpret_cast<const unsigned char*>(p);
    return std::uint32_t(b[0]) | std::uint32_t(b[1]) << 8 | std::uint32_t(b[2]) << 16 | std::uint32_t(b[3]) << 24;
}

void scrambleRegion(std::vector<char>& file, std::size_t begin, std::size_t length, const std::vector<char>& key)
{
    begin = std::min(begin, file.size());
    length = std::min(length, file.size() - begin);
    std::vector<char> block(file.begin() + std::ptrdiff_t(begin), file.begin() + std::ptrdiff_t(begin + length));
    dobuf(block, key);
    std::copy(block.begin(), block.end(), file.begin() + std::ptrdiff_t(begin));
}

// Scrambles a plain archive in place; entry regions are scrambled in index order.
void scramble(std::vector<char>& file, const std::vector<char>& key)
{
    if (file.size() < 4)
        return;
    const std::size_t indexLength = std::min<std::size_t>(le32(file.data()), file.size() - 4);
    const std::vector<char> plainIndex(file.begin() + 4, file.begin() + 4 + std::ptrdiff_t(indexLength));
    for (std::size_t pos = 0; pos + FileArchive::kEntrySize <= plainIndex.size(); pos += FileArchive::kEntrySize)
        scrambleRegion(file, le32(plainIndex.data() + pos + 256), le32(plainIndex.data() + pos + 260), key);
    scrambleRegion(file, 4, indexLength, key);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    FileArchive archive;
    std::vector<char> file(reinterpret_cast<const char*>(data), reinterpret_cast<const char*>(data) + size);
    scramble(file, archive.key());
    const auto path = fuzz::scratchDir() / tw::kArchiveFileName;
    fuzz::writeFile(path, reinterpret_cast<const std::uint8_t*>(file.data()), file.size());

    if (!archive.openArchive(path.string())) {
        FUZZ_CHECK(!archive.isOpened());
        FUZZ_CHECK(archive.files().empty());
        return 0;
    }
    FUZZ_CHECK(archive.isOpened());
    // Opening the same path again is a no-op.
    FUZZ_CHECK(archive.openArchive(path.string()));

    const std::vector<std::string> names = archive.files();
    FUZZ_CHECK(std::is_sorted(names.begin(), names.end()));
    std::map<std::string, std::vector<char>> contents;
    for (const std::string& name : names) {
        FUZZ_CHECK(name.size() <= 256);
        std::vector<char> bytes;
        FUZZ_CHECK(archive.readFile(name, bytes));
        // Every entry lies within the file, so it reads in full, followed by one NUL.
        FUZZ_CHECK(!bytes.empty() && bytes.size() <= file.size() + 1 && bytes.back() == 0);
        bytes.pop_back();
        if (name.size() > 5 && name.compare(name.size() - 5, 5, ".cube") == 0) {
            LUTLoader loader;
            if (loader.load(&archive, name)) {
                const std::size_t n = loader.getDimensions();
                FUZZ_CHECK(loader.getDataSize() ==
                           (loader.getLUTType() == ELUTType::Lut3D ? 3 * n * n * n : 3 * n));
            }
        }
        contents[name] = std::move(bytes);
    }
    std::string absent = "absent";
    while (contents.count(absent) != 0)
        absent += '+';
    std::vector<char> missing;
    FUZZ_CHECK(!archive.readFile(absent, missing));

    // Rebuild from what was read: names of at most 255 bytes and non-empty data survive as they are.
    FileArchive builder;
    std::map<std::string, std::vector<char>> kept;
    for (const auto& [name, bytes] : contents) {
        if (name.size() > 255 || bytes.empty())
            continue;
        FUZZ_CHECK(builder.addData(bytes, name));
        kept[name] = bytes;
    }
    archive.closeArchive();
    FUZZ_CHECK(!archive.isOpened());
    if (kept.empty())
        return 0;
    const auto rebuilt = fuzz::scratchDir() / "rebuilt.bin";
    FUZZ_CHECK(builder.writeArchive(rebuilt.string()));
    FileArchive reader;
    FUZZ_CHECK(reader.openArchive(rebuilt.string()));
    const std::vector<std::string> rebuiltNames = reader.files();
    FUZZ_CHECK(rebuiltNames.size() == kept.size());
    for (const auto& [name, bytes] : kept) {
        std::vector<char> back;
        FUZZ_CHECK(reader.readFile(name, back));
        back.pop_back();
        FUZZ_CHECK(back == bytes);
    }
    return 0;
}
