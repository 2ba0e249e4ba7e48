/*
 * Prepares a fuzzing process and hands its inputs to readers as files. The first scratchDir call
 * makes the folder and later ones return the same path; initialize forces that call, then
 * registers the removal. A folder or file that cannot be made ends in fail, whose abort skips exit
 * handlers and so leaves the folder behind.
 */
#include "FuzzSupport.h"

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <system_error>
#include <unistd.h>

namespace fuzz {

namespace {

std::filesystem::path makeScratchDir()
{
    std::error_code ec;
    const char* chosen = std::getenv("FUZZ_SCRATCH_BASE");
    std::filesystem::path base = chosen && *chosen ? chosen : "/dev/shm";
    if (!std::filesystem::is_directory(base, ec))
        base = std::filesystem::temp_directory_path();
    // mkdtemp replaces the X characters in place, so pattern holds the real path afterwards.
    std::string pattern = (base / "tw-fuzz-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr)
        fail("cannot create the scratch folder");
    return pattern;
}

void removeScratchDir()
{
    std::error_code ec;
    std::filesystem::remove_all(scratchDir(), ec);
}

} // namespace

const std::filesystem::path& scratchDir()
{
    static const std::filesystem::path dir = makeScratchDir();
    return dir;
}

void initialize()
{
    static bool done = false;
    if (done)
        return;
    done = true;
    if (std::getenv("FUZZ_VERBOSE") == nullptr) {
        std::fflush(stdout);
        const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
        if (null >= 0) {
            ::dup2(null, STDOUT_FILENO);
            ::close(null);
        }
    }
    (void)scratchDir();
    // Registered after the static path exists, so at exit the handler runs before that path is
    // destroyed.
    std::atexit(removeScratchDir);
}

void writeFile(const std::filesystem::path& file, const std::uint8_t* data, std::size_t size)
{
    std::FILE* f = std::fopen(file.c_str(), "wb");
    if (f == nullptr)
        fail("cannot create a scratch file");
    const bool ok = (size == 0 || std::fwrite(data, 1, size, f) == size);
    // Closes even after a short write; buffered bytes may fail only here.
    if (std::fclose(f) != 0 || !ok)
        fail("cannot write a scratch file");
}

void writeFile(const std::filesystem::path& file, std::string_view text)
{
    writeFile(file, reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
}

void fail(std::string_view what)
{
    std::fprintf(stderr, "FUZZ FINDING: %.*s\n", int(what.size()), what.data());
    std::fflush(stderr);
    std::abort();
}

} // namespace fuzz
