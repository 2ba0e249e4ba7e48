#pragma once

// Helpers shared by the fuzz targets: a private scratch folder per process for readers that only
// take paths, and quiet standard output (the readers print their diagnostics there).

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string_view>

namespace fuzz {

// Silences standard output (unless FUZZ_VERBOSE is set) and creates the scratch folder.
// Call from LLVMFuzzerInitialize.
void initialize();

// A folder of this process only, removed at a normal exit: below $FUZZ_SCRATCH_BASE, else
// /dev/shm when it exists (so that the per-input writes, fsync included, stay in memory).
const std::filesystem::path& scratchDir();

// Replaces file (below scratchDir()) with the given bytes; aborts when that fails, since a
// target whose input never reaches the reader would hide every fault.
void writeFile(const std::filesystem::path& file, const std::uint8_t* data, std::size_t size);
void writeFile(const std::filesystem::path& file, std::string_view text);

// Aborts with a message naming the broken property (a finding for libFuzzer).
[[noreturn]] void fail(std::string_view what);

} // namespace fuzz

#define FUZZ_CHECK(cond)                                                                           \
    ((cond) ? static_cast<void>(0) : ::fuzz::fail("check failed: " #cond))
