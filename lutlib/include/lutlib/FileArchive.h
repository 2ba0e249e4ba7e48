#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

// One index record of the archive; 264 bytes on disk: name (NUL-terminated, 256 bytes), then the
// data offset from the start of the file and the data size, both unsigned 32-bit little-endian.
struct ArchiveEntry {
    char name[256];
    std::uint32_t offset;
    std::uint32_t size;
};
static_assert(sizeof(ArchiveEntry) == 264);

// XOR-scrambles bytes with key (byte i with key[i % key.size()]); its own inverse.
void dobuf(std::vector<char>& bytes, const std::vector<char>& key);

// The scrambled resource archive ("data.bin" in the library root).
// Layout: u32 index length L, the index (floor(L/264) ArchiveEntry records, scrambled as one
// block), then each entry's data scrambled as its own block. Every member operation holds the
// object's mutex for its whole duration.
// Hardening: an index or entry reaching past the end of the file, a truncated file or a name
// without NUL makes openArchive fail ("Archive is corrupted ..." naming the path); no buffer larger
// than the file is allocated.
class FileArchive {
public:
    static constexpr std::size_t kEntrySize = 264;
    static constexpr std::size_t kKeySize = 144;

    FileArchive();
    ~FileArchive();
    FileArchive(const FileArchive&) = delete;
    FileArchive& operator=(const FileArchive&) = delete;

    // The process-wide archive, created on first use (thread-safe) and never destroyed.
    static FileArchive* getInstance();

    bool openArchive(std::string path);
    bool isOpened() const;
    // Entry names of the open archive, in byte order.
    std::vector<std::string> files() const;
    // Entry bytes followed by one NUL (size + 1 bytes). False with a message when no archive is
    // open, the name is unknown or the data cannot be read in full.
    bool readFile(std::string name, std::vector<char>& out);
    // Queues a file from disk under `name` for the next writeArchive. False when it cannot be read
    // or is empty.
    bool addFile(std::string sourcePath, std::string name);
    // Queues bytes under `name` (same as addFile without the disk read). False when empty.
    bool addData(const std::vector<char>& bytes, std::string name);
    // Writes the queued files as a new archive (temporary file in the same folder, renamed over
    // path). False when nothing is queued or a write fails.
    bool writeArchive(std::string path);
    void closeArchive();

    // The 144-byte scramble sequence (four UUID-form texts).
    const std::vector<char>& key() const { return scrambleKey; }

private:
    void closeLocked();

    int fd = -1;
    std::string archivePath;
    std::map<std::string, std::vector<char>> pendingFiles;  // already scrambled
    std::map<std::string, ArchiveEntry> entries;
    std::vector<char> scrambleKey;
    mutable std::mutex mutex;

    static FileArchive* m_lutArchive;
};
