#include "Report.h"

#include <unistd.h>

#include <cerrno>
#include <mutex>
#include <set>
#include <string>

namespace tintwell::frei0r {

namespace {

// Beyond it, lines are dropped: a problem text that never repeats cannot grow the set without bound.
constexpr std::size_t kDistinctProblems = 1024;

} // namespace

void report(std::string_view problem)
{
    static std::mutex mutex;
    static std::set<std::string, std::less<>> reported;
    const std::lock_guard lock(mutex);
    if (reported.size() >= kDistinctProblems || !reported.emplace(problem).second)
        return;
    std::string line = "tintwell: ";
    line += problem;
    line += '\n';
    const char* data = line.data();
    std::size_t left = line.size();
    while (left > 0) {
        const ssize_t written = ::write(STDERR_FILENO, data, left);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return;  // nowhere to tell
        data += written;
        left -= static_cast<std::size_t>(written);
    }
}

} // namespace tintwell::frei0r
