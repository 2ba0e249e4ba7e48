/*
 * Keeps one process-wide stream pointer, set and cleared by a WarningStream's lifetime, and writes
 * each warning to it under a mutex, so lines from several threads do not mix.
 */
#include "common/Warnings.h"

#include "common/Errors.h"

#include <mutex>
#include <ostream>

namespace tintwell {

namespace {

std::mutex s_mutex;
std::ostream* s_stream = nullptr;

} // namespace

WarningStream::WarningStream(std::ostream& err)
{
    const std::lock_guard lock(s_mutex);
    s_stream = &err;
}

WarningStream::~WarningStream()
{
    const std::lock_guard lock(s_mutex);
    s_stream = nullptr;
}

void warn(const std::string& text)
{
    const std::lock_guard lock(s_mutex);
    if (s_stream != nullptr)
        *s_stream << "tintwell: warning: " << oneLine(text) << "\n" << std::flush;
}

} // namespace tintwell
