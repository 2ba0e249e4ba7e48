#include "lutlib/Logger.h"

#include "Output.h"

#include <cstdio>
#include <mutex>

namespace lutlib_detail {

void writeStdout(std::string_view text)
{
    static std::mutex s_outputMutex;
    const std::lock_guard lock(s_outputMutex);
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
}

} // namespace lutlib_detail

Logger::~Logger()
{
    try {
        std::string text = m_stream.str();
        text.push_back('\n');
        lutlib_detail::writeStdout(text);
    } catch (...) {
        // A message that cannot be formatted is dropped; a destructor must not throw.
    }
}
