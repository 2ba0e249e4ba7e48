#pragma once

// How much memory grading one file may take: checked against what a file's headers declare before
// any of its pixels are read, so that a damaged header cannot make the tool allocate without end.

#include <cstdint>
#include <string>

namespace tintwell {

// Three quarters of the smaller of the machine's physical memory and what the process's limits
// (`ulimit -v`, `ulimit -d`) leave it: the rest is the libraries', the codecs' and the host's.
std::uint64_t defaultMemoryLimit();

// Under an address-space limit (`ulimit -v`, as farm schedulers set one), keeps the allocator to
// two arenas: glibc reserves 64 MiB of address space for each thread's own arena, so the codecs'
// and the grading threads' arenas alone would use up a limit of a gigabyte on a small machine.
// Without such a limit, nothing changes.
void fitAllocatorToAddressLimit();

// "6.4 GiB", "720 MiB", "12 KiB": a size for a message.
std::string sizeText(std::uint64_t bytes);

} // namespace tintwell
