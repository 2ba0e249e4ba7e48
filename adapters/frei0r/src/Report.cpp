#include "Report.h"

#include <unistd.h>

#include <cerrno>
#include <string>

namespace tintwell::frei0r {

void report(std::string_view problem)
{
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
