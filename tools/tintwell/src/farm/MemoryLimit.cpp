/*
 * Derives a memory budget in bytes from the machine's physical memory and the process's own
 * limits, and words sizes for messages. An unknown total or limit counts as the largest value and
 * unknown usage as zero, so neither lowers the budget.
 */
#include "farm/MemoryLimit.h"

#include <malloc.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <limits>
#include <sstream>

namespace tintwell {

namespace {

// A "Name:   1234 kB" line of /proc/self/status in bytes; 0 when missing.
std::uint64_t statusBytes(const std::string& name)
{
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        // Including the colon keeps a longer field name with the same beginning from matching.
        if (line.rfind(name + ":", 0) != 0)
            continue;
        std::istringstream fields(line.substr(name.size() + 1));
        std::uint64_t kib = 0;
        fields >> kib;
        return kib * 1024;
    }
    return 0;
}

// What the limit `resource` leaves beyond `used` bytes; unlimited as the largest value.
std::uint64_t leftUnder(int resource, std::uint64_t used)
{
    rlimit limit{};
    if (::getrlimit(resource, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY)
        return std::numeric_limits<std::uint64_t>::max();
    const auto cap = static_cast<std::uint64_t>(limit.rlim_cur);
    // Usage already past the cap leaves 0; the unsigned subtraction would otherwise wrap to a huge
    // value.
    return cap > used ? cap - used : 0;
}

} // namespace

std::uint64_t defaultMemoryLimit()
{
    const long pages = ::sysconf(_SC_PHYS_PAGES), pageSize = ::sysconf(_SC_PAGE_SIZE);
    std::uint64_t available = pages > 0 && pageSize > 0
                                  ? static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(pageSize)
                                  : std::numeric_limits<std::uint64_t>::max();
    available = std::min(available, leftUnder(RLIMIT_AS, statusBytes("VmSize")));
    available = std::min(available, leftUnder(RLIMIT_DATA, statusBytes("VmData")));
    // Dividing first keeps the largest value from overflowing when nothing is known.
    return available / 4 * 3;
}

void fitAllocatorToAddressLimit()
{
    rlimit limit{};
    // Arenas that exist already stay, so this belongs before the threads start.
    if (::getrlimit(RLIMIT_AS, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY)
        ::mallopt(M_ARENA_MAX, 2);
}

std::string sizeText(std::uint64_t bytes)
{
    static const char* const units[] = {"bytes", "KiB", "MiB", "GiB", "TiB", "PiB", "EiB"};
    double value = static_cast<double>(bytes);
    std::size_t unit = 0;
    while (value >= 1024 && unit + 1 < std::size(units)) {
        value /= 1024;
        ++unit;
    }
    char text[32];
    // One decimal appears only below 10 and above plain bytes: 1536 gives "1.5 KiB", 12288 gives
    // "12 KiB".
    std::snprintf(text, sizeof text, unit == 0 || value >= 10 ? "%.0f %s" : "%.1f %s", value, units[unit]);
    return text;
}

} // namespace tintwell
