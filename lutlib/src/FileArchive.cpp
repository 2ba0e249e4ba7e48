/*
 * Stores named blobs in one scrambled file and reads them back. On disk come a 4-byte
 * little-endian index length, an index of fixed-size records, then the blobs; index and blobs are
 * XORed with the key, the length is not. For reading, openArchive checks and keeps the index, and
 * readFile then fetches one blob per call. For writing, addData and addFile gather blobs that
 * writeArchive puts out together. Added blobs stay apart from the opened index, so readFile finds
 * them only once they are written and that archive is opened.
 */
#include "lutlib/FileArchive.h"

#include "lutlib/Logger.h"
#include "FileUtil.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::uint32_t readLE32(const char* p)
{
    // Plain char may be signed, and a negative byte would spread its sign over the higher bytes.
    // Bytes 08 01 00 00 give 8 + 256 = 264.
    const auto* b = reinterpret_cast<const unsigned char*>(p);
    return std::uint32_t(b[0]) | std::uint32_t(b[1]) << 8 | std::uint32_t(b[2]) << 16 |
           std::uint32_t(b[3]) << 24;
}

void writeLE32(char* p, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<char>((v >> (8 * i)) & 0xFF);
}

// Reads exactly size bytes at offset; false on error or short read.
bool preadAll(int fd, char* out, std::size_t size, std::uint64_t offset)
{
    while (size > 0) {
        // pread may return fewer bytes than asked, so pointer, size and offset advance together
        // until nothing is left. It does not move the descriptor's own position.
        const ssize_t n = ::pread(fd, out, size, static_cast<off_t>(offset));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        out += n;
        size -= static_cast<std::size_t>(n);
        offset += static_cast<std::uint64_t>(n);
    }
    return true;
}

} // namespace

// XORs with the key repeated from its first byte, so a second pass restores the input. Each buffer
// must therefore be passed whole, from its own start: with the 144-byte key, byte 150 uses key[6].
void dobuf(std::vector<char>& bytes, const std::vector<char>& key)
{
    if (key.empty())
        return;
    const std::size_t k = key.size();
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<char>(bytes[i] ^ key[i % k]);
}

FileArchive* FileArchive::m_lutArchive = nullptr;

FileArchive::FileArchive()
{
    // Four UUID-form texts, assembled at run time; readers and writers use the same sequence.
    static constexpr const char* parts[] = {
        "6A1F0C3E-97B2-4D58-A3E6-0F7C21B9D4A5",
        "C43D8E10-5B7A-4F29-8E61-B2D09A7F3C18",
        "19E7B4F2-0C6D-4A83-9F25-7E3A1D8C06B9",
        "F0825D9B-E3C1-47A6-B4D8-2A96C51E7F03",
    };
    scrambleKey.reserve(kKeySize);
    for (const char* part : parts)
        scrambleKey.insert(scrambleKey.end(), part, part + std::strlen(part));
}

FileArchive::~FileArchive()
{
    const std::lock_guard lock(mutex);
    closeLocked();
}

FileArchive* FileArchive::getInstance()
{
    // Created once, safely against concurrent first callers; never destroyed so that late users
    // during process exit still find it.
    static FileArchive* const instance = [] {
        m_lutArchive = new FileArchive();
        return m_lutArchive;
    }();
    return instance;
}

// The caller must hold mutex. Only the read side is reset: pendingFiles stays, and fd == -1 marks
// the archive as closed.
void FileArchive::closeLocked()
{
    if (fd != -1)
        ::close(fd);
    fd = -1;
    archivePath.clear();
    entries.clear();
}

void FileArchive::closeArchive()
{
    const std::lock_guard lock(mutex);
    closeLocked();
}

bool FileArchive::isOpened() const
{
    const std::lock_guard lock(mutex);
    return fd != -1;
}

std::vector<std::string> FileArchive::files() const
{
    const std::lock_guard lock(mutex);
    std::vector<std::string> names;
    names.reserve(entries.size());
    for (const auto& [name, entry] : entries)
        names.push_back(name);
    return names;
}

bool FileArchive::openArchive(std::string path)
{
    const std::lock_guard lock(mutex);
    // Opening the same path again keeps the index already read. A different path closes the
    // current archive first, so a failed open leaves none open.
    if (fd != -1) {
        if (archivePath == path)
            return true;
        closeLocked();
    }

    const int newFd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (newFd < 0) {
        Logger().logstream() << "Cannot open archive - " << path << ", error: " << errno;
        return false;
    }
    auto fail = [&](const std::string& why) {
        Logger().logstream() << "Archive is corrupted (" << path << ": " << why << ")";
        ::close(newFd);
        return false;
    };

    struct stat st {};
    if (::fstat(newFd, &st) != 0 || !S_ISREG(st.st_mode))
        return fail("not a regular file");
    const std::uint64_t fileSize = static_cast<std::uint64_t>(st.st_size);

    char lengthBytes[4];
    if (fileSize < 4 || !preadAll(newFd, lengthBytes, 4, 0))
        return fail("truncated header");
    const std::uint64_t indexLength = readLE32(lengthBytes);
    // The index must lie inside the file; this also bounds the allocation below by the file size.
    if (indexLength > fileSize - 4)
        return fail("index length " + std::to_string(indexLength) + " past end of file");

    std::vector<char> index(indexLength, 0);
    if (indexLength > 0 && !preadAll(newFd, index.data(), index.size(), 4))
        return fail("cannot read index");
    dobuf(index, scrambleKey);

    std::map<std::string, ArchiveEntry> parsed;
    // Leftover bytes too few for a full record are ignored.
    for (std::size_t pos = 0; pos + kEntrySize <= index.size(); pos += kEntrySize) {
        const char* record = index.data() + pos;
        // The name must end within the 256-byte field or on the byte right after it.
        const void* nul = std::memchr(record, 0, 257);
        if (nul == nullptr)
            return fail("entry name without terminator at index record " + std::to_string(pos / kEntrySize));
        ArchiveEntry entry {};
        std::memcpy(entry.name, record, std::min<std::size_t>(256, static_cast<const char*>(nul) - record));
        entry.offset = readLE32(record + 256);
        entry.size = readLE32(record + 260);
        std::string name(record, static_cast<const char*>(nul));
        // Added in 64 bits: offset 0xFFFFFFFF with size 2 would wrap to 1 in 32 bits and pass the
        // check.
        if (std::uint64_t(entry.offset) + entry.size > fileSize)
            return fail("entry \"" + name + "\" reaches past end of file");
        // A repeated name replaces the earlier record.
        parsed[std::move(name)] = entry;
    }

    // Members change only after the whole index has passed, so a bad file never leaves a partial
    // index. From here closeLocked is responsible for the descriptor.
    fd = newFd;
    archivePath = std::move(path);
    entries = std::move(parsed);
    return true;
}

bool FileArchive::readFile(std::string name, std::vector<char>& out)
{
    const std::lock_guard lock(mutex);
    if (fd == -1) {
        Logger().logstream() << "Archive is not opened yet";
        return false;
    }
    const auto it = entries.find(name);
    if (it == entries.end()) {
        Logger().logstream() << "fileName not found " << name;
        return false;
    }
    const ArchiveEntry& entry = it->second;
    // Sizes were checked against the file at open; a file shrunk since then reads short and fails.
    out.assign(std::size_t(entry.size) + 1, 0);
    if (entry.size > 0 && !preadAll(fd, out.data(), entry.size, entry.offset)) {
        Logger().logstream() << "Cannot read archive entry " << name << " from " << archivePath;
        out.clear();
        return false;
    }
    dobuf(out, scrambleKey);
    // dobuf also ran over the extra byte and left a key byte there, so the terminator must be set
    // afterwards. An entry of 5 bytes gives a vector of 6.
    out.back() = 0;
    return true;
}

// Scrambles a copy before taking the lock, so the caller's bytes stay unchanged. Empty data is
// refused, and a name added twice keeps the later bytes.
bool FileArchive::addData(const std::vector<char>& bytes, std::string name)
{
    if (bytes.empty())
        return false;
    std::vector<char> scrambled = bytes;
    dobuf(scrambled, scrambleKey);
    const std::lock_guard lock(mutex);
    pendingFiles[std::move(name)] = std::move(scrambled);
    return true;
}

bool FileArchive::addFile(std::string sourcePath, std::string name)
{
    std::ifstream in(sourcePath, std::ios::binary | std::ios::ate);
    if (!in)
        return false;
    const std::streamoff length = in.tellg();
    if (length <= 0)
        return false;
    std::vector<char> bytes(static_cast<std::size_t>(length));
    in.seekg(0);
    if (!in.read(bytes.data(), length) || in.gcount() != length)
        return false;
    return addData(bytes, std::move(name));
}

bool FileArchive::writeArchive(std::string path)
{
    const std::lock_guard lock(mutex);
    if (pendingFiles.empty())
        return false;

    const std::uint64_t indexLength = std::uint64_t(kEntrySize) * pendingFiles.size();
    std::uint64_t total = 4 + indexLength;
    for (const auto& [name, bytes] : pendingFiles)
        total += bytes.size();
    // Offsets and sizes are 32-bit on disk.
    if (total > 0xFFFFFFFFull) {
        Logger().logstream() << "Archive would exceed 4 GiB: " << path;
        return false;
    }

    std::vector<char> index(indexLength, 0);
    std::uint64_t offset = 4 + indexLength;
    std::size_t i = 0;
    // Records and blobs must follow the same order, so both loops walk the unchanged pendingFiles
    // under one lock. With kEntrySize at 264, for example, blobs of 10 and 20 bytes get offsets 4
    // + 528 = 532 and 542.
    for (const auto& [name, bytes] : pendingFiles) {
        char* record = index.data() + i * kEntrySize;
        // At most 255 bytes are copied into the zero-filled record, which leaves a terminator
        // inside the 256-byte name field.
        std::memcpy(record, name.data(), std::min<std::size_t>(name.size(), 255));
        writeLE32(record + 256, static_cast<std::uint32_t>(offset));
        writeLE32(record + 260, static_cast<std::uint32_t>(bytes.size()));
        offset += bytes.size();
        ++i;
    }
    dobuf(index, scrambleKey);

    char header[4];
    writeLE32(header, static_cast<std::uint32_t>(indexLength));
    return lutlib_detail::writeFileFromStream(path, [&](std::ostream& os) {
        os.write(header, 4);
        os.write(index.data(), static_cast<std::streamsize>(index.size()));
        for (const auto& [name, bytes] : pendingFiles)
            os.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    });
}
