#include "lutlib/Logger.h"

#include "Output.h"

#include <cstdio>
#include <mutex>
#include <string>

namespace {

thread_local const tw::LogRoute* t_route = nullptr;
// Text of the routed thread's line not yet ended by a line break.
thread_local std::string t_pending;

void writeRouted(const tw::LogRoute& route, std::string_view text)
{
    for (std::size_t end; (end = text.find('\n')) != std::string_view::npos; text.remove_prefix(end + 1)) {
        t_pending.append(text.substr(0, end));
        route.write(route.context, t_pending);
        t_pending.clear();
    }
    t_pending.append(text);
}

} // namespace

namespace tw {

ScopedLogRoute::ScopedLogRoute(const LogRoute* route) : m_previous(t_route)
{
    t_route = route;
}

ScopedLogRoute::~ScopedLogRoute()
{
    // A line left unended when its route goes is ended here rather than joined to the next.
    if (t_route != nullptr && !t_pending.empty()) {
        t_route->write(t_route->context, t_pending);
        t_pending.clear();
    }
    t_route = m_previous;
}

const LogRoute* currentLogRoute()
{
    return t_route;
}

} // namespace tw

namespace lutlib_detail {

void writeStdout(std::string_view text)
{
    if (t_route != nullptr) {
        writeRouted(*t_route, text);
        return;
    }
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
