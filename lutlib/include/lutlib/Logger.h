#pragma once

#include <ostream>
#include <sstream>
#include <string_view>

// A temporary message collector: text streamed into logstream() is written to standard output,
// followed by a newline, when the object is destroyed. One message per object; messages from
// different threads are never interleaved within a line.
//
//   Logger().logstream() << "Cannot open " << path;
class Logger {
public:
    Logger() = default;
    ~Logger();
    Logger(const Logger&) = delete;
    Logger& operator=(const Logger&) = delete;

    std::ostream& logstream() { return m_stream; }

private:
    std::ostringstream m_stream;
};

namespace tw {

// Where a thread's log lines go instead of standard output: Logger messages and the .cube
// reader's diagnostics, a line at a time without its line break.
struct LogRoute {
    void (*write)(void* context, std::string_view line);
    void* context;
};

// Routes the calling thread's lines through `route` (nullptr: back to standard output) for the
// object's life; scopes nest.
class ScopedLogRoute {
public:
    explicit ScopedLogRoute(const LogRoute* route);
    ~ScopedLogRoute();
    ScopedLogRoute(const ScopedLogRoute&) = delete;
    ScopedLogRoute& operator=(const ScopedLogRoute&) = delete;

private:
    const LogRoute* m_previous;
};

// The calling thread's route; nullptr for standard output.
const LogRoute* currentLogRoute();

}  // namespace tw
